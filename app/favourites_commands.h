#pragma once

#include "favourites.h"
#include "game_store.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

// The favourites commands and the favourites file (in the current folder
// when the program runs portable, else in its data folder).
// Every change is written at once; a failed write throws, and the list in
// memory stays so that the next change or the exit tries again.
class FavouritesCommands {
public:
    using Confirm = std::function<bool(const std::string& question)>;
    // file: the favourites file, a bare name for the current folder's.
    FavouritesCommands(std::string file, listfiles::Favourites& favourites, const store::GameQuery& games,
                       Confirm confirm)
        : file_(std::move(file)), favourites_(favourites), games_(games), confirm_(std::move(confirm))
    {
    }

    // Start: the file; the status-log line to write
    // when it had to be set aside.
    std::optional<std::string> load();
    // The game list's current title; false when it has none to add.
    bool add();
    void remove();  // the current favourite, after asking
    void save();
    bool hasUnsavedChanges() const { return favourites_.hasUnsavedChanges(); }

private:
    std::string path() const;

    std::string file_;
    listfiles::Favourites& favourites_;
    const store::GameQuery& games_;
    Confirm confirm_;
};
