// The real main window (offscreen) downloading 30 pages of 100 titles from the
// local TLS server, which holds each answer 300 ms: the longest gap between
// the ticks of a 10 ms heartbeat on the window's thread, and the download's
// time against the same download by the library alone, with no window.
#include "error_box.h"
#include "fake_top_games.h"
#include "frm_conv.h"
#include "message_box.h"
#include "settings.h"
#include "strevolist_main.h"
#include "test_db.h"
#include "top_games_download.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

const int kPages = 30;

std::string title(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "Title %05d", n + 1);
    return name;
}

// The library's host: nothing but what a download needs.
struct BareHost : download::DownloadHost {
    store::GameStore& games;
    explicit BareHost(store::GameStore& g) : games(g) {}
    void setFetchEnabled(bool) override {}
    void detachList() override {}
    void attachList() override {}
    void processEvents() override {}
    void log(const std::string&) override {}
    void reopenList() override { games.OpenGameList(); }
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    StrevoApplication app(argc, argv);
    messagebox::answerAll(QMessageBox::Ok);  // a failure's box must not wait for a hand

    const auto pages = testsupport::FakeTopGames::list(kPages * 100, title);
    testsupport::FakeTopGames server([&](int offset) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the service's own delay
        return pages.at(offset);
    });

    // The window as the tests start it: a program folder and a current folder of its own.
    QTemporaryDir programDir, cwd;
    Settings settings = Settings::fromEnvironment();
    settings.programDir = programDir.path().toStdString();
    settings.apiHost = "localhost";
    settings.apiPort = server.port();
    settings.caFile = server.caFile();
    QDir::setCurrent(cwd.path());
    TFormStrevoCOnv conv;
    auto w = std::make_unique<TFormStrevoGameList>(settings);
    w->setConversionWindow(&conv);
    w->show();  // start-up (the database made, the list opened) runs in here
    // Then the first paints and whatever start-up queued, before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // The heartbeat; the click below returns when the download has ended.
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> ticks;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ticks.push_back(clock.nsecsElapsed()); });
    heartbeat.start(10);
    const qint64 begin = clock.nsecsElapsed();
    w->findChild<QPushButton*>("BtnGetList")->click();
    const qint64 end = clock.nsecsElapsed();
    heartbeat.stop();

    // Gaps from the click to the first tick and from the last tick to the end count too.
    ticks.insert(ticks.begin(), begin);
    ticks.push_back(end);
    qint64 longest = 0, longestAt = 0;
    for (size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i] - ticks[i - 1] <= longest) continue;
        longest = ticks[i] - ticks[i - 1];
        longestAt = ticks[i - 1] - begin;
    }
    const double windowMs = (end - begin) / 1e6;
    const auto windowCounters = w->downloadCounters();
    w->close();
    w.reset();

    // The library alone against a fresh database, from the same server.
    testsupport::TestDb db;
    db.conn.connect();
    store::GameStore games(db.conn);
    download::DownloadCounters counters;
    BareHost host(games);
    const download::ApiSettings api = server.apiSettings(settings.apiClientId);
    const qint64 libBegin = clock.nsecsElapsed();
    download::TopGamesDownload(games, counters, host, api).run();
    const double libraryMs = (clock.nsecsElapsed() - libBegin) / 1e6;
    db.conn.disconnect();

    std::printf("titles: window %d (new %d), library %d (new %d)\n", windowCounters.TotalNames,
                windowCounters.NewNames, counters.TotalNames, counters.NewNames);
    std::printf("heartbeat ticks during the download: %zu\n", ticks.size() - 2);
    std::printf("longest heartbeat gap: %.1f ms, at %.0f ms into the download (target <= 50 ms)\n", longest / 1e6,
                longestAt / 1e6);
    std::printf("download: window %.0f ms, library %.0f ms, ratio %.2f (target <= 1.1)\n", windowMs, libraryMs,
                windowMs / libraryMs);
    return 0;
}
