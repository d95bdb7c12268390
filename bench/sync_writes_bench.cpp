// The synchronous writes of a first download: 30 pages of 100 new titles
// from the local TLS server into an empty database.
// (a) counted exactly: the download runs in a child process under strace,
//     between two markers it writes to /dev/null; every write to the
//     database file in between, through a descriptor opened with O_DSYNC or
//     O_SYNC (how the engine makes forced writes), and every fsync of it
//     counts. The engine's own page writes (MON$IO_STATS) are shown beside:
//     they leave out the writes that extend the file, and a few more.
// (b) timed on the plain disk and on slow_sync_fs, a FUSE pass-through that
//     waits in each synchronous write, fsync and flush, as a USB stick does,
//     with that file system's own counters.
// Run by hand: ./build/bench/sync_writes_bench [wait ms, default 10];
// SYNC_WRITES_BENCH_TRACE=file keeps the strace output.
#include "bench_util.h"
#include "db_login.h"
#include "fake_top_games.h"
#include "game_store.h"
#include "open_database.h"
#include "test_db.h"
#include "top_games_download.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace download;
using testsupport::FakeTopGames;

namespace {

const int kPages = 30;
const char* const kBegin = "sync-writes-bench:begin";
const char* const kEnd = "sync-writes-bench:end";

struct QuietHost : DownloadHost {
    void setFetchEnabled(bool) override {}
    void detachList() override {}
    void attachList() override {}
    void processEvents() override {}
    void log(const std::string&) override {}
    void reopenList() override {}
};

std::string title(int page, int i) { return "Bench Game " + std::to_string(page) + "-" + std::to_string(i); }

FakeTopGames::Pages pages()
{
    FakeTopGames::Pages bodies;
    for (int p = 0; p < kPages; ++p) {
        std::string items;
        for (int i = 0; i < 100; ++i)
            items += std::string(i ? "," : "") + "{\"game\":{\"name\":\"" + title(p, i) + "\",\"_id\":" +
                     std::to_string(p * 100 + i) + "},\"viewers\":" + std::to_string(1000 - i) + "}";
        bodies[p * 100] = FakeTopGames::json("{\"_total\":" + std::to_string(kPages * 100) + ",\"top\":[" + items + "]}");
    }
    return bodies;
}

std::string selfDir()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Page writes the engine counts, of this attachment and of the database.
std::pair<long, long> enginePageWrites(store::Connection& conn)
{
    store::Transaction tr(conn, {});
    auto one = [&](const std::string& sql) {
        auto r = conn.execute(tr, sql);
        return r.rows.empty() ? -1L : std::stol(store::valueText(r.rows[0][0]));
    };
    const long att = one("select s.MON$PAGE_WRITES from MON$IO_STATS s join MON$ATTACHMENTS a "
                         "on a.MON$STAT_ID = s.MON$STAT_ID where a.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    const long db = one("select s.MON$PAGE_WRITES from MON$IO_STATS s join MON$DATABASE d on d.MON$STAT_ID = s.MON$STAT_ID");
    tr.commit();
    return {att, db};
}

void marker(const char* text)
{
    const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, text, std::strlen(text)) < 0) std::perror("marker");
    close(fd);
}

// The child: the download into the database in dir, from the server at port.
int downloadChild(const std::string& dir, int port, const std::string& caFile)
{
    testsupport::DbLogin login;
    store::Connection conn;
    login.setUp(conn);
    store::OpenDatabase(conn, dir);
    conn.connect();
    store::GameStore games(conn);
    ApiSettings s;
    s.http.host = "localhost";
    s.http.port = port;
    s.http.caFile = caFile;
    s.clientId = "bench-client-id";
    DownloadCounters counters;
    QuietHost host;
    const auto before = enginePageWrites(conn);
    marker(kBegin);
    TopGamesDownload(games, counters, host, s).run();
    marker(kEnd);
    const auto after = enginePageWrites(conn);
    conn.disconnect();
    std::printf("%d %ld %ld\n", counters.NewNames, after.first - before.first, after.second - before.second);
    return 0;
}

struct Count {
    std::string openFlags;          // of the database file, as strace shows them
    long syncWrites = 0;            // on a descriptor opened with O_SYNC or O_DSYNC
    long plainWrites = 0, syncs = 0, otherSyncs = 0, fallocates = 0;
    std::map<long, long> sizes;     // bytes a write: how many
};

