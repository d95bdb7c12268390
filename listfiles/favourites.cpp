#include "favourites.h"

#include "list_tables.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace listfiles {

namespace {
const char* const kNameField = "MemDataset2Field1";
}

Favourites::Favourites() : table_(favouritesFieldDefs()) {}

void Favourites::reset()
{
    table_.close();
    table_.createTable();
}

void Favourites::loadIfPresent(const std::string& fileName)
{
    std::error_code ec;
    if (!fs::exists(fs::u8path(fileName), ec)) return;
    try {
        table_.loadFromFile(fileName);
    } catch (...) {
        unreadable_ = true;
        throw;
    }
}

void Favourites::add(const std::string& name, const std::string& localName)
{
    if (table_.lookup(kNameField, name, kNameField)) return;
    table_.append();
    table_.setFieldText(0, name);
    table_.setFieldText(1, localName);
    table_.post();
}

std::optional<std::string> Favourites::currentForRemoval() const
{
    if (!table_.isActive() || table_.recordCount() == 0) return std::nullopt;
    return table_.fieldText(0);
}

void Favourites::removeCurrent() { table_.deleteCurrent(); }

std::string Favourites::currentName() const
{
    if (!table_.isActive() || table_.currentRow() < 0) return {};
    return table_.fieldText(0);
}

void Favourites::save(const std::string& fileName)
{
    if (unreadable_) {
        // Keep what could not be read: the user may still want it back.
        const fs::path file = fs::u8path(fileName);
        std::error_code ec;
        if (fs::exists(file, ec)) {
            fs::path aside = file;
            aside += ".unreadable";
            for (int n = 2; fs::exists(aside, ec); ++n) {
                aside = file;
                aside += ".unreadable." + std::to_string(n);
            }
            fs::rename(file, aside);  // throws: then nothing is overwritten
        }
        unreadable_ = false;
    }
    table_.saveToFile(fileName);
}

}  // namespace listfiles
