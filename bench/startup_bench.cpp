// Start-up of the built program with a 100,000-row database until the
// row-count line is in the status log (the program prints its log and closes
// at that point when STREVOLIST_QUIT_AFTER_START=1), and its peak memory,
// against isql-fb selecting the same full list to /dev/null.
#include "bench_util.h"
#include "test_db.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_bench PATH-TO-strevolist\n");
        return 2;
    }
    testsupport::TestDb db;
    db.conn.connect();
    {
        store::Transaction tr(db.conn);
        auto insert = db.conn.prepare(tr, "insert into STREVOGDB (NAME, DESC) values (?, ?)");
        for (int i = 0; i < 100000; ++i)
            insert->execute(tr, {"Game " + std::to_string((i * 7919) % 100000) + " Title",
                             i % 3 ? store::Value("게임 이름 " + std::to_string(i)) : store::Value()});
        tr.commit();
    }
    db.conn.disconnect();

    const std::string dir = db.dir.path().string();
    std::filesystem::copy_file(argv[1], dir + "/strevolist");
    const std::string run = "cd '" + dir + "' && QT_QPA_PLATFORM=offscreen STREVOLIST_QUIT_AFTER_START=1 ./strevolist > " +
                            dir + "/out.txt 2>/dev/null";
    const double ours = bench::median(5, [&] { bench::run(run); });
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::ifstream out(dir + "/out.txt");
    std::string line, last;
    while (std::getline(out, line)) last = line;

    std::ofstream(dir + "/full.sql") << "Select * from STREVOGDB order by Name;\n";
    const double isql = bench::median(5, [&] {
        bench::run(db.login.isql(db.path()) + " -i " + dir + "/full.sql > /dev/null");
    });

    std::printf("last status line: %s\n", last.c_str());
    std::printf("start-up to the row count: ours %.3f s, isql-fb %.3f s, ratio %.2f (target <= 1.5)\n", ours, isql,
                ours / isql);
    std::printf("peak memory of a child process (the largest): %.1f MB (target < 120 MB)\n",
                children.ru_maxrss / 1024.0);
    return 0;
}
