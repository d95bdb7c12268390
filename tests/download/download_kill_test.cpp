// A first download killed (SIGKILL) at random moments: every title its log
// named new is stored, and at most the page in hand is stored unnamed. The
// download runs in a child process of this program (--child), which writes
// each log line to its standard output as the window would show it.
#include "fake_top_games.h"
#include "messages.h"
#include "test_db.h"
#include "top_games_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The test process serves a fake title list and starts itself again as a child, once per run. A
// reader thread collects the child's output through a pipe, and the first complete line starts the
// clock for that run. Run 0 goes to its end and measures the duration; the later runs are killed
// at a random point scaled to it. Once the child is reaped and its output drained, the parent
// opens the same folder's database and compares the stored names with the logged ones.
extern char** environ;

using testsupport::FakeTopGames;

namespace {

constexpr int kTitles = 3000;
std::string selfPath;

std::string title(int i) { return "Kill Test Game " + std::to_string(i); }

// Each line goes out at once, as a line of the status log is shown at once.
struct LineHost : download::DownloadHost {
    void setFetchEnabled(bool) override {}
    void detachList() override {}
    void attachList() override {}
    void processEvents() override {}
    void reopenList() override {}
    void log(const std::string& line) override
    {
        // Text and newline go out in one write call, with no stdio buffer in between: SIGKILL
        // would discard buffered lines, and the parent would then count too few named titles.
        const std::string out = line + "\n";
        if (write(STDOUT_FILENO, out.data(), out.size()) < 0) std::abort();
    }
};

// The body of the child process. It sets up the login before the database is opened and connected,
// the same order the test uses later to read the folder. Exit status 0 means that run() returned,
// which run 0 checks.
int runChild(const std::string& folder, int port, const std::string& caFile)
{
    testsupport::DbLogin login;
    store::Connection conn;
    login.setUp(conn);
    store::OpenDatabase(conn, folder);
    conn.connect();
    store::GameStore games(conn);
    download::DownloadCounters counters;
    LineHost host;
    download::ApiSettings s;
    s.http.host = "localhost";
    s.http.port = port;
    s.http.caFile = caFile;
    s.clientId = "kill-test-client";
    download::TopGamesDownload(games, counters, host, s).run();
    return 0;
}

// The child, its standard output read on a thread of its own until it ends.
class Child {
public:
    Child(const std::string& folder, int port, const std::string& caFile)
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions run in the child in the order they were added, so the write end is copied
        // to standard output before both original descriptors are closed.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const std::string portText = std::to_string(port);
        std::vector<char*> argv{const_cast<char*>(selfPath.c_str()), const_cast<char*>("--child"),
                                const_cast<char*>(folder.c_str()), const_cast<char*>(portText.c_str()),
                                const_cast<char*>(caFile.c_str()), nullptr};
        // On failure pid_ becomes -1, which started() reports and which keeps the destructor from
        // signalling a process.
        if (posix_spawn(&pid_, selfPath.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end; otherwise read would never see end of file after
        // the child's death, and joining the reader would hang.
        close(fds[1]);
        // Draining the pipe all the time also keeps the child from blocking on a full pipe, which
        // would distort the timing.
        reader_ = std::thread([this, fd = fds[0]] {
            char buf[4096];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
                std::lock_guard<std::mutex> lock(mutex_);
                // A chunk may hold part of a line or several lines; only the first chunk with a
                // newline sets the time.
                if (!firstLine_ && std::find(buf, buf + n, '\n') != buf + n) {
                    firstLine_ = std::chrono::steady_clock::now();
                    seen_.notify_all();
                }
                out_.append(buf, static_cast<size_t>(n));
            }
            close(fd);
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
            seen_.notify_all();
        });
    }
    ~Child()
    {
        // Reached with a live child when an ASSERT leaves the test early. The kill comes before
        // the join because the reader ends only when the pipe closes.
        if (pid_ > 0 && !waited_) kill(pid_, SIGKILL), wait();
        if (reader_.joinable()) reader_.join();
    }

