// Helper for the end-to-end run of the built program:
//   fixture_tool serve DIR [rsa]  serves DIR/page-<offset>.json over TLS on
//                                 127.0.0.1 (certificates made into DIR, the
//                                 port written to DIR/port) until SIGTERM;
//                                 each offset asked is added to DIR/asked; a
//                                 page with a DIR/page-<offset>.stall file is
//                                 never answered; rsa: RSA keys, which Wine
//                                 can check;
//   fixture_tool write-list FILE NAME DESC [NAME DESC ...]
//                                 writes a two-field older list file.
#include "fake_top_games.h"
#include "list_tables.h"
#include "mem_table.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onTerm(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "write-list") {
        listfiles::MemTable t(listfiles::oldListFieldDefs());
        t.open();
        for (int i = 3; i + 1 < argc; i += 2) {
            t.append();
            t.setFieldText(0, argv[i]);
            t.setFieldText(1, argv[i + 1]);
            t.post();
        }
        t.saveToFile(argv[2]);
        return 0;
    }
    if ((argc == 3 || (argc == 4 && std::string(argv[3]) == "rsa")) && std::string(argv[1]) == "serve") {
        using testsupport::FakeTopGames;
        const std::string dir = argv[2];
        FakeTopGames server(
            [&](int offset) {
                std::ofstream(dir + "/asked", std::ios::app) << offset << "\n";
                const std::string page = dir + "/page-" + std::to_string(offset);
                if (std::ifstream(page + ".stall")) return FakeTopGames::Reply{"", std::chrono::minutes(5)};
                std::ifstream json(page + ".json");
                if (!json) return FakeTopGames::Reply{testsupport::TlsServer::answer(404, "{}")};
                std::stringstream body;
                body << json.rdbuf();
                return FakeTopGames::json(body.str());
            },
            false, dir, argc == 4 ? testsupport::CertKeys::Rsa : testsupport::CertKeys::Ec);
        std::signal(SIGTERM, onTerm);
        std::ofstream(dir + "/port") << server.port() << "\n";
        while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return 0;
    }
    std::fprintf(stderr, "usage: fixture_tool serve DIR [rsa] | write-list FILE NAME DESC...\n");
    return 2;
}
