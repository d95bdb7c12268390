/*
 * Runs a Firebird server as a child process with folders, configuration and a password of its own.
 * The constructor lays out the folders, picks a port, writes the configuration, has isql create
 * the security database and then calls start(), which waits until the port accepts connections.
 * stop() ends the child and collects it. pid_ tells both whether there is a child, so either may
 * be called twice, and the port and files outlast a stop.
 */
#include "fb_server.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

const char* const kServer = "/usr/sbin/firebird";
const char* const kIsql = "/usr/bin/isql-fb";
const char* const kFirebirdRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

int freePort()
{
    // Binding with port 0 lets the system choose; getsockname then tells which port it was. The
    // socket is closed again so that the server can bind that port itself.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s >= 0) ::close(s);
        throw std::runtime_error("no free port");
    }
    ::close(s);
    return ntohs(a.sin_port);
}

bool accepting(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s >= 0) ::close(s);
    return ok;
}

// Runs a program with the server's own root and lock folder in its
// environment; returns its exit status.
pid_t spawn(const char* program, const std::vector<std::string>& args, const std::string& root,
            const std::string& lock, const std::string& output)
{
    // The parent gets the child's process id at once and has to collect the child with waitpid;
    // the lines after the return run in the child.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setenv("FIREBIRD", root.c_str(), 1);
    ::setenv("FIREBIRD_LOCK", lock.c_str(), 1);
    // The test process blocks termination signals for a thread of its own;
    // the server must take them itself.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Opened for appending because isql and every later start write to the same log.
    if (FILE* f = std::fopen(output.c_str(), "a")) {
        ::dup2(fileno(f), 1);
        ::dup2(fileno(f), 2);
    }
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs the null at the end. If it fails, _exit leaves with 127 without running the exit
    // handlers copied from the test process.
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
}

}  // namespace

bool FbServer::available() { return ::access(kServer, X_OK) == 0 && ::access(kIsql, X_OK) == 0; }

FbServer::FbServer()
{
    if (!available()) throw std::runtime_error("no Firebird server program on this machine");
    namespace fs = std::filesystem;
    const fs::path root = dir_.path() / "root";
    fs::create_directories(root);
    fs::create_directories(dir_.path() / "lock");
    fs::create_directories(dir_.path() / "data");
    // The installed parts are linked, not copied, while firebird.conf and databases.conf are
    // written here, so the root has the program's files under its own settings.
    for (const char* f : {"firebird.msg", "intl", "lib", "plugins", "UDF", "plugins.conf", "fbtrace.conf"})
        fs::create_symlink(fs::path(kFirebirdRoot) / f, root / f);
    port_ = freePort();
    const std::string security = dir_.file("security3.fdb");
    std::ofstream(root / "firebird.conf") << "RemoteServicePort = " << port_ << "\n"
                                          << "RemoteBindAddress = 127.0.0.1\n"
                                          << "SecurityDatabase = " << security << "\n"
                                          << "ServerMode = Super\n"
                                          << "UdfAccess = None\n";
    std::ofstream(root / "databases.conf") << "security.db = " << security << "\n";

    std::random_device rd;
    const char* hex = "0123456789abcdef";
    // Hex digits can stand inside the quoted SQL string below without escaping.
    for (int i = 0; i < 16; ++i) password_ += hex[rd() % 16];
    std::ofstream(dir_.file("security.sql")) << "create database '" << security << "';\n"
                                              << "create user SYSDBA password '" << password_
                                              << "' using plugin Srp;\ncommit;\n";
    // The script names the database by a plain path with no host, as no server runs yet. It must
    // finish first, because the server needs the SYSDBA user it creates.
    const pid_t isql = spawn(kIsql, {"-q", "-user", "SYSDBA", "-i", dir_.file("security.sql")},
                             root.string(), dir_.file("lock"), dir_.file("server.log"));
    int status = 0;
    ::waitpid(isql, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("security database not made");
    start();
}

FbServer::~FbServer() { stop(); }

void FbServer::start()
{
    if (pid_ > 0) return;
    pid_ = spawn(kServer, {}, dir_.file("root"), dir_.file("lock"), dir_.file("server.log"));
    // Tries up to 200 times with 50 ms between, so about 10 seconds, and goes on at the first
    // connection accepted.
    for (int i = 0; i < 200 && !accepting(port_); ++i) {
        int status = 0;
        // A match means the child has ended and is now collected. Its id may be reused by the
        // system, so pid_ is cleared before the throw to keep stop() from signalling it.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the server ended at its start; see " + dir_.file("server.log"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!accepting(port_)) throw std::runtime_error("the server does not listen");
}

void FbServer::stop()
{
    if (pid_ <= 0) return;
    // Asked to end; one that keeps waiting on its clients is killed.
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Gives the server about 2 seconds, 100 times 20 ms, to end by itself.
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Zero means still running. If the loop has already collected the child, this call returns -1
    // and the kill is skipped.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::string FbServer::database(const std::string& name) const
{
    return databaseVia(port_, name);
}

}  // namespace testsupport
