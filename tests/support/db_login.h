#pragma once

#include "fb_client.h"

#include <cstdlib>
#include <string>

namespace testsupport {

// How the tests and benchmarks log in to a database: the user and password
// the program ships with, and the client library STREVOLIST_FBCLIENT names,
// else the system's.
struct DbLogin {
    std::string library = clientLibrary();
    std::string user = "SYSDBA";
    std::string password = "plumbtart";

    static std::string clientLibrary()
    {
        const char* lib = std::getenv("STREVOLIST_FBCLIENT");
        return lib && *lib ? lib : store::defaultClientLibrary({});
    }

    // Sets a connection up to log in so; which database is the caller's.
    void setUp(store::Connection& c) const
    {
        c.setLibraryLocation(library);
        c.setUser(user);
        c.setPassword(password);
    }

    // isql-fb on a database with this login, for the benchmarks' reference runs.
    std::string isql(const std::string& database) const
    {
        return "isql-fb -q -user " + user + " -password " + password + " '" + database + "'";
    }
};

}  // namespace testsupport
