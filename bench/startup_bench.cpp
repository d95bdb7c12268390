// Start-up of the built program with a database of N titles (100,000 unless
// --rows says otherwise) until the row-count line is in the status log (the
// program prints its log and closes at that point when
// STREVOLIST_QUIT_AFTER_START=1), against isql-fb selecting the same full list
// to /dev/null: times and peak memory of each, side by side in one run.
// With --windows FOLDER (the portable folder of the Windows build) the
// Windows program starts under Wine too (on the display: Wine draws through
// X), on a copy of the same database.
#include "bench_util.h"
#include "test_db.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    long rows = 100000;
    const char* program = nullptr;
    const char* windows = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) rows = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--windows") == 0 && i + 1 < argc) windows = argv[++i];
        else program = argv[i];
    }
    if (!program || rows <= 0) {
        std::fprintf(stderr, "usage: startup_bench [--rows N] [--windows PORTABLE-FOLDER] PATH-TO-strevolist\n");
        return 2;
    }

    testsupport::TestDb db;
    // Without forced writes while it is filled (a million rows take 6 s
    // instead of 40); the program and isql-fb then read it with them, as the
    // program makes its database.
    const std::string gfix = "gfix -user " + db.login.user + " -password " + db.login.password + " -write ";
    bench::run(gfix + "async '" + db.path() + "'");
    db.conn.connect();
    // One statement inserts them all inside the engine, far faster than one
    // insert call per row. Names are distinct when N is a power of ten, and
    // two rows of three have a Korean local name, as before.
    const double built = bench::seconds([&] {
        db.conn.executeCommitted("execute block (N bigint = ?) as declare i bigint = 0; begin"
                        " while (i < N) do begin"
                        " insert into STREVOGDB (NAME, DESC) values ('Game ' || mod(:i * 7919, :N) || ' Title',"
                        " iif(mod(:i, 3) = 0, null, '게임 이름 ' || :i));"
                        " i = i + 1; end end",
                        {static_cast<int64_t>(rows)});
    });
    db.conn.disconnect();
    bench::run(gfix + "sync '" + db.path() + "'");

    const std::string dir = db.dir.path().string();
    std::filesystem::copy_file(program, dir + "/strevolist");
    const std::string ours = "cd '" + dir + "' && QT_QPA_PLATFORM=offscreen STREVOLIST_QUIT_AFTER_START=1 ./strevolist > " +
                             dir + "/out.txt 2>/dev/null";
    std::ofstream(dir + "/full.sql") << "Select * from STREVOGDB order by Name;\n";
    const std::string isql = db.login.isql(db.path()) + " -i " + dir + "/full.sql > /dev/null";

    // Taken in turns, so that both see the same load of a shared machine.
    bench::Runs oursRuns, isqlRuns;
    for (int i = 0; i < 6; ++i) {
        oursRuns.add(ours, i == 0);
        isqlRuns.add(isql, i == 0);
    }

    // Under Wine: a prefix of its own unless WINEPREFIX names one, and its
    // server kept running, as on a desktop where Wine is already up.
    bench::Runs wineRuns;
    std::string wineLast;
    if (windows) {
        namespace fs = std::filesystem;
        const std::string win = dir + "/windows";
        fs::copy(windows, win, fs::copy_options::recursive);
        fs::copy_file(db.path(), win + "/strevogamelistn.fdb");
        const char* given = std::getenv("WINEPREFIX");
        const std::string prefix = given && *given ? given : dir + "/wine";
        const std::string wineEnv = "WINEPREFIX='" + prefix + "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' ";
        if (!given || !*given) bench::run(wineEnv + "wineboot -i > /dev/null 2>&1");
        bench::run(wineEnv + "wineserver -p 2>/dev/null || true");  // already up after wineboot
        const std::string theirs = "cd '" + win + "' && " + wineEnv +
                                   "STREVOLIST_QUIT_AFTER_START=1 wine StrevoList.exe > " +
                                   dir + "/out-windows.txt 2>/dev/null";
        for (int i = 0; i < 6; ++i) wineRuns.add(theirs, i == 0);
        bench::run(wineEnv + "wineserver -k");
        std::ifstream wout(dir + "/out-windows.txt");
        for (std::string l; std::getline(wout, l);) wineLast = l;
        while (!wineLast.empty() && wineLast.back() == '\r') wineLast.pop_back();
    }

    std::ifstream out(dir + "/out.txt");
    std::string line, last;
    while (std::getline(out, line)) last = line;

    std::printf("%ld rows (built in %.1f s)\n", rows, built);
    std::printf("last status line: %s\n", last.c_str());
    std::printf("start-up to the row count: ours %.3f s, isql-fb %.3f s, ratio %.2f (target <= 1.0)\n",
                oursRuns.medianSeconds(), isqlRuns.medianSeconds(),
                oursRuns.medianSeconds() / isqlRuns.medianSeconds());
    std::printf("peak memory: ours %.1f MB, isql-fb %.1f MB, ratio %.2f (target <= 1.5)\n", oursRuns.peakMb,
                isqlRuns.peakMb, oursRuns.peakMb / isqlRuns.peakMb);
    if (windows) {
        std::printf("under Wine, last status line: %s\n", wineLast.c_str());
        std::printf("under Wine: start-up %.3f s against %.3f s on Linux (%.2fx), peak of the wine process %.1f MB\n",
                    wineRuns.medianSeconds(), oursRuns.medianSeconds(),
                    wineRuns.medianSeconds() / oursRuns.medianSeconds(), wineRuns.peakMb);
    }
    return 0;
}
