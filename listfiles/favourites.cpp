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

std::optional<std::string> Favourites::loadIfPresent(const std::string& fileName)
{
    std::error_code ec;
    if (!fs::exists(fs::u8path(fileName), ec)) return std::nullopt;
    try {
        table_.loadFromFile(fileName);
        if (table_.fieldDefs() == favouritesFieldDefs()) return std::nullopt;
    } catch (const std::exception&) {
    }
    // Whatever the file held, the list goes on with its own fields and no rows.
    table_.close();
    table_.setFieldDefs(favouritesFieldDefs());
    table_.createTable();
    unreadable_ = true;
    try {
        const std::string aside = setAside(fileName);
        unreadable_ = false;
        return aside;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool Favourites::add(const std::string& name, const std::string& localName)
{
    if (table_.lookup(kNameField, name, kNameField)) return false;
    table_.append();
    table_.setFieldText(0, name);
    table_.setFieldText(1, localName);
    table_.post();
    unsaved_ = true;
    return true;
}

std::optional<std::string> Favourites::currentForRemoval() const
{
    if (!table_.isActive() || table_.recordCount() == 0) return std::nullopt;
    return table_.fieldText(0);
}

void Favourites::removeCurrent()
{
    table_.deleteCurrent();
    unsaved_ = true;
}

std::string Favourites::currentName() const
{
    if (!table_.isActive() || table_.currentRow() < 0) return {};
    return table_.fieldText(0);
}

// Keeps what could not be read: the user may still want it back.
std::string Favourites::setAside(const std::string& fileName)
{
    const fs::path file = fs::u8path(fileName);
    fs::path aside = file;
    aside += ".unreadable";
    std::error_code ec;
    for (int n = 2; fs::exists(aside, ec); ++n) {
        aside = file;
        aside += ".unreadable." + std::to_string(n);
    }
    fs::rename(file, aside);
    return aside.u8string();
}

void Favourites::save(const std::string& fileName)
{
    if (unreadable_) {
        std::error_code ec;
        if (fs::exists(fs::u8path(fileName), ec)) setAside(fileName);  // throws: then nothing is overwritten
        unreadable_ = false;
    }
    table_.saveToFile(fileName);
    unsaved_ = false;
}

}  // namespace listfiles
