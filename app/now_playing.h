#pragma once

#include <string>

// The chosen title for a broadcasting program: a small UTF-8 text file that
// it reads as a text source.
namespace nowplaying {

// The file's name in the data folder unless the settings give a path.
inline constexpr const char* kFileName = "now-playing.txt";

// The text for a row: the form with %k (local name), %t (title) and %%
// (a percent sign); another % stays as it is. An empty form gives the local
// name, or the title when the local name is empty.
std::string text(const std::string& form, const std::string& title, const std::string& localName);

// The path written: the setting's (a relative one from the data folder),
// else the file in the data folder.
std::string path(const std::string& setting, const std::string& dataFolder);

// Replaces the file at once, so that a reader never sees half a text; not
// flushed to disk, since it only shows something. On failure the old file
// stays and error says why.
bool write(const std::string& path, const std::string& text, std::string& error);

}  // namespace nowplaying
