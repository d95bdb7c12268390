// The real main window (offscreen) over 100,000 titles, the whole list
// shown, while a text is typed into the search box one key every 50 ms: how
// long each key held the window's thread, the longest gap between the ticks
// of a 5 ms heartbeat on that thread until the result was shown, and the time
// from the last key to the result. The result is checked against Enter's.
// The longest events on the window's thread are listed, to say where a gap
// came from.
#include "error_box.h"
#include "frm_conv.h"
#include "game_list_model.h"
#include "message_box.h"
#include "settings.h"
#include "strevolist_main.h"
#include "test_db.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaEnum>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

namespace {

const int kRows = 100000;
const int kKeyMs = 50;
const int kBeatMs = 5;
const int kTailMs = 250;  // the heartbeat runs on past the result: its repaint counts too

QElapsedTimer clock_;

// CPU time of the calling thread: a gap with little of it is the machine's
// other work, not the window's.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// How long the calling thread has waited, ready, for a core (the kernel's schedstat).
qint64 runQueueNs()
{
    long long onCpu = 0, waited = 0;
    std::ifstream("/proc/thread-self/schedstat") >> onCpu >> waited;
    return waited;
}

struct Tick {
    qint64 wall, cpu, waited;
};

// Every event delivered on the window's thread that took 2 ms or more.
struct Slow {
    qint64 start, ns;
    int depth;
    int type;
    QString receiver;
};

class TimedApp : public StrevoApplication {
public:
    using StrevoApplication::StrevoApplication;
    bool recording = false;
    std::vector<Slow> slow;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!recording || QThread::currentThread() != thread()) return StrevoApplication::notify(receiver, event);
        const int type = event->type();  // the event may be gone afterwards
        const QString who = QString::fromLatin1(receiver->metaObject()->className()) + '/' + receiver->objectName();
        const qint64 t0 = clock_.nsecsElapsed();
        ++depth_;
        const bool r = StrevoApplication::notify(receiver, event);
        --depth_;
        const qint64 ns = clock_.nsecsElapsed() - t0;
        if (ns >= 2000000) slow.push_back({t0, ns, depth_, type, who});
        return r;
    }

private:
    int depth_ = 0;
};

struct Run {
    QString text;
    int keys = 0;
    double longestKeyMs = 0, longestGapMs = 0, gapAtMs = 0;
    double gapCpuMs = 0, gapWaitMs = 0;  // in the longest gap: the thread ran, and waited for a core
    double lastKeyToResultMs = -1, enterMs = 0;
    int shownRows = -1, enterRows = -1, resets = 0;
    bool sameRows = false, fullListFirst = false;
    double resetMs = 0, afterResetMs = 0;  // inside the installation: the reset, then the current row
    double toSearchMs = -1, searchToShownMs = -1;  // the last key to the search's start, and on to the result
    std::vector<Slow> slow;
    qint64 lastKeyAt = 0;
};

QStringList names(QTableView* grid)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r) out << grid->model()->index(r, 0).data().toString();
    return out;
}

