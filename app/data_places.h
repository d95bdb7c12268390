#pragma once

#include <string>

// Where the program keeps its files. Run from a folder of its own (a build
// folder, an unpacked copy) it is portable: the database beside the program,
// the favourites and an older list in the current folder. Installed (its
// folder is the bin folder it was built for, or one it cannot write to) all
// of them are in the user's data folder. STREVOLIST_DATA_DIR wins over both.
// On Windows an installed copy is told by the mark its installer leaves.
struct DataPlaces {
    std::string databaseDir;  // where the database lies
    std::string filesDir;     // favourites and older lists; empty: the current folder
    bool dataFolder = false;  // the files are in a data folder, not the portable places

    // The favourites or an older list: the bare name when it is the current folder's.
    std::string file(const char* name) const;
};

// The file the Windows installer puts beside the program it installs.
inline constexpr const char* kInstalledMark = "StrevoList.installed";

// programDir: the program's folder; dataDirSetting: STREVOLIST_DATA_DIR;
// installBinDir: the bin folder of the prefix the program was built for;
// userDataDir: the user's data folder for the program.
DataPlaces resolveDataPlaces(const std::string& programDir, const std::string& dataDirSetting,
                             const std::string& installBinDir, const std::string& userDataDir);

// The same with the compiled-in bin folder and the toolkit's user data folder.
DataPlaces resolveDataPlaces(const std::string& programDir, const std::string& dataDirSetting);

// The program's folder: the setting when given (tests), else where the program runs from.
std::string programFolder(const std::string& setting);

// The database the program opens: STREVOLIST_DATABASE when given (a file or a
// server's), else the file in the data places.
std::string databaseLocation(const std::string& databaseSetting, const DataPlaces& places);

// The bin folder of the prefix this program was built for.
const char* installBinDir();
