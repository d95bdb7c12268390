// The server program started by the test itself (Linux).
#include "fb_server.h"
#include "temp_dir.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

const char* const kServer = "/usr/sbin/firebird";
const char* const kIsql = "/usr/bin/isql-fb";
const char* const kFirebirdRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

// The port comes from the system, since the address is bound with port 0. It goes into
// firebird.conf and is kept for all later starts.
int freePort()
{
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

// Only a completed connection counts; it is closed at once without a byte sent, so this shows that
// something listens, not that a login would work.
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
    // Returns twice: the parent leaves with the child's id, and the child goes on to set its
    // environment and become the program.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setenv("FIREBIRD", root.c_str(), 1);
    ::setenv("FIREBIRD_LOCK", lock.c_str(), 1);
    // The test process blocks termination signals for a thread of its own;
    // the server must take them itself.
    sigset_t none;
    // A signal mask survives both fork and execv, so without this reset the SIGTERM sent by stop()
    // would stay pending in the server.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (FILE* f = std::fopen(output.c_str(), "a")) {
        ::dup2(fileno(f), 1);
        ::dup2(fileno(f), 2);
    }
    // The pointers refer to the caller's strings, which stay alive until execv replaces the
    // process. The program's own path goes first, as argv[0].
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
}

}  // namespace

// What belongs to the running server: its folder, the port that start() probes and the child's id,
// -1 while there is none. It has no destructor that ends the child, so the owner must call stop()
// before letting it go.
struct FbServer::Process {
    TempDir dir;
    int port = 0;
    pid_t pid = -1;

    void start();
    void stop();
};

// Both programs are needed: isql makes the security database before the server can be started on
// it.
bool FbServer::available() { return ::access(kServer, X_OK) == 0 && ::access(kIsql, X_OK) == 0; }

FbServer::FbServer() : process_(std::make_unique<Process>())
{
    if (!available()) throw std::runtime_error("no Firebird server program on this machine");
    namespace fs = std::filesystem;
    const TempDir& dir = process_->dir;
    dataDir_ = dir.file("data");
    const fs::path root = dir.path() / "root";
    fs::create_directories(root);
    fs::create_directories(dir.path() / "lock");
    fs::create_directories(dir.path() / "data");
    for (const char* f : {"firebird.msg", "intl", "lib", "plugins", "UDF", "plugins.conf", "fbtrace.conf"})
        fs::create_symlink(fs::path(kFirebirdRoot) / f, root / f);
    // Kept in two places: port_ goes into the database names given to clients, the other is what
    // start() probes. Both must match the port written to firebird.conf.
    port_ = process_->port = freePort();
    const std::string security = dir.file("security3.fdb");
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // program reads it. The same holds for the two files written below.
    std::ofstream(root / "firebird.conf") << "RemoteServicePort = " << port_ << "\n"
                                          << "RemoteBindAddress = 127.0.0.1\n"
                                          << "SecurityDatabase = " << security << "\n"
                                          << "ServerMode = Super\n"
                                          << "UdfAccess = None\n";
    std::ofstream(root / "databases.conf") << "security.db = " << security << "\n";

    std::random_device rd;
    const char* hex = "0123456789abcdef";
    // Each round adds one of 16 digits, so the password is 16 characters long.
    for (int i = 0; i < 16; ++i) password_ += hex[rd() % 16];
    std::ofstream(dir.file("security.sql")) << "create database '" << security << "';\n"
                                              << "create user SYSDBA password '" << password_
                                              << "' using plugin Srp;\ncommit;\n";
    const pid_t isql = spawn(kIsql, {"-q", "-user", "SYSDBA", "-i", dir.file("security.sql")},
                             root.string(), dir.file("lock"), dir.file("server.log"));
    int status = 0;
    ::waitpid(isql, &status, 0);
    // A child ended by a signal counts as failed too, and so does status 127, which spawn() gives
    // when the program cannot be run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("security database not made");
    start();
}

// Runs before process_ is destroyed, so the server has ended by the time its folder object goes.
FbServer::~FbServer() { stop(); }

void FbServer::start() { process_->start(); }
void FbServer::stop() { process_->stop(); }

bool FbServer::hasFile(const std::string& name) const
{
    // With an error code, a path that cannot be examined gives false instead of an exception.
    std::error_code ec;
    return std::filesystem::exists(file(name), ec);
}

void FbServer::Process::start()
{
    // A server already running is left alone, so a test may call this before each case.
    if (pid > 0) return;
    pid = spawn(kServer, {}, dir.file("root"), dir.file("lock"), dir.file("server.log"));
    for (int i = 0; i < 200 && !accepting(port); ++i) {
        int status = 0;
        // Checked between probes so that a server failing at once is reported now, not after the
        // full wait of about 10 seconds.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            throw std::runtime_error("the server ended at its start; see " + dir.file("server.log"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!accepting(port)) throw std::runtime_error("the server does not listen");
}

void FbServer::Process::stop()
{
    if (pid <= 0) return;
    // Asked to end; one that keeps waiting on its clients is killed.
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Asks once more after the last pause: 0 means the child has outlived its 2 seconds. After the
    // SIGKILL the wait may block, since that signal cannot be ignored.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // Makes a second stop() do nothing and lets start() launch a new process.
    pid = -1;
}

}  // namespace testsupport