// The strace lines between the markers: calls on the database file. A
// descriptor's flags are those of the openat that returned it.
Count countTrace(const std::string& traceFile, const std::string& dbFile)
{
    Count c;
    std::ifstream in(traceFile);
    std::string line;
    bool inside = false;
    std::map<int, bool> syncFd;
    const std::string onDb = "<" + dbFile + ">";
    while (std::getline(in, line)) {
        if (line.find(kBegin) != std::string::npos) inside = true;
        if (line.find(kEnd) != std::string::npos) inside = false;
        auto call = [&](const char* name) {
            const size_t at = line.find(std::string(name) + "(");
            return at != std::string::npos && (at == 0 || line[at - 1] == ' ') && line.find("resumed>") == std::string::npos;
        };
        // The first argument's descriptor, shown as "fd<path>".
        auto fd = [&] { return std::atoi(line.c_str() + line.find('(') + 1); };
        if (call("openat") && line.find("\"" + dbFile + "\"") != std::string::npos &&
            line.find("<unfinished") == std::string::npos) {
            const size_t a = line.find("\", ") + 3, b = line.find(')', a);
            const std::string flags = line.substr(a, b - a);
            if (c.openFlags.find(flags) == std::string::npos) c.openFlags += (c.openFlags.empty() ? "" : "; ") + flags;
            const size_t eq = line.rfind("= ");
            if (eq != std::string::npos && line[eq + 2] != '-')
                syncFd[std::atoi(line.c_str() + eq + 2)] = flags.find("SYNC") != std::string::npos;
        }
        if (!inside) continue;
        const bool db = line.find(onDb) != std::string::npos;
        if (db && (call("pwrite64") || call("pwritev") || call("pwritev2") || call("write"))) {
            ++(syncFd[fd()] ? c.syncWrites : c.plainWrites);
            // pwrite64's count, the last but one argument; it is there also
            // when another thread's call came between ("<unfinished ...>").
            size_t end = line.find(" <unfinished");
            if (end == std::string::npos) end = line.rfind(") = ");
            const size_t off = end == std::string::npos ? end : line.rfind(", ", end);
            const size_t cnt = off == std::string::npos || off == 0 ? off : line.rfind(", ", off - 1);
            if (call("pwrite64") && cnt != std::string::npos) ++c.sizes[std::atol(line.c_str() + cnt + 2)];
        }
        if (db && call("fallocate")) ++c.fallocates;
        if (call("fsync") || call("fdatasync") || call("sync_file_range")) ++(db ? c.syncs : c.otherSyncs);
    }
    return c;
}

