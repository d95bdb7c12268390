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
    // Loads the file when it exists. A file that cannot be read is noted, so
    // that save() sets it aside before replacing it; the error goes on.
    void loadIfPresent(const std::string& fileName);
    void open() { table_.open(); }

    // Adds a title unless the list holds the same name (exact bytes).
    void add(const std::string& name, const std::string& localName);
    // The name of the favourite a removal would take, or nothing when there is none.
    std::optional<std::string> currentForRemoval() const;
    void removeCurrent();
    std::string currentName() const;  // empty when there is none

    // Exit: writes the list, first moving an unreadable file aside.
    void save(const std::string& fileName);

private:
    MemTable table_;
    bool unreadable_ = false;
};

}  // namespace listfiles
