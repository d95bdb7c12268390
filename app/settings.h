#pragma once

#include <string>
#include <vector>

// What the settings window keeps in the settings file, as the file holds it.
struct FileSettings {
    std::string searchEngine = "google";  // one of websearch::engines()
    std::string searchAddress;            // the custom engine's address, holding %s
    std::string dbServer;                 // empty: a file on this PC
    int dbPort = 3050;
    std::string dbPath;                   // on the server; with no server a file (empty: the usual one)
    std::string dbUser;                   // empty: the shipped user
    std::string dbPassword;               // empty: the shipped password; never logged or shown
    bool dbUnusable = false;              // the database values read were bad: the usual file stands
    std::string broadcastForm;            // the broadcast file's text (%k, %t, %%); empty: the local name, else the title
    std::string broadcastPath;            // empty: now-playing.txt in the data folder

    bool operator==(const FileSettings& o) const;
    bool operator!=(const FileSettings& o) const { return !(*this == o); }
};

// Settings, read once at start from the environment and from the settings
// file underneath it; the defaults are the values the program ships with.
struct Settings {
    std::string apiHost;
    int apiPort = 443;
    std::string apiClientId;
    std::string caFile;
    std::string searchHost;
    std::string searchEngine = "google";
    std::string searchAddress;  // the custom engine's
    std::string dbUser;
    std::string dbPassword;  // never logged or shown
    std::string fbClient;    // empty: the engine library rule
    std::string programDir;  // the program's folder; empty: the folder it runs from
    std::string dataDir;     // STREVOLIST_DATA_DIR: the folder for every file of the program
    std::string database;    // STREVOLIST_DATABASE: a database file or a server's, in Firebird's form
    std::string proxy;       // https_proxy and the others curl reads for https; may hold a password, never shown
    std::string noProxy;     // no_proxy: hosts reached without the proxy
    bool systemProxy = false;  // Windows without a proxy variable: the system's setting, as the browser's

    FileSettings file;            // what the settings file holds; defaults where it holds nothing usable
    std::string filePath;         // the settings file read; the settings window saves there
    std::string fileProblem;      // why the file was not taken whole; empty when it was
    std::vector<std::string> environment;  // the variables that were set

    static Settings fromEnvironment();
    // The environment, then the user's settings file underneath it.
    static Settings load();

    bool setByEnvironment(const std::string& variable) const;
    // The file's values, except where the environment set them.
    void takeFile(const FileSettings& f);
};

// The database in Firebird's form from the settings window's fields, and back:
// host/port:path on a server, else the path alone.
std::string databaseName(const std::string& server, int port, const std::string& path);
void splitDatabaseName(const std::string& name, std::string& server, int& port, std::string& path);
