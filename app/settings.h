#pragma once

#include <string>

// Settings, read once at start from the environment; the defaults are the
// values the program ships with.
struct Settings {
    std::string apiHost;
    int apiPort = 443;
    std::string apiClientId;
    std::string caFile;
    std::string searchHost;
    std::string dbUser;
    std::string dbPassword;  // never logged or shown
    std::string fbClient;    // empty: the engine library rule
    std::string programDir;  // the program's folder; empty: the folder it runs from
    std::string dataDir;     // STREVOLIST_DATA_DIR: the folder for every file of the program
    std::string database;    // STREVOLIST_DATABASE: a database file or a server's, in Firebird's form
    std::string proxy;       // https_proxy and the others curl reads for https; may hold a password, never shown
    std::string noProxy;     // no_proxy: hosts reached without the proxy

    static Settings fromEnvironment();
};
