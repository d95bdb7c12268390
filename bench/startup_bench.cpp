// Start-up of the built program with a database of N titles (100,000 unless
// --rows says otherwise) until the row-count line is in the status log (the
// program prints its log and closes at that point when
// STREVOLIST_QUIT_AFTER_START=1), against isql-fb selecting the same full list
// to /dev/null: times and peak memory of each, side by side in one run.
// With --windows FOLDER (the portable folder of the Windows build) the
// Windows program starts under Wine too (on the display: Wine draws through
// X), on a copy of the same database. With --database FILE a copy of that
// file is started instead of a new one (records_bench --keep makes one with a
// year of figures); with --against OLD-PROGRAM an older build starts too, in
// turns, on a copy of its own of the same file, and the two are compared.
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
    const char* given = nullptr;
    const char* against = nullptr;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) rows = std::strtol(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--windows") == 0 && i + 1 < argc) windows = argv[++i];
        else if (std::strcmp(argv[i], "--database") == 0 && i + 1 < argc) given = argv[++i];
        else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc) against = argv[++i];
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
        else program = argv[i];
    }
    if (!program || rows <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: startup_bench [--rows N | --database FILE] [--against OLD-PROGRAM] [--runs N]"
                             " [--windows PORTABLE-FOLDER] PATH-TO-strevolist\n");
        return 2;
    }

    // A given file is copied in place of the one made below (a start writes
    // to its database, so the file itself is never started on).
    testsupport::TestDb db(!given);
    const auto countRows = [&] {
        db.conn.connect();
        store::Transaction tr(db.conn, {0, true, true});
        const long n = std::strtol(
            store::valueText(db.conn.execute(tr, "select count(*) from STREVOGDB").rows[0][0]).c_str(), nullptr, 10);
        tr.commit();
        db.conn.disconnect();
        return n;
    };
    double built = 0;
    if (given) {
        std::filesystem::copy_file(given, db.path());
        db.conn.setDatabase(db.path());
        rows = countRows();
    } else {
    // Without forced writes while it is filled (a million rows take 6 s
    // instead of 40); the program and isql-fb then read it with them, as the
    // program makes its database.
    const std::string gfix = "gfix -user " + db.login.user + " -password " + db.login.password + " -write ";
    bench::run(gfix + "async '" + db.path() + "'");
    db.conn.connect();
    // One statement inserts them all inside the engine, far faster than one
    // insert call per row. Names are distinct when N is a power of ten, and
    // two rows of three have a Korean local name, as before.
    built = bench::seconds([&] {
        db.conn.executeCommitted("execute block (N bigint = ?) as declare i bigint = 0; begin"
                        " while (i < N) do begin"
                        " insert into STREVOGDB (NAME, DESC) values ('Game ' || mod(:i * 7919, :N) || ' Title',"
                        " iif(mod(:i, 3) = 0, null, '게임 이름 ' || :i));"
                        " i = i + 1; end end",
                        {static_cast<int64_t>(rows)});
    });
    db.conn.disconnect();
    bench::run(gfix + "sync '" + db.path() + "'");
    }

    const std::string dir = db.dir.path().string();
    // The older build in a folder of its own beside a copy taken before any
    // start, so that both begin from the same file.
    const std::string oldDir = dir + "/against";
    if (against) {
        std::filesystem::create_directory(oldDir);
        std::filesystem::copy_file(db.path(), oldDir + "/" + store::kDatabaseFileName);
        std::filesystem::copy_file(against, oldDir + "/strevolist");
    }
    std::filesystem::copy_file(program, dir + "/strevolist");
    // A settings file of their own (none), whatever the user running this keeps.
    const auto start = [](const std::string& in) {
        return "cd '" + in + "' && XDG_CONFIG_HOME='" + in + "' QT_QPA_PLATFORM=offscreen STREVOLIST_QUIT_AFTER_START=1"
               " ./strevolist > '" + in + "/out.txt' 2>/dev/null";
    };
    const std::string ours = start(dir), old = start(oldDir);
    std::ofstream(dir + "/full.sql") << "Select * from STREVOGDB order by Name;\n";
    const std::string isql = db.login.isql(db.path()) + " -i " + dir + "/full.sql > /dev/null";

    // Taken in turns, so that all see the same load of a shared machine.
    bench::Runs oursRuns, isqlRuns, oldRuns;
    for (int i = 0; i <= runs; ++i) {
        oursRuns.add(ours, i == 0);
        if (against) oldRuns.add(old, i == 0);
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

    const auto lastLine = [](const std::string& in) {
        std::ifstream out(in + "/out.txt");
        std::string line, last;
        while (std::getline(out, line)) last = line;
        return last;
    };

    if (given) std::printf("%ld rows (%s, %.1f MB)\n", rows, given, std::filesystem::file_size(given) / (1024.0 * 1024.0));
    else std::printf("%ld rows (built in %.1f s)\n", rows, built);
    std::printf("last status line: %s\n", lastLine(dir).c_str());
    std::printf("start-up to the row count: ours %.3f s, isql-fb %.3f s, ratio %.2f (target <= 1.0)\n",
                oursRuns.medianSeconds(), isqlRuns.medianSeconds(),
                oursRuns.medianSeconds() / isqlRuns.medianSeconds());
    std::printf("peak memory: ours %.1f MB, isql-fb %.1f MB, ratio %.2f (target <= 1.5)\n", oursRuns.peakMb,
                isqlRuns.peakMb, oursRuns.peakMb / isqlRuns.peakMb);
    if (against) {
        std::printf("older build, last status line: %s\n", lastLine(oldDir).c_str());
        std::printf("start-up against the older build: ours %.3f s, older %.3f s, ratio %.2f (median of %d)\n",
                    oursRuns.medianSeconds(), oldRuns.medianSeconds(),
                    oursRuns.medianSeconds() / oldRuns.medianSeconds(), runs);
        std::printf("each run, ours:");
        for (double t : oursRuns.times) std::printf(" %.3f", t);
        std::printf("\neach run, older:");
        for (double t : oldRuns.times) std::printf(" %.3f", t);
        std::printf("\npeak memory: ours %.1f MB, older %.1f MB\n", oursRuns.peakMb, oldRuns.peakMb);
    }
    if (windows) {
        std::printf("under Wine, last status line: %s\n", wineLast.c_str());
        std::printf("under Wine: start-up %.3f s against %.3f s on Linux (%.2fx), peak of the wine process %.1f MB\n",
                    wineRuns.medianSeconds(), oursRuns.medianSeconds(),
                    wineRuns.medianSeconds() / oursRuns.medianSeconds(), wineRuns.peakMb);
    }
    return 0;
}
