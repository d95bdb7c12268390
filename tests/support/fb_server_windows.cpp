// A server asked of the keeper on this machine (fb_server_keeper.cpp): the
// Windows test is a crew's PC, the server a Linux one.
#include "fb_server.h"
#include "loopback.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

int keeperPort()
{
    const char* v = std::getenv("STREVOLIST_TEST_FB_KEEPER");
    return v && *v ? std::atoi(v) : 0;
}

}  // namespace

struct FbServer::Process {
    Socket link = connectToLoopback(keeperPort());

    Process()
    {
        if (link == kNoSocket)
            throw std::runtime_error("the Firebird server keeper does not answer on port " +
                                     std::to_string(keeperPort()));
    }
    ~Process() { closeSocket(link); }

    // One request, one answer line; an answer starting "failed" throws.
    std::string ask(std::string request)
    {
        request += '\n';
        for (size_t done = 0; done < request.size();) {
            const ssize_t n = sendSome(link, request.data() + done, request.size() - done);
            if (n <= 0) throw std::runtime_error("the Firebird server keeper hung up");
            done += static_cast<size_t>(n);
        }
        std::string line;
        char c;
        while (::recv(link, &c, 1, 0) == 1 && c != '\n') line += c;
        if (line.empty()) throw std::runtime_error("the Firebird server keeper hung up");
        if (line.rfind("failed", 0) == 0) throw std::runtime_error("the Firebird server keeper: " + line);
        return line;
    }
};

bool FbServer::available() { return keeperPort() > 0; }

FbServer::FbServer() : process_(std::make_unique<Process>())
{
    // made PORT PASSWORD DATA_FOLDER; the folder may hold spaces
    const std::string made = process_->ask("make");
    const size_t p1 = made.find(' '), p2 = made.find(' ', p1 + 1), p3 = made.find(' ', p2 + 1);
    if (made.rfind("made ", 0) != 0 || p3 == std::string::npos)
        throw std::runtime_error("the Firebird server keeper: " + made);
    port_ = std::atoi(made.substr(p1 + 1, p2 - p1 - 1).c_str());
    password_ = made.substr(p2 + 1, p3 - p2 - 1);
    dataDir_ = made.substr(p3 + 1);
}

FbServer::~FbServer() = default;  // the keeper ends the server when the link closes

void FbServer::stop() { process_->ask("stop"); }
void FbServer::start() { process_->ask("start"); }
bool FbServer::hasFile(const std::string& name) const { return process_->ask("has " + name) == "yes"; }

}  // namespace testsupport