    bool started() const { return pid_ > 0; }
    // When the first line came (the download's start), or nothing when the
    // child ended before.
    std::optional<std::chrono::steady_clock::time_point> firstLine()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waiting for ended_ too lets a child that wrote no line give an empty result instead of
        // blocking forever.
        seen_.wait(lock, [&] { return firstLine_ || ended_; });
        return firstLine_;
    }
    void killNow() { kill(pid_, SIGKILL); }
    // Reaps the child and returns the raw waitpid status, to be read with WIFEXITED and the like.
    int wait()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return status;
    }
    // Everything it wrote, once it has ended.
    std::string output()
    {
        // The join waits for end of file, so lines still in the pipe at the kill are included, and
        // out_ needs no lock afterwards. Call it once per Child: a second join would throw.
        reader_.join();
        return out_;
    }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable seen_;
    std::optional<std::chrono::steady_clock::time_point> firstLine_;
    bool ended_ = false;
    std::string out_;
};

// Keeps the rest of each line that begins with the new-title message, in log order and with
// repeats.
std::vector<std::string> newTitlesLogged(const std::string& output)
{
    std::vector<std::string> titles;
    std::istringstream in(output);
    const std::string mark = msg::rsnewgametitle;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(mark, 0) == 0) titles.push_back(line.substr(mark.size()));
    return titles;
}

TEST(DownloadKill, everyTitleTheLogNamedIsStored)
{
    // The child inherits this environment, so the proxy settings are cleared before any spawn to
    // keep its requests to localhost direct.
    unsetenv("https_proxy");
    unsetenv("HTTPS_PROXY");
    unsetenv("all_proxy");
    unsetenv("ALL_PROXY");
    FakeTopGames service(FakeTopGames::list(kTitles, title));
    const char* seedText = std::getenv("STREVOLIST_KILL_SEED");
    // The seed fixes the random generator, but the delays also depend on the duration measured in
    // run 0.
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    std::printf("seed %u (STREVOLIST_KILL_SEED repeats it)\n", seed);
    std::mt19937 random(seed);

    // One whole download first, for how long one takes here.
    std::chrono::milliseconds whole{0};
    for (int run = 0; run <= 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        testsupport::TempDir folder;
        Child child(folder.path().string(), service.port(), service.caFile());
        ASSERT_TRUE(child.started());
        const auto began = child.firstLine();
        ASSERT_TRUE(began) << "the child ended before its download began: " << child.output();
        if (run == 0) {
            const int status = child.wait();
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            // Counted from the child's first line, as the kill delays are, so process start-up is
            // left out of both.
            whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *began);
            std::printf("a whole first download: %lld ms\n", static_cast<long long>(whole.count()));
        } else {
            // From the download's start to a little after a whole one's end.
            std::this_thread::sleep_until(*began + std::chrono::milliseconds(std::uniform_int_distribution<long long>(
                                                       0, whole.count() * 11 / 10)(random)));
            // The child may already have finished; until wait() reaps it, its process id stays
            // reserved and the signal has no effect.
            child.killNow();
            child.wait();
        }
        const std::vector<std::string> logged = newTitlesLogged(child.output());

        testsupport::DbLogin login;
        store::Connection conn;
        login.setUp(conn);
        store::OpenDatabase(conn, folder.path().string());
        conn.connect();
        store::Transaction tr(conn);
        std::set<std::string> stored;
        for (auto& row : conn.execute(tr, "select NAME from STREVOGDB").rows) stored.insert(store::valueText(row[0]));
        tr.commit();
        conn.disconnect();

        size_t missing = 0;
        // A title counts as missing if it was logged but not stored, so the download has to store
        // a title before naming it.
        for (const std::string& t : logged)
            if (!stored.count(t)) ++missing;
        EXPECT_EQ(missing, 0u) << logged.size() << " named, " << stored.size() << " stored";
        // With 250 titles named, up to 350 stored ones pass.
        EXPECT_LE(stored.size(), logged.size() + 100) << "more than the page in hand stored unnamed";
        if (run == 0) {
            EXPECT_EQ(logged.size(), size_t{kTitles});
        }
        std::printf("run %d: %zu named, %zu stored\n", run, logged.size(), stored.size());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    selfPath = argv[0];
    // Checked before GoogleTest starts, so a child runs only the download. The five arguments are
    // the program, --child, folder, port and certificate file, in the order Child passes them.
    if (argc == 5 && std::string(argv[1]) == "--child") return runChild(argv[2], std::atoi(argv[3]), argv[4]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
