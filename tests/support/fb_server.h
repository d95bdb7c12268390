#pragma once

#include "db_login.h"
#include "fb_client.h"

#include <memory>
#include <string>

namespace testsupport {

// A Firebird server of the test's own, never the system's service: its own
// root folder and configuration, its own security database with a SYSDBA
// password made now, on a free loopback port. Stopped when it goes away.
//
// On Linux the test starts the server program itself. A Windows test has no
// server program of its own: it asks the keeper (fb_server_keeper, a Linux
// program on this machine, its port in STREVOLIST_TEST_FB_KEEPER) for one, as
// a crew's Windows PCs use a Linux server. The server lives as long as this
// object's link to the keeper.
class FbServer {
public:
    // Whether this machine has the server program at all (on Windows: a keeper).
    static bool available();

    FbServer();  // made and started; throws std::runtime_error when it cannot be
    ~FbServer();
    FbServer(const FbServer&) = delete;
    FbServer& operator=(const FbServer&) = delete;

    void stop();   // as a server that goes down: the process ends
    void start();  // again, on the same port with the same databases

    int port() const { return port_; }
    const std::string& password() const { return password_; }
    // A database on this server in Firebird's own form, host/port:path.
    std::string database(const std::string& name) const { return databaseVia(port_, name); }
    // The same database as a PC that reaches the server on another port (a
    // relay's) names it.
    std::string databaseVia(int port, const std::string& name) const
    {
        return "127.0.0.1/" + std::to_string(port) + ":" + file(name);
    }
    // A client's connection set up to log in to this server as SYSDBA.
    void logIn(store::Connection& c) const
    {
        DbLogin login;
        login.password = password_;
        login.setUp(c);
    }
    // The server-side file of that database, as the server names it.
    std::string file(const std::string& name) const { return dataDir_ + "/" + name; }
    // The folder of those files.
    const std::string& dataFolder() const { return dataDir_; }
    // Whether that file is there on the server's side.
    bool hasFile(const std::string& name) const;

    struct Process;  // the server itself, or the link to the keeper

private:
    std::unique_ptr<Process> process_;
    int port_ = 0;
    std::string password_;
    std::string dataDir_;
};

}  // namespace testsupport