std::string readFile(const std::string& file)
{
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::map<std::string, long> counters(const std::string& text)
{
    std::map<std::string, long> m;
    std::istringstream in(text);
    std::string k;
    long v;
    while (in >> k >> v) m[k] = v;
    return m;
}

// A first Ctrl+C or SIGTERM ends the download in hand at its next title, so
// that everything is unmounted and removed on the way out.
std::atomic<bool> stopping{false};

void onSignal(int sig)
{
    if (stopping.exchange(true)) {
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

void checkStopped()
{
    if (stopping) throw std::runtime_error("stopped");
}

ApiSettings settings(const FakeTopGames& server)
{
    ApiSettings s = server.apiSettings("bench-client-id");
    s.stopRequested = [] { return stopping.load(); };
    return s;
}

// slow_sync_fs over a backing folder, mounted while this lives.
class SlowFs {
public:
    SlowFs(const std::filesystem::path& root, int waitMs) : backing_(root / "backing"), mount_(root / "mnt")
    {
        std::filesystem::create_directories(backing_);
        std::filesystem::create_directories(mount_);
        const std::string exe = selfDir() + "/slow_sync_fs";
        const std::string log = (root / "slow_sync_fs.log").string();
        const std::string wait = std::to_string(waitMs);
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            execl(exe.c_str(), exe.c_str(), backing_.c_str(), mount_.c_str(), wait.c_str(), "-f",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) throw std::runtime_error("fork failed");
        struct stat r {}, m {};
        stat(root.c_str(), &r);
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("slow_sync_fs did not mount (exit status " +
                                         std::to_string(WEXITSTATUS(status)) + ", 127: not found): " + readFile(log));
            }
            if (stat(mount_.c_str(), &m) == 0 && m.st_dev != r.st_dev) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        unmount();
        throw std::runtime_error("slow_sync_fs did not mount in 10 s: " + readFile(log));
    }
    ~SlowFs() { unmount(); }
    SlowFs(const SlowFs&) = delete;
    SlowFs& operator=(const SlowFs&) = delete;

    const std::filesystem::path& path() const { return mount_; }
    std::map<std::string, long> counters() const { return ::counters(readFile((mount_ / ".slow_sync_fs_counters").string())); }

private:
    void unmount()
    {
        if (pid_ <= 0) return;
        const std::string m = mount_.string();
        if (std::system(("fusermount3 -u '" + m + "'").c_str()) != 0)
            std::system(("fusermount3 -uz '" + m + "' 2>/dev/null").c_str());
        int status = 0;
        for (int i = 0; i < 250 && waitpid(pid_, &status, WNOHANG) != pid_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    std::filesystem::path backing_, mount_;
    pid_t pid_ = -1;
};

// A first download timed in this process, into a database made in the
// system's temp folder.
double timedDownload(const FakeTopGames& server)
{
    testsupport::TestDb db;
    db.conn.connect();
    store::GameStore games(db.conn);
    DownloadCounters counters;
    QuietHost host;
    const double t = bench::seconds([&] { TopGamesDownload(games, counters, host, settings(server)).run(); });
    db.conn.disconnect();
    if (counters.NewNames != kPages * 100) throw std::runtime_error("new titles: " + std::to_string(counters.NewNames));
    return t;
}

int run(int waitMs)
{
    FakeTopGames server(pages());

    // (a) counted under strace, on the plain disk.
    Count count;
    long newTitles = 0, engineAtt = 0, engineDb = 0;
    {
        testsupport::TestDb db;
        const std::string trace = db.dir.file("strace.txt"), out = db.dir.file("child.txt");
        const std::string command = "strace -f -qq -y -o '" + trace +
                   "' -e trace=openat,write,pwrite64,pwritev,pwritev2,fallocate,fsync,fdatasync,sync_file_range '" + selfDir() +
                   "/sync_writes_bench' --download '" + db.dir.path().string() + "' " + std::to_string(server.port()) +
                   " '" + server.caFile() + "' > '" + out + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
        std::istringstream(readFile(out)) >> newTitles >> engineAtt >> engineDb;
        count = countTrace(trace, db.path());
        if (const char* keep = std::getenv("SYNC_WRITES_BENCH_TRACE")) std::filesystem::copy_file(trace, keep,
                                                                       std::filesystem::copy_options::overwrite_existing);
    }
    const long sync = count.syncWrites + count.syncs;
    std::string sizes;
    for (const auto& [bytes, n] : count.sizes) sizes += " " + std::to_string(n) + " x " + std::to_string(bytes) + " B";
    std::printf("database file opened with %s\n", count.openFlags.c_str());
    std::printf("first download, counted with strace: %ld new titles; to the database file %ld writes through an "
                "O_SYNC/O_DSYNC descriptor, %ld through another, %ld fsyncs (%ld fsyncs of other files)\n",
                newTitles, count.syncWrites, count.plainWrites, count.syncs, count.otherSyncs);
    std::printf("  writes by size:%s; %ld fallocates\n", sizes.c_str(), count.fallocates);
    std::printf("  synchronous writes: %ld, %.3f per new title (target <= 0.25)\n", sync,
                newTitles ? double(sync) / newTitles : 0.0);
    std::printf("  the engine's page writes (MON$IO_STATS): attachment %ld, database %ld\n", engineAtt, engineDb);

    // (b) timed, on the plain disk and on the slowed file system.
    checkStopped();
    const double plain = timedDownload(server);
    checkStopped();
    std::printf("first download on the plain disk: %.2f s\n", plain);

    testsupport::TempDir root;
    double slowed = 0;
    std::map<std::string, long> before, after;
    {
        SlowFs fs(root.path(), waitMs);
        const std::string folder = fs.path().string();
        // The counters around the download alone: the database's making is
        // left out as the timing leaves it out.
        std::string old = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        setenv("TMPDIR", folder.c_str(), 1);
        {
            testsupport::TestDb db;
            if (old.empty()) unsetenv("TMPDIR");
            else setenv("TMPDIR", old.c_str(), 1);
            db.conn.connect();
            store::GameStore games(db.conn);
            DownloadCounters counters;
            QuietHost host;
            before = fs.counters();
            slowed = bench::seconds([&] { TopGamesDownload(games, counters, host, settings(server)).run(); });
            after = fs.counters();
            db.conn.disconnect();
            checkStopped();
            if (counters.NewNames != kPages * 100)
                throw std::runtime_error("new titles on the slowed file system: " + std::to_string(counters.NewNames));
        }
    }
    auto d = [&](const char* k) { return after[k] - before[k]; };
    std::printf("first download on the slowed file system (%d ms a synchronous write, fsync, flush): %.2f s (target <= 10 s)\n",
                waitMs, slowed);
    std::printf("  seen there: %ld synchronous writes (each followed by the kernel's fsync: %ld), %ld fsyncs of their "
                "own, %ld flushes, %ld other writes, %ld fallocates; %ld waits, %.2f s\n",
                d("sync_writes"), d("fsyncs_after_sync_write"), d("fsyncs"), d("flushes"), d("plain_writes"), d("fallocates"), d("waits"),
                d("waits") * waitMs / 1000.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--download") return downloadChild(argv[2], std::atoi(argv[3]), argv[4]);
    const int waitMs = argc > 1 ? std::atoi(argv[1]) : 10;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        return run(waitMs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sync_writes_bench: %s\n", e.what());
        return 1;
    }
}
