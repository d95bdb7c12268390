#include "settings.h"

#include <cstdlib>

namespace {

std::string env(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

}  // namespace

Settings Settings::fromEnvironment()
{
    Settings s;
    s.apiHost = env("STREVOLIST_API_HOST", STREVOLIST_DEFAULT_API_HOST);
    const int port = std::atoi(env("STREVOLIST_API_PORT", STREVOLIST_DEFAULT_API_PORT).c_str());
    s.apiPort = port > 0 && port < 65536 ? port : 443;
    s.apiClientId = env("STREVOLIST_API_CLIENT_ID", STREVOLIST_DEFAULT_API_CLIENT_ID);
    s.caFile = env("STREVOLIST_CA_FILE", "");
    s.searchHost = env("STREVOLIST_SEARCH_HOST", STREVOLIST_DEFAULT_SEARCH_HOST);
    s.dbUser = env("STREVOLIST_DB_USER", STREVOLIST_DEFAULT_DB_USER);
    s.dbPassword = env("STREVOLIST_DB_PASSWORD", STREVOLIST_DEFAULT_DB_PASSWORD);
    s.fbClient = env("STREVOLIST_FBCLIENT", "");
    s.dataDir = env("STREVOLIST_DATA_DIR", "");
    s.database = env("STREVOLIST_DATABASE", "");
    // The usual proxy variables, looked at in curl's order for https.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        if (s.proxy.empty()) s.proxy = env(name, "");
    s.noProxy = env("no_proxy", "");
    if (s.noProxy.empty()) s.noProxy = env("NO_PROXY", "");
    return s;
}
