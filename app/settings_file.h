#pragma once

#include "settings.h"

#include <string>

// The settings file: the toolkit's INI form in the user's configuration
// folder. It may hold a password, so it is never more open than 0600.
namespace settingsfile {

// ~/.config/StrevoList/StrevoList.conf (the folder the toolkit names).
std::string userFile();

// Reads path underneath what the environment set; a missing file leaves s as
// it is. A file that cannot be read, or a bad value, sets s.fileProblem and
// the default stands for that value.
void read(Settings& s, const std::string& path);

// Writes f to path, made 0600 before any value is in it. Empty when written,
// else why not.
std::string write(const FileSettings& f, const std::string& path);

// The main window as the user left it: its place and size, and its game
// list's columns (ListColumns::State's text). Kept beside the settings in
// the same file, and left alone when the settings are written.
struct WindowPlace {
    std::string place;    // "x,y,width,height"; empty: the first start's
    std::string columns;  // empty: the first start's
};
WindowPlace readWindow(const std::string& path);
// Empty values remove what the file held. Empty when written, else why not.
std::string writeWindow(const WindowPlace& w, const std::string& path);

}  // namespace settingsfile
