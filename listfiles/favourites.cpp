#include "favourites.h"

#include "file_io.h"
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
    // A file that cannot even be opened must not leave earlier rows behind.
    table_.close();
    table_.setFieldDefs(favouritesFieldDefs());
    bool keepRows = false;
    try {
        table_.loadFromFile(fileName);
        if (table_.fieldDefs() == favouritesFieldDefs()) return std::nullopt;
    } catch (const std::exception&) {
        // Only the end was damaged or cut: the table holds the rows read whole.
        keepRows = table_.isCreated() && table_.fieldDefs() == favouritesFieldDefs();
    }
    if (keepRows) {
        // The file no longer holds them under its own name once it is set aside.
        unsaved_ = !table_.store().empty();
    } else {
        // Whatever the file held, the list goes on with its own fields and no rows.
        table_.close();
        table_.setFieldDefs(favouritesFieldDefs());
        table_.createTable();
    }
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
    if (name.empty() || table_.lookup(kNameField, name, kNameField)) return false;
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

std::string Favourites::currentLocalName() const
{
    if (!table_.isActive() || table_.currentRow() < 0) return {};
    return table_.fieldText(1);
}

// Keeps what could not be read: the user may still want it back. Never over
// an earlier one, and where a link stands for the file, its target is moved
// so that the link stays and the next save makes the target anew.
std::string Favourites::setAside(const std::string& fileName)
{
    fs::path file = fs::u8path(fileName);
    std::error_code ec;
    const fs::path target = fs::canonical(file, ec);
    if (!ec) file = target;
    for (int n = 1;; ++n) {
        fs::path aside = file;
        aside += n == 1 ? std::string(".unreadable") : ".unreadable." + std::to_string(n);
        std::string error;
        switch (placeFile(file.u8string(), aside.u8string(), error)) {
        case Placed::Done:
            return aside.u8string();
        case Placed::NameTaken:
            continue;
        case Placed::Failed:
            throw MemTableError("Cannot rename \"" + file.u8string() + "\" to \"" + aside.u8string() + "\": " + error);
        }
    }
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
