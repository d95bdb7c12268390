#pragma once

#include "favourites.h"
#include "game_store.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

// The favourites commands and the favourites file in the current folder.
// Every change is written at once; a failed write throws, and the list in
// memory stays so that the next change or the exit tries again.
class FavouritesCommands {
public:
    using Confirm = std::function<bool(const std::string& question)>;
    FavouritesCommands(listfiles::Favourites& favourites, const store::GameQuery& games, Confirm confirm)
        : favourites_(favourites), games_(games), confirm_(std::move(confirm))
    {
    }

    // Start: the file in the current folder; the status-log line to write
    // when it had to be set aside.
    std::optional<std::string> load();
    void add();     // the game list's current title
    void remove();  // the current favourite, after asking
    void save();
    bool hasUnsavedChanges() const { return favourites_.hasUnsavedChanges(); }

private:
    std::string path() const;

    listfiles::Favourites& favourites_;
    const store::GameQuery& games_;
    Confirm confirm_;
};
