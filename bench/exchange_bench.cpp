// The list of 100,000 titles, a third with a local name, given out as a CSV
// file and taken in again: export (read, written as CSV, replaced
// atomically), and import of that file into an empty database against the
// first-run import of the same rows from an older list file. Each runs in a
// process of its own, five times after a warm-up: its own time for the work
// (attach and detach aside) and the process's peak memory.
#include "bench_util.h"
#include "file_io.h"
#include "first_run_import.h"
#include "game_store.h"
#include "list_tables.h"
#include "mem_table.h"
#include "names_csv.h"
#include "test_db.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

constexpr long kRows = 100000;

// The work of one child, timed, on a database given by path.
int child(const std::string& mode, const std::string& database, const std::string& file)
{
    testsupport::DbLogin login;
    store::Connection conn;
    login.setUp(conn);
    conn.setDatabase(database);
    conn.connect();
    store::GameStore games(conn);
    double t = 0;
    if (mode == "export") {
        t = bench::seconds([&] {
            const std::string data = listfiles::namesCsv(listfiles::namesRowsOf(games.exchange().allNames()));
            std::string error;
            if (!listfiles::replaceFileAtomically(file, data.data(), data.size(), error)) std::exit(1);
        });
    } else if (mode == "import") {
        t = bench::seconds([&] {
            std::ifstream in(file, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            const auto read = listfiles::readNamesCsv(bytes.str());
            if (!read.ok() || games.exchange().importNames(listfiles::rowsFromNames<store::NamesRow>(read.rows)).added != kRows) std::exit(1);
        });
    } else {
        t = bench::seconds([&] {
            listfiles::MemTable table(listfiles::oldListFieldDefs());
            table.loadFromFile(file);
            store::importOlderList(table, games);
        });
    }
    conn.disconnect();
    std::printf("%.6f\n", t);
    return 0;
}


}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], argv[3], argv[4]);
    const std::string self = argv[0];

    testsupport::TestDb db;
    const std::string dir = db.dir.path().string();
    db.conn.connect();
    db.conn.executeCommitted("execute block (N bigint = ?) as declare i bigint = 0; begin"
                             " while (i < N) do begin"
                             " insert into STREVOGDB (NAME, DESC) values ('Game ' || :i || ' Title',"
                             " iif(mod(:i, 3) = 0, '게임 이름 ' || :i, null));"
                             " i = i + 1; end end",
                             {int64_t{kRows}});
    // The same rows as an older list file.
    {
        store::GameStore games(db.conn);
        listfiles::MemTable old(listfiles::oldListFieldDefs());
        old.open();
        for (const auto& r : games.exchange().allNames()) {
            old.append();
            old.setFieldText(0, r.title.value_or(std::string()));
            old.setFieldText(1, r.localName.value_or(std::string()));
            old.post();
        }
        old.saveToFile(dir + "/old.db");
    }
    db.conn.disconnect();

    const std::string csv = dir + "/list.csv";
    int made = 0;
    const auto fresh = [&](int) {
        testsupport::TestDb empty;  // made, then handed to the child by its path
        const std::string path = dir + "/empty" + std::to_string(made++) + ".fdb";
        std::filesystem::copy_file(empty.path(), path);
        return path;
    };
    struct Measure {
        std::vector<double> work;
        double peakMb = 0;
    };
    const auto measure = [&](const std::string& mode, const std::function<std::string(int)>& database,
                             const std::string& file) {
        Measure m;
        for (int i = 0; i < 6; ++i) {
            const std::string out = dir + "/out.txt";
            const double peak = bench::runPeakMb("'" + self + "' --child " + mode + " '" + database(i) + "' '" + file +
                                                 "' > '" + out + "'");
            m.peakMb = std::max(m.peakMb, peak);
            std::ifstream in(out);
            double t = 0;
            in >> t;
            if (i > 0) m.work.push_back(t);
        }
        std::sort(m.work.begin(), m.work.end());
        return m;
    };
    const Measure exported = measure("export", [&](int) { return db.path(); }, csv);
    const Measure imported = measure("import", fresh, csv);
    const Measure older = measure("oldimport", fresh, dir + "/old.db");
    const auto median = [](const Measure& m) { return m.work[m.work.size() / 2]; };
    std::printf("%ld titles, a third with a local name; the file %.1f MB\n", kRows,
                static_cast<double>(std::filesystem::file_size(csv)) / 1e6);
    std::printf("export: %.3f s, peak %.1f MB (targets < 1 s, < 150 MB)\n", median(exported), exported.peakMb);
    std::printf("import into an empty database: %.3f s, peak %.1f MB\n", median(imported), imported.peakMb);
    std::printf("first-run import of the same rows from an older list file: %.3f s, peak %.1f MB\n", median(older),
                older.peakMb);
    std::printf("import / first-run import: %.2f (target <= 2.0)\n", median(imported) / median(older));
    return 0;
}