Run typeOnce(TimedApp& app, const Settings& settings, const QString& text)
{
    Run run;
    run.text = text;
    TFormStrevoCOnv conv;
    auto w = std::make_unique<TFormStrevoGameList>(settings);
    w->setConversionWindow(&conv);
    w->show();  // the whole list opened in here
    // Its first paints and whatever start-up queued, before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    auto* box = w->findChild<QLineEdit*>("Edit1");
    auto* grid = w->findChild<QTableView*>("DBGrid1");
    auto* model = grid->model();
    run.fullListFirst = model->rowCount() == kRows;
    box->setFocus();

    // On the search's thread as each search begins.
    std::atomic<qint64> searchAt{0};
    w->typedSearch().setBeforeSearch([&searchAt] { searchAt = clock_.nsecsElapsed(); });

    QEventLoop loop;
    std::vector<Tick> ticks;
    qint64 resultAt = 0, aboutToReset = 0, resetDone = 0, rowMoved = 0;
    QTimer heartbeat, keys, tail;
    heartbeat.setTimerType(Qt::PreciseTimer);
    keys.setTimerType(Qt::PreciseTimer);
    tail.setSingleShot(true);
    QObject::connect(&heartbeat, &QTimer::timeout,
                     [&] { ticks.push_back({clock_.nsecsElapsed(), threadCpuNs(), runQueueNs()}); });
    QObject::connect(&tail, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, [&] { aboutToReset = clock_.nsecsElapsed(); });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] {
        ++run.resets;
        if (run.keys < text.size()) return;
        resultAt = resetDone = clock_.nsecsElapsed();
        run.shownRows = model->rowCount();
        tail.start(kTailMs);
    });
    QObject::connect(qobject_cast<GameListModel*>(model), &GameListModel::currentRowChanged, [&] {
        if (resetDone && !rowMoved) rowMoved = clock_.nsecsElapsed();
    });
    // One key each tick, as the keyboard gives it: press and release with its text.
    QObject::connect(&keys, &QTimer::timeout, [&] {
        const QString c = text.mid(run.keys, 1);
        const qint64 t0 = clock_.nsecsElapsed();
        if (run.keys == text.size() - 1) run.lastKeyAt = t0;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c);
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, c);
        QApplication::sendEvent(box, &release);
        run.longestKeyMs = std::max(run.longestKeyMs, (clock_.nsecsElapsed() - t0) / 1e6);
        if (++run.keys == text.size()) keys.stop();
    });
    QTimer::singleShot(5000 + kKeyMs * text.size(), &loop, &QEventLoop::quit);  // never waits for ever

    app.slow.clear();
    app.recording = true;
    const Tick first{clock_.nsecsElapsed(), threadCpuNs(), runQueueNs()};
    const qint64 begin = first.wall;
    heartbeat.start(kBeatMs);
    keys.start(kKeyMs);
    loop.exec();
    const qint64 end = clock_.nsecsElapsed();
    heartbeat.stop();
    app.recording = false;
    run.slow = app.slow;
    const int resets = run.resets;

    ticks.insert(ticks.begin(), first);
    ticks.push_back({end, threadCpuNs(), runQueueNs()});
    for (size_t i = 1; i < ticks.size(); ++i) {
        const double gap = (ticks[i].wall - ticks[i - 1].wall) / 1e6;
        if (gap <= run.longestGapMs) continue;
        run.longestGapMs = gap;
        run.gapAtMs = (ticks[i - 1].wall - begin) / 1e6;
        run.gapCpuMs = (ticks[i].cpu - ticks[i - 1].cpu) / 1e6;
        run.gapWaitMs = (ticks[i].waited - ticks[i - 1].waited) / 1e6;
    }
    for (auto& s : run.slow) s.start -= begin;
    if (resultAt) {
        run.lastKeyToResultMs = (resultAt - run.lastKeyAt) / 1e6;
        run.resetMs = (resetDone - aboutToReset) / 1e6;
        if (rowMoved) run.afterResetMs = (rowMoved - resetDone) / 1e6;
        if (searchAt > run.lastKeyAt) {
            run.toSearchMs = (searchAt - run.lastKeyAt) / 1e6;
            run.searchToShownMs = (resultAt - searchAt) / 1e6;
        }
    }
    run.lastKeyAt -= begin;

    // What Enter shows for the same text.
    const QStringList typed = names(grid);
    w->typedSearch().settle();
    QElapsedTimer enter;
    enter.start();
    run.enterRows = w->gameStore().SearchGames(text.toStdString()).rows;
    run.enterMs = enter.nsecsElapsed() / 1e6;
    run.sameRows = typed == names(grid) && run.enterRows == run.shownRows;
    run.resets = resets;
    w->close();
    return run;
}

