// Opening the full list of 100,000 titles with its row count, and a search
// matching about 1% of them, against isql-fb running the same SELECT on the
// same file with its output sent to /dev/null.
#include "bench_util.h"
#include "game_store.h"
#include "test_db.h"

#include <cstdio>
#include <fstream>

using namespace store;

int main()
{
    testsupport::TestDb db;
    const int rows = 100000;
    db.conn.connect();
    {
        store::Transaction tr(db.conn);
        // Prepared once and run for each row. The block destroys the statement before its
        // transaction, and both before the disconnect below.
        auto insert = db.conn.prepare(tr, "insert into STREVOGDB (NAME, DESC) values (?, ?)");
        // 7919 shares no factor with 100,000, so the names' numbers are a shuffle without repeats:
        // i = 1 gives 7919, i = 13 gives 2947. Rows thus go in out of name order.
        for (int i = 0; i < rows; ++i) {
            // Every hundredth title carries the word the search looks for.
            const std::string name = "Game " + std::to_string((i * 7919) % rows) + (i % 100 == 0 ? " Zqx" : " Title");
            // Rows where i divides by 3 get a null DESC.
            insert->execute(tr, {name, i % 3 ? Value("게임 이름 " + std::to_string(i)) : Value()});
        }
        // Uncommitted rows would be invisible to the later attachments and to isql-fb.
        tr.commit();
    }
    db.conn.disconnect();

    std::printf("peak after building the table: %.1f MB\n", bench::peakRssMb());
    GameStore games(db.conn);
    int counted = 0, found = 0;
    // Connecting is timed too, as each isql-fb run also has to attach.
    const double ours = bench::median(5, [&] {
        db.conn.connect();
        games.OpenGameList();
        counted = games.CountGameRows();
        db.conn.disconnect();
    });
    const double oursSearch = bench::median(5, [&] {
        db.conn.connect();
        // The titles hold "Zqx", so a match has to ignore case, as upper() does in the isql-fb
        // script.
        games.SearchGames("zqx");
        found = games.mainQuery().rowCount();
        db.conn.disconnect();
    });
    db.conn.connect();
    games.OpenGameList();
    // Read while the list is still open.
    const double peak = bench::peakRssMb();
    db.conn.disconnect();

    const std::string dir = db.dir.path().string();
    // The temporary stream closes at the end of the statement, so the script is complete before
    // isql-fb reads it.
    std::ofstream(dir + "/full.sql") << "Select * from STREVOGDB order by Name;\n";
    std::ofstream(dir + "/search.sql")
        << "select * from STREVOGDB where upper(NAME) like '%ZQX%' or upper(DESC) like '%ZQX%' order by NAME;\n";
    const std::string isql = db.login.isql(db.path()) + " -i ";
    const double isqlFull = bench::median(5, [&] { bench::run(isql + dir + "/full.sql > /dev/null"); });
    const double isqlSearch = bench::median(5, [&] { bench::run(isql + dir + "/search.sql > /dev/null"); });

    // Expected are 100000 rows and 1000 found (i = 0, 100, ... 99900).
    std::printf("rows %d, search found %d\n", counted, found);
    std::printf("full list + count: ours %.3f s, isql-fb %.3f s, ratio %.2f (target <= 1.0)\n", ours, isqlFull,
                ours / isqlFull);
    std::printf("search (1%%):       ours %.3f s, isql-fb %.3f s, ratio %.2f (target <= 1.0)\n", oursSearch,
                isqlSearch, oursSearch / isqlSearch);
    std::printf("peak memory with the list loaded: %.1f MB (target < 64 MB)\n", peak);
    return 0;
}
