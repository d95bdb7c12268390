/*
 * Settles the program's settings in two layers: environment variables over the shipped defaults,
 * then the settings file for the search engine, database and login the environment left open. The
 * names found set are recorded while the environment is read, and takeFile() asks that record
 * before it replaces a value, so the environment has to come first. The last two functions join
 * server, port and path into one Firebird name and take it apart again.
 */
#include "settings.h"

#include "fb_client.h"
#include "settings_file.h"

#include <QString>

#include <algorithm>
#include <cstdlib>

namespace {

// A variable set to nothing counts as unset: it gives the fallback and is not recorded.
std::string env(const char* name, const char* fallback, std::vector<std::string>* set = nullptr)
{
#ifdef _WIN32
    // The wide environment: getenv's text is in the system's code page, and a
    // folder with Hangul in its name would not be found.
    const std::string v = qEnvironmentVariable(name).toStdString();
#else
    const char* raw = std::getenv(name);
    const std::string v = raw ? raw : "";
#endif
    if (!v.empty() && set) set->push_back(name);
    return v.empty() ? fallback : v;
}

}  // namespace

bool FileSettings::operator==(const FileSettings& o) const
{
    // Names every field: one added to FileSettings but not here could change without != noticing.
    return searchEngine == o.searchEngine && searchAddress == o.searchAddress && dbServer == o.dbServer &&
           dbPort == o.dbPort && dbPath == o.dbPath && dbUser == o.dbUser && dbPassword == o.dbPassword &&
           dbUnusable == o.dbUnusable && broadcastForm == o.broadcastForm && broadcastPath == o.broadcastPath;
}

Settings Settings::fromEnvironment()
{
    Settings s;
    // The proxy variables further down are read without this record, so setByEnvironment() is
    // false for them.
    auto* set = &s.environment;
    s.apiHost = env("STREVOLIST_API_HOST", STREVOLIST_DEFAULT_API_HOST, set);
    const int port = std::atoi(env("STREVOLIST_API_PORT", STREVOLIST_DEFAULT_API_PORT, set).c_str());
    // atoi gives 0 for text that is no number, so "https", "0" and "70000" all end at 443.
    s.apiPort = port > 0 && port < 65536 ? port : 443;
    s.apiClientId = env("STREVOLIST_API_CLIENT_ID", STREVOLIST_DEFAULT_API_CLIENT_ID, set);
    s.caFile = env("STREVOLIST_CA_FILE", "", set);
    s.searchHost = env("STREVOLIST_SEARCH_HOST", STREVOLIST_DEFAULT_SEARCH_HOST, set);
    s.dbUser = env("STREVOLIST_DB_USER", STREVOLIST_DEFAULT_DB_USER, set);
    s.dbPassword = env("STREVOLIST_DB_PASSWORD", STREVOLIST_DEFAULT_DB_PASSWORD, set);
    s.fbClient = env("STREVOLIST_FBCLIENT", "", set);
    s.dataDir = env("STREVOLIST_DATA_DIR", "", set);
    s.database = env("STREVOLIST_DATABASE", "", set);
    // The usual proxy variables, looked at in curl's order for https.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        if (s.proxy.empty()) s.proxy = env(name, "");
    s.noProxy = env("no_proxy", "");
    if (s.noProxy.empty()) s.noProxy = env("NO_PROXY", "");
#ifdef _WIN32
    s.systemProxy = s.proxy.empty();
#endif
    return s;
}

Settings Settings::load()
{
    Settings s = fromEnvironment();
    settingsfile::read(s, settingsfile::userFile());
    return s;
}

bool Settings::setByEnvironment(const std::string& variable) const
{
    return std::find(environment.begin(), environment.end(), variable) != environment.end();
}

void Settings::takeFile(const FileSettings& f)
{
    // Kept whole, values the environment overrides included, so that a later save can write them
    // back unchanged.
    file = f;
    // A search host of the environment's means its engine too.
    if (!setByEnvironment("STREVOLIST_SEARCH_HOST")) {
        searchEngine = f.searchEngine;
        searchAddress = f.searchAddress;
    }
    if (!setByEnvironment("STREVOLIST_DATABASE"))
        database = f.dbUnusable ? std::string() : databaseName(f.dbServer, f.dbPort, f.dbPath);
    if (!setByEnvironment("STREVOLIST_DB_USER"))
        dbUser = f.dbUser.empty() ? STREVOLIST_DEFAULT_DB_USER : f.dbUser;
    if (!setByEnvironment("STREVOLIST_DB_PASSWORD"))
        dbPassword = f.dbPassword.empty() ? STREVOLIST_DEFAULT_DB_PASSWORD : f.dbPassword;
}

std::string databaseName(const std::string& server, int port, const std::string& path)
{
    // Without a server the port has no place in the name and is dropped.
    if (server.empty()) return path;
    return server + "/" + std::to_string(port) + ":" + path;
}

void splitDatabaseName(const std::string& name, std::string& server, int& port, std::string& path)
{
    server.clear();
    port = 3050;
    path = name;
    // A scheme's form (inet://...) is shown whole, as the path.
    const size_t colon = name.find(':');
    if (!store::isServerDatabase(name) || name.find("://") != std::string::npos) return;
    // "nas/3051:/db/list.fdb" gives the host "nas/3051", cut at the slash into "nas" and 3051.
    // With "nas/70000:" the number is out of range and 3050 stays, but the host is cut all the
    // same.
    std::string host = name.substr(0, colon);
    const size_t slash = host.find('/');
    if (slash != std::string::npos) {
        const int p = std::atoi(host.c_str() + slash + 1);
        if (p > 0 && p < 65536) port = p;
        host.resize(slash);
    }
    server = host;
    path = name.substr(colon + 1);
}