void report(const Run& r)
{
    static const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    std::printf("text \"%s\" (%lld keys): list %s before typing, %d model reset(s) while measured\n",
                r.text.toUtf8().constData(),
                static_cast<long long>(r.text.size()), r.fullListFirst ? "whole" : "NOT whole", r.resets);
    std::printf("  shown %d rows, Enter %d rows, same rows: %s\n", r.shownRows, r.enterRows, r.sameRows ? "yes" : "NO");
    std::printf("  longest key: %.2f ms; longest heartbeat gap: %.1f ms at %.0f ms (last key at %.0f ms)\n",
                r.longestKeyMs, r.longestGapMs, r.gapAtMs, r.lastKeyAt / 1e6);
    std::printf("    in that gap the thread ran %.1f ms and waited for a core %.1f ms\n", r.gapCpuMs, r.gapWaitMs);
    std::printf("  last key to result shown: %.0f ms (to the search's start %.0f ms, then %.0f ms to the result)\n",
                r.lastKeyToResultMs, r.toSearchMs, r.searchToShownMs);
    std::printf("  the result's reset %.1f ms, then the current row %.1f ms later; Enter's search after: %.0f ms\n",
                r.resetMs, r.afterResetMs, r.enterMs);
    for (const auto& s : r.slow) {
        const char* name = types.valueToKey(s.type);
        std::printf("    event at %6.1f ms, %5.1f ms, depth %d: %s to %s\n", s.start / 1e6, s.ns / 1e6, s.depth,
                    name ? name : QByteArray::number(s.type).constData(), s.receiver.toUtf8().constData());
    }
}

double median3(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[1];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApp app(argc, argv);
    messagebox::answerAll(QMessageBox::Ok);  // a failure's box must not wait for a hand
    clock_.start();

    // As startup_bench fills it: one statement inside the engine, two rows of
    // three with a Korean local name; every hundredth title holds the typed
    // fragment, every 99th Korean name the word the consonants match.
    testsupport::TestDb db;
    db.conn.connect();
    QElapsedTimer built;
    built.start();
    db.conn.executeCommitted("execute block (N bigint = ?) as declare i bigint = 0; begin"
                             " while (i < N) do begin"
                             " insert into STREVOGDB (NAME, DESC) values ('Game ' || mod(:i * 7919, :N) ||"
                             " iif(mod(:i, 100) = 0, ' Zebra Quest', ' Title'),"
                             " iif(mod(:i, 3) = 0, null, iif(mod(:i, 99) = 1, '카카오톡 ', '게임 이름 ') || :i));"
                             " i = i + 1; end end",
                             {static_cast<int64_t>(kRows)});
    db.conn.disconnect();
    std::printf("%d rows (built in %.1f s)\n", kRows, built.elapsed() / 1000.0);

    // The window as the tests start it: folders of its own, no user settings file.
    QTemporaryDir cwd, configDir;
    Settings settings = Settings::fromEnvironment();
    settings.programDir = db.dir.path().string();
    settings.dataDir.clear();
    settings.database.clear();
    settings.filePath = configDir.filePath(QStringLiteral("StrevoList.conf")).toStdString();
    QDir::setCurrent(cwd.path());

    const QString plain = QStringLiteral("zebra ques");
    std::vector<double> keyMs, gapMs, resultMs;
    for (int i = 0; i < 3; ++i) {
        const Run r = typeOnce(app, settings, plain);
        report(r);
        keyMs.push_back(r.longestKeyMs);
        gapMs.push_back(r.longestGapMs);
        resultMs.push_back(r.lastKeyToResultMs);
    }
    const Run consonant = typeOnce(app, settings, QStringLiteral("ㅋㅋㅇㅌ"));
    report(consonant);

    std::printf("\n\"%s\", three runs:\n", plain.toUtf8().constData());
    std::printf("longest key:          median %.2f ms (%.2f, %.2f, %.2f) (target < 16 ms)\n", median3(keyMs), keyMs[0],
                keyMs[1], keyMs[2]);
    std::printf("longest heartbeat gap: median %.1f ms (%.1f, %.1f, %.1f) (target < 16 ms)\n", median3(gapMs),
                gapMs[0], gapMs[1], gapMs[2]);
    std::printf("last key to result:   median %.0f ms (%.0f, %.0f, %.0f) (target < 300 ms)\n", median3(resultMs),
                resultMs[0], resultMs[1], resultMs[2]);
    std::printf("\"%s\", one run: key %.2f ms, gap %.1f ms, result %.0f ms\n", consonant.text.toUtf8().constData(),
                consonant.longestKeyMs, consonant.longestGapMs, consonant.lastKeyToResultMs);
    return 0;
}
