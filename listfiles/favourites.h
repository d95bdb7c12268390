#pragma once

// The favourites list: a short list of titles picked from the game list, held
// in a memory table while the program runs and kept in "strevogamefav.db".

#include "mem_table.h"

#include <optional>
#include <string>

namespace listfiles {

inline constexpr const char* kFavouritesFileName = "strevogamefav.db";

class Favourites {
public:
    Favourites();

    MemTable& table() { return table_; }  // MemDatasetBook
    const MemTable& table() const { return table_; }

    // Start: empty, with the two definitions.
    void reset();

    // Loads the file when it exists. A file that cannot be read, or that
    // declares other fields than the favourites', leaves the list empty with
    // its own two definitions, and is moved aside so that saving cannot
    // overwrite it; the name it was moved to is returned. A file of the
    // favourites' own fields damaged or cut only at its end keeps the rows
    // read whole, is moved aside the same way, and the next save writes them.
    // When it cannot be moved now, the next save tries again before it
    // writes anything.
    std::optional<std::string> loadIfPresent(const std::string& fileName);
    void open() { table_.open(); }

    // Adds a title unless it is empty or the list holds the same name (exact
    // bytes); true when it was added.
    bool add(const std::string& name, const std::string& localName);
    // The name of the favourite a removal would take, or nothing when there is none.
    std::optional<std::string> currentForRemoval() const;
    void removeCurrent();
    std::string currentName() const;  // empty when there is none
    std::string currentLocalName() const;

    // Writes the list, first moving an unreadable file aside. Throws when it
    // cannot; the list in memory stays as it is.
    void save(const std::string& fileName);
    // Changes not yet written.
    bool hasUnsavedChanges() const { return unsaved_; }

private:
    std::string setAside(const std::string& fileName);

    MemTable table_;
    bool unreadable_ = false;
    bool unsaved_ = false;
};

}  // namespace listfiles
