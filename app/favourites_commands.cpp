#include "favourites_commands.h"

#include "messages.h"

#include <QDir>

#include <filesystem>

std::optional<std::string> FavouritesCommands::load()
{
    const auto aside = favourites_.loadIfPresent(file_);
    if (!aside) return std::nullopt;
    return msg::formatMessage(msg::rsfavouritesmoved, std::filesystem::u8path(*aside).filename().u8string());
}

bool FavouritesCommands::add()
{
    if (!games_.isOpen()) throw store::DbError("Operation cannot be performed on a closed dataset");
    // Favourites are known by their title: a row without one makes none.
    if (games_.currentRow() < 0 || games_.nameText().empty()) return false;
    if (favourites_.add(games_.nameText(), games_.descText())) save();
    return true;
}

void FavouritesCommands::remove()
{
    const auto name = favourites_.currentForRemoval();
    if (!name || !confirm_(msg::formatMessage(msg::rsdeletequery, *name))) return;
    favourites_.removeCurrent();
    save();
}

// Named in full, so that a failure says which file it was.
std::string FavouritesCommands::path() const
{
    return QDir::current().absoluteFilePath(QString::fromStdString(file_)).toStdString();
}

void FavouritesCommands::save() { favourites_.save(path()); }
