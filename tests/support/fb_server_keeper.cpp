// Keeps Firebird servers of the tests' own for test programs that cannot
// start one (the Windows build under Wine): each connection on its loopback
// port asks for one server and owns it until it hangs up.
//   fb_server_keeper PORT_FILE    serves until SIGTERM or SIGINT; its port is
//                                 written to PORT_FILE once it listens
// On a connection, one line each way:
//   make -> made PORT PASSWORD DATA_FOLDER | failed WHY
//   stop -> ok      start -> ok | failed WHY      has NAME -> yes | no
#include "fb_server.h"
#include "loopback.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::Socket;

struct Held {
    std::mutex mutex;  // held while the server is used, and for good at the end
    std::unique_ptr<testsupport::FbServer> server;
};

std::mutex registryMutex;
std::map<int, std::shared_ptr<Held>> registry;

bool readLine(int fd, std::string& line)
{
    line.clear();
    char c;
    while (::recv(fd, &c, 1, 0) == 1) {
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

void writeLine(int fd, std::string line)
{
    for (char& c : line)
        if (c == '\n') c = ' ';
    line += '\n';
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = testsupport::sendSome(fd, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string answer(Held& held, const std::string& request)
{
    std::lock_guard<std::mutex> lock(held.mutex);
    try {
        if (request == "make" && !held.server) {
            held.server = std::make_unique<testsupport::FbServer>();
            const auto& s = *held.server;
            return "made " + std::to_string(s.port()) + " " + s.password() + " " + s.dataFolder();
        }
        if (!held.server) return "failed no server made on this connection";
        if (request == "stop") return held.server->stop(), "ok";
        if (request == "start") return held.server->start(), "ok";
        if (request.rfind("has ", 0) == 0) return held.server->hasFile(request.substr(4)) ? "yes" : "no";
        return "failed unknown request: " + request;
    } catch (const std::exception& e) {
        return std::string("failed ") + e.what();
    }
}

void serve(int fd)
{
    auto held = std::make_shared<Held>();
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        registry[fd] = held;
    }
    std::string request;
    while (readLine(fd, request)) writeLine(fd, answer(*held, request));
    {
        std::lock_guard<std::mutex> lock(held->mutex);
        held->server.reset();
    }
    std::lock_guard<std::mutex> lock(registryMutex);
    registry.erase(fd);
    testsupport::closeSocket(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fb_server_keeper PORT_FILE\n");
        return 2;
    }
    if (!testsupport::FbServer::available()) {
        std::fprintf(stderr, "fb_server_keeper: no Firebird server program on this machine\n");
        return 1;
    }
    // Taken by this thread alone, so that the servers are stopped before the end.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    int port = 0;
    const int listenFd = testsupport::listenOnLoopback(port, "fb_server_keeper");
    const std::string portFile = argv[1];
    std::ofstream(portFile + ".new") << port << "\n";
    std::rename((portFile + ".new").c_str(), portFile.c_str());

    std::thread([listenFd] {
        for (;;) {
            const Socket fd = testsupport::acceptConnection(listenFd);
            if (fd != testsupport::kNoSocket) std::thread(serve, fd).detach();
        }
    }).detach();

    int sig = 0;
    sigwait(&ending, &sig);
    std::lock_guard<std::mutex> lock(registryMutex);
    for (auto& [fd, held] : registry) {
        held->mutex.lock();  // never let go: the process ends now
        held->server.reset();
    }
    std::fflush(nullptr);
    ::_exit(0);
}
