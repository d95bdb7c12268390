// Helper for the end-to-end run of the built program:
//   fixture_tool serve DIR        serves DIR/page-<offset>.json over TLS on
//                                 127.0.0.1 (certificates made into DIR, the
//                                 port written to DIR/port) until SIGTERM;
//                                 each offset asked is added to DIR/asked; a
//                                 page with a DIR/page-<offset>.stall file is
//                                 never answered;
//   fixture_tool write-list FILE NAME DESC [NAME DESC ...]
//                                 writes a two-field older list file.
#include "list_tables.h"
#include "mem_table.h"
#include "test_certs.h"
#include "tls_server.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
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
    if (argc == 3 && std::string(argv[1]) == "serve") {
        const std::string dir = argv[2];
        testsupport::TestCerts certs(dir);
        testsupport::TlsServer server(certs.serverCert, certs.serverKey, [&](const std::string& request) {
            std::smatch m;
            std::regex_search(request, m, std::regex("offset=([0-9]+) "));
            const std::string offset = m.size() > 1 ? m[1].str() : "x";
            std::ofstream(dir + "/asked", std::ios::app) << offset << "\n";
            if (std::ifstream(dir + "/page-" + offset + ".stall"))
                return testsupport::TlsServer::Reply{"", std::chrono::minutes(5)};
            std::ifstream page(dir + "/page-" + offset + ".json");
            if (!page) return testsupport::TlsServer::Reply{testsupport::TlsServer::answer(404, "{}")};
            std::stringstream body;
            body << page.rdbuf();
            return testsupport::TlsServer::Reply{testsupport::TlsServer::answer(200, body.str())};
        });
        std::signal(SIGTERM, onTerm);
        std::ofstream(dir + "/port") << server.port() << "\n";
        while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return 0;
    }
    std::fprintf(stderr, "usage: fixture_tool serve DIR | write-list FILE NAME DESC...\n");
    return 2;
}
