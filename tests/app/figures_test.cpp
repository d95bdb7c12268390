// The figures of the latest download in the game list, sorting by a column,
// and the chart of a title's figures over time, through the real window.
#include "game_list_model.h"
#include "settings_file.h"
#include "window_harness.h"

#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QChart>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>

#include <climits>

namespace {

constexpr int64_t kHour = int64_t{3600} * 1000;
constexpr int64_t kDay = 24 * kHour;
const int64_t kNow = QDateTime::currentMSecsSinceEpoch();

// A download's figures; complete unless it stopped before its last page.
struct Download {
    int64_t started = 0;
    std::vector<store::TopItem> items;
    bool complete = true;
};

// Downloads recorded on the test's own connection in this order, each as a
// download ends.
void record(store::Connection& c, const std::vector<Download>& downloads)
{
    store::GameStore games(c);
    for (const Download& d : downloads) {
        games.figures().beginRecording(d.started);
        games.figures().recordPage(d.items);
        if (d.complete) games.figures().recordingComplete();
        games.figures().endRecording();
    }
}

// A chart line's stretches as (time, figure) pairs.
using Stretches = QList<QList<QPointF>>;
Stretches stretches(std::initializer_list<std::initializer_list<std::pair<int64_t, int64_t>>> lines)
{
    Stretches out;
    for (const auto& line : lines) {
        out.append(QList<QPointF>());
        for (const auto& [x, y] : line) out.back().append(QPointF(static_cast<double>(x), static_cast<double>(y)));
    }
    return out;
}

QStringList columnTexts(QTableView* grid, int column) { return gridColumn(grid, column); }

// A click on a column's title, scrolled into view first as a user would.
void clickHeader(QTableView* grid, int column)
{
    grid->scrollTo(grid->model()->index(std::max(0, grid->currentIndex().row()), column));
    QHeaderView* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                             header->height() / 2));
}

// Where the last column ends, in the grid's viewport, unscrolled.
int rightEdge(QTableView* grid)
{
    const QHeaderView* h = grid->horizontalHeader();
    int edge = 0;
    for (int c = 0; c < h->count(); ++c) edge = std::max(edge, h->sectionPosition(c) + h->sectionSize(c));
    return edge;
}

QString indicator(QTableView* grid)
{
    const QHeaderView* h = grid->horizontalHeader();
    if (h->sortIndicatorSection() < 0) return QStringLiteral("none");
    return QString::number(h->sortIndicatorSection()) +
           (h->sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral(" up") : QStringLiteral(" down"));
}

// Five titles; the older download knew only Chess, the latest three of them.
struct Fixture {
    Harness h;
    TFormStrevoGameList* w = nullptr;

    explicit Fixture(bool withFigures = true, const std::function<void(Settings&)>& configure = {})
    {
        if (configure) configure(h.settings);
        h.seed({{"Chess", "체스"}, {"Go", "바둑"}, {"Tetris", ""}, {"Zork", "조크"}, {"Alpha", ""}});
        if (withFigures) {
            auto c = h.connect();
            record(*c, {{kNow - 2 * kDay, {{1, "Chess", 10, 1}}},
                        {kNow - kHour,
                         {{1, "Go", 1234567, 1000}, {2, "Chess", 999, 0}, {3, "Zork", 5000, 3}, {4, "Unlisted", 7, 7}}}});
        }
        w = &h.start();
        QApplication::setActiveWindow(w);
        ui(*w).DBGrid1->setFocus(Qt::MouseFocusReason);
    }
};

}  // namespace

class FiguresTest : public QObject {
    Q_OBJECT

private slots:
    void columnsShowTheLatestDownload()
    {
        Fixture f;
        QTableView* grid = ui(*f.w).DBGrid1;
        QCOMPARE(gridColumn(grid, 0), (QStringList{"Alpha", "Chess", "Go", "Tetris", "Zork"}));
        QStringList titles;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{"게임", "이름", "순위", "시청자", "채널", "시청자/채널", "변화"}));
        QCOMPARE(columnTexts(grid, GameListModel::Rank), (QStringList{"", "2", "1", "", "3"}));
        QCOMPARE(columnTexts(grid, GameListModel::Viewers), (QStringList{"", "999", "1,234,567", "", "5,000"}));
        QCOMPARE(columnTexts(grid, GameListModel::Channels), (QStringList{"", "0", "1,000", "", "3"}));
        QCOMPARE(columnTexts(grid, GameListModel::ViewersPerChannel), (QStringList{"", "", "1,234.6", "", "1,666.7"}));
        // From the older download, two days before, which listed only Chess.
        QCOMPARE(columnTexts(grid, GameListModel::Change), (QStringList{"", "+9,890%", "새로", "", "새로"}));
        const auto align = grid->model()->index(2, GameListModel::Viewers).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        QVERIFY(align & Qt::AlignRight);
        // Every column in view: the figures as wide as they need, the names share the rest.
        QCOMPARE(rightEdge(grid), grid->viewport()->width());
        QVERIFY(std::abs(grid->columnWidth(0) - grid->columnWidth(1)) <= 1);
        const QFontMetrics cells(grid->font());
        QVERIFY(grid->columnWidth(GameListModel::Viewers) > cells.horizontalAdvance(QStringLiteral("1,234,567")));
        QCOMPARE(indicator(grid), QStringLiteral("none"));

        // Figures with separators whatever the locale, and the ratio's rounding.
        const std::pair<long long, QString> numbers[] = {{0, "0"}, {999, "999"}, {1000, "1,000"},
                                                         {-1234567, "-1,234,567"}, {9007199254740993, "9,007,199,254,740,993"}};
        for (const auto& [n, text] : numbers) QCOMPARE(groupedNumber(n), text);
        QCOMPARE(perChannel(5, 2), QStringLiteral("2.5"));
        QCOMPARE(perChannel(1, 3), QStringLiteral("0.3"));
        QCOMPARE(perChannel(2, 3), QStringLiteral("0.7"));
        QCOMPARE(perChannel(12345678, 1), QStringLiteral("12,345,678.0"));
        QCOMPARE(perChannel(5, 0), QString());
        QCOMPARE(perChannel(-5, 2), QStringLiteral("-2.5"));
        QCOMPARE(perChannel(LLONG_MAX, 1), QStringLiteral("9,223,372,036,854,775,807.0"));
        // The change, rounded half away from zero.
        const std::tuple<std::optional<long long>, long long, QString> changes[] = {
            {1000, 1350, "+35%"}, {100, 92, "-8%"}, {100, 100, "0%"}, {200, 201, "+1%"}, {200, 199, "-1%"},
            {1000, 1004, "0%"}, {1000, 1005, "+1%"}, {1000, 995, "-1%"}, {10, 999, "+9,890%"},
            {std::nullopt, 5, "새로"}, {0, 5, "새로"}, {0, 0, "0%"}, {5, 0, "-100%"}};
        for (const auto& [earlier, now, text] : changes) QCOMPARE(viewersChange(earlier, now), text);
    }

    void clickingAHeaderSortsAndASearchResetsIt()
    {
        Fixture f;
        auto& w = *f.w;
        QTableView* grid = ui(w).DBGrid1;
        selectGame(w, 1);  // Chess
        struct Step {
            int column;
            QStringList names;
            QString indicator;
        };
        const Step steps[] = {
            // The busiest first on a first click, the empty cells last either way.
            {GameListModel::Viewers, {"Go", "Zork", "Chess", "Alpha", "Tetris"}, "3 down"},
            {GameListModel::Viewers, {"Chess", "Zork", "Go", "Alpha", "Tetris"}, "3 up"},
            {GameListModel::ViewersPerChannel, {"Zork", "Go", "Chess", "Alpha", "Tetris"}, "5 down"},
            // New above every change from high to low.
            {GameListModel::Change, {"Zork", "Go", "Chess", "Alpha", "Tetris"}, "6 down"},
            {GameListModel::Change, {"Chess", "Zork", "Go", "Alpha", "Tetris"}, "6 up"},
            {GameListModel::Desc, {"Go", "Zork", "Chess", "Alpha", "Tetris"}, "1 up"},
            {GameListModel::Rank, {"Go", "Chess", "Zork", "Alpha", "Tetris"}, "2 up"},
            {GameListModel::Name, {"Alpha", "Chess", "Go", "Tetris", "Zork"}, "0 up"},
            {GameListModel::Name, {"Zork", "Tetris", "Go", "Chess", "Alpha"}, "0 down"},
        };
        for (const Step& s : steps) {
            clickHeader(grid, s.column);
            QCOMPARE(gridColumn(grid, 0), s.names);
            QCOMPARE(indicator(grid), s.indicator);
            // The highlighted row is still Chess, and the commands act on it.
            QCOMPARE(grid->currentIndex().row(), static_cast<int>(s.names.indexOf("Chess")));
            QCOMPARE(w.gameList().nameText(), std::string("Chess"));
        }
        ui(w).ActionCopyLocalName->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("체스"));

        // While a local name is edited the order stays. (A click in the
        // grid's titles drops the edit first, as any click in the grid does.)
        ui(w).MenuItem3->trigger();
        QVERIFY(w.gameList().isEditing());
        grid->horizontalHeader()->setSortIndicator(GameListModel::Viewers, Qt::DescendingOrder);
        QCOMPARE(gridColumn(grid, 0), steps[std::size(steps) - 1].names);
        QCOMPARE(indicator(grid), QStringLiteral("0 down"));
        ui(w).BtnRollback->click();

        // A search, and F3, show the list in its own order again.
        clickHeader(grid, GameListModel::Viewers);
        QTest::keyClick(ui(w).Edit1, Qt::Key_Return);
        QCOMPARE(gridColumn(grid, 0), (QStringList{"Alpha", "Chess", "Go", "Tetris", "Zork"}));
        QCOMPARE(indicator(grid), QStringLiteral("none"));
        clickHeader(grid, GameListModel::Channels);
        QCOMPARE(indicator(grid), QStringLiteral("4 down"));
        ui(w).MenuItem2->trigger();
        QCOMPARE(indicator(grid), QStringLiteral("none"));
        QCOMPARE(gridColumn(grid, 0), (QStringList{"Alpha", "Chess", "Go", "Tetris", "Zork"}));
    }

    void theChartShowsTheKeptRecordsAndFollowsTheRow()
    {
        Fixture f;
        auto& w = *f.w;
        selectGame(w, 1);  // Chess
        QTest::keyClick(&w, Qt::Key_F4);
        TrendWindow* chart = w.trendWindow();
        QVERIFY(chart && chart->isVisible());
        QCOMPARE(chart->windowTitle(), QStringLiteral("시청자 추이 - Chess"));
        QCOMPARE(chart->changeLine(), QStringLiteral("변화 +9,890%"));

        // Exactly the kept records, as the table holds them.
        auto& games = w.gameStore();
        const auto rows = games.connection()
                              .execute(games.transaction(),
                                       "select cast(datediff(millisecond from timestamp '1970-01-01 00:00' to STARTED)"
                                       " as bigint), RANK, VIEWERS, CHANNELS from STREVOLIST_VIEWER_RECORDS"
                                       " where NAME = 'Chess' order by STARTED")
                              .rows;
        QCOMPARE(rows.size(), size_t{2});
        const QList<QPointF> viewers = chart->viewersSeries()->points();
        const QList<QPointF> channels = chart->channelsSeries()->points();
        QCOMPARE(viewers.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const auto& r = rows[static_cast<size_t>(i)];
            QCOMPARE(static_cast<int64_t>(viewers[i].x()), store::valueInt(r[0]));
            QCOMPARE(static_cast<int64_t>(viewers[i].y()), store::valueInt(r[2]));
            QCOMPARE(static_cast<int64_t>(channels[i].y()), store::valueInt(r[3]));
            QVERIFY(chart->hoverText(static_cast<size_t>(i)).contains(QStringLiteral("순위 %1위").arg(store::valueInt(r[1]))));
        }

        // The time axis spans the records; the figures' labels group digits.
        QCOMPARE(chart->timeAxis()->min().toMSecsSinceEpoch(), store::valueInt(rows[0][0]));
        QCOMPARE(chart->timeAxis()->max().toMSecsSinceEpoch(), store::valueInt(rows[1][0]));
        QVERIFY(chart->singleRecordText().isEmpty());
        QVERIFY(chart->viewersSeries()->chart()->localizeNumbers());
        QCOMPARE(chart->viewersSeries()->chart()->locale().toString(1500000.0, 'f', 0), QStringLiteral("1,500,000"));

        // It follows the current row, tells a single record in words, and
        // says when a title has no records.
        selectGame(w, 2);
        QTRY_COMPARE(chart->windowTitle(), QStringLiteral("시청자 추이 - Go"));
        QCOMPARE(chart->viewersSeries()->points().size(), 1);
        QVERIFY2(chart->singleRecordText().endsWith(QStringLiteral("순위 1위 · 시청자 1,234,567 · 채널 1,000")),
                 qPrintable(chart->singleRecordText()));
        const qint64 at = static_cast<qint64>(chart->viewersSeries()->points()[0].x());
        QVERIFY(chart->timeAxis()->min().toMSecsSinceEpoch() < at && at < chart->timeAxis()->max().toMSecsSinceEpoch());
        QCOMPARE(chart->changeLine(), QStringLiteral("변화 새로"));
        selectGame(w, 3);
        QTRY_COMPARE(chart->windowTitle(), QStringLiteral("시청자 추이 - Tetris"));
        QVERIFY(chart->showsNoRecords());
        QCOMPARE(chart->changeLine(), QString());

        QTest::keyClick(chart, Qt::Key_Escape);
        QTRY_VERIFY(!w.trendWindow());
    }

    // A title shown again moves the row while the hidden titles' window
    // searches anew: the chart waits for the search, then follows.
    void theChartFollowsATitleShownAgain()
    {
        Fixture f;
        auto& w = *f.w;
        DialogAnswerer answers(QMessageBox::Yes);
        selectGame(w, 0);
        w.findChild<QAction*>(QStringLiteral("ActionHideGame"))->trigger();  // Alpha
        QTest::keyClick(&w, Qt::Key_F4);
        QCOMPARE(w.trendWindow()->windowTitle(), QStringLiteral("시청자 추이 - Chess"));
        QString followed;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<HiddenGamesDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            const auto close = qScopeGuard([dialog] { dialog->reject(); });
            QTRY_COMPARE(dialog->list()->rowCount(), 1);
            dialog->list()->selectRow(0);
            dialog->showAgainButton()->click();
            QTRY_VERIFY(!dialog->searching());
            QTRY_COMPARE(w.trendWindow()->windowTitle(), QStringLiteral("시청자 추이 - Alpha"));
            followed = w.trendWindow()->windowTitle();
        });
        w.findChild<QAction*>(QStringLiteral("MenuItemHidden"))->trigger();
        QVERIFY(!followed.isEmpty());
        QCOMPARE(answers.names(), QStringList{QStringLiteral("confirmDialog")});
    }

    // The end of a download shows the new figures, in the list's own order,
    // and the chart catches up with the row it left.
    void aDownloadBringsNewFiguresAndTheListsOwnOrder()
    {
        const std::vector<std::string> top{"Go", "Zork", "Newcomer"};
        testsupport::FakeTopGames api(testsupport::FakeTopGames::list(3, [&](int i) { return top[static_cast<size_t>(i)]; }));
        Fixture f(true, [&](Settings& s) { pointAt(api, s); });
        auto& w = *f.w;
        QTableView* grid = ui(w).DBGrid1;
        selectGame(w, 1);  // Chess
        QTest::keyClick(&w, Qt::Key_F4);
        QCOMPARE(w.trendWindow()->viewersSeries()->count(), 2);
        clickHeader(grid, GameListModel::Viewers);
        QCOMPARE(indicator(grid), QStringLiteral("3 down"));

        ui(w).BtnGetList->click();
        QTRY_VERIFY(ui(w).BtnGetList->isEnabled());
        QVERIFY(w.logLines().contains(QStringLiteral("> 시청자 기록: 게임 3개")));
        QCOMPARE(gridColumn(grid, 0), (QStringList{"Alpha", "Chess", "Go", "Newcomer", "Tetris", "Zork"}));
        QCOMPARE(indicator(grid), QStringLiteral("none"));
        QCOMPARE(columnTexts(grid, GameListModel::Viewers), (QStringList{"", "", "1,000,000", "999,806", "", "999,903"}));
        QTRY_COMPARE(w.trendWindow()->windowTitle(), QStringLiteral("시청자 추이 - Alpha"));
        selectGame(w, 2);
        QTRY_COMPARE(w.trendWindow()->viewersSeries()->count(), 2);  // Go: before and now
    }

    // The columns and the sorting take the download recorded last that read
    // every page: not one dated ahead by a PC's clock, nor a stopped one.
    void theColumnsShowTheLatestRecordedDownloadThatReadEveryPage()
    {
        Harness h;
        h.seed({{"Chess", ""}, {"Go", ""}, {"Zork", ""}});
        {
            auto c = h.connect();
            record(*c, {{kNow + 730 * kDay, {{1, "Chess", 1, 1}, {2, "Zork", 2, 1}}},  // a clock two years ahead
                        {kNow - kHour, {{1, "Go", 300, 3}, {2, "Chess", 200, 2}, {3, "Zork", 100, 1}}},
                        {kNow, {{1, "Chess", 999, 9}}, false}});  // stopped after its first page
        }
        auto& w = h.start();
        QApplication::setActiveWindow(&w);
        QTableView* grid = ui(w).DBGrid1;
        QCOMPARE(columnTexts(grid, GameListModel::Viewers), (QStringList{"200", "300", "100"}));
        QCOMPARE(columnTexts(grid, GameListModel::Rank), (QStringList{"2", "1", "3"}));
        clickHeader(grid, GameListModel::Viewers);
        QCOMPARE(gridColumn(grid, 0), (QStringList{"Go", "Chess", "Zork"}));
    }

    // Downloads that read every page without the title break its line; a
    // stopped one, which may not have reached it, does not.
    void theChartBreaksTheLineWhereDownloadsDidNotListTheTitle()
    {
        Harness h;
        h.seed({{"Chess", ""}, {"Go", ""}});
        const int64_t t[] = {kNow - 6 * kDay, kNow - 5 * kDay, kNow - 4 * kDay, kNow - 3 * kDay,
                             kNow - 2 * kDay, kNow - kDay, kNow - kHour};
        {
            auto c = h.connect();
            record(*c, {{t[0], {{1, "Chess", 10, 1}, {2, "Go", 1, 1}}},
                        {t[1], {{1, "Chess", 20, 2}, {2, "Go", 2, 1}}},
                        {t[2], {{1, "Go", 3, 1}}},
                        {t[3], {{1, "Go", 4, 1}}},
                        {t[4], {{1, "Chess", 50, 5}, {2, "Go", 5, 1}}},
                        {t[5], {{1, "Go", 6, 1}}, false},
                        {t[6], {{1, "Chess", 70, 7}, {2, "Go", 7, 1}}}});
        }
        auto& w = h.start();
        QApplication::setActiveWindow(&w);
        selectGame(w, 0);  // Chess
        QTest::keyClick(&w, Qt::Key_F4);
        TrendWindow* chart = w.trendWindow();
        QVERIFY(chart);
        QCOMPARE(chart->viewersLines(), stretches({{{t[0], 10}, {t[1], 20}}, {{t[4], 50}, {t[6], 70}}}));
        QCOMPARE(chart->channelsLines(), stretches({{{t[0], 1}, {t[1], 2}}, {{t[4], 5}, {t[6], 7}}}));
        QVERIFY(chart->hoverText(2).contains(QStringLiteral("시청자 50")));
        // Another title's line, listed by every download, is whole again.
        selectGame(w, 1);
        QTRY_COMPARE(chart->windowTitle(), QStringLiteral("시청자 추이 - Go"));
        QCOMPARE(chart->viewersLines(),
                 stretches({{{t[0], 1}, {t[1], 2}, {t[2], 3}, {t[3], 4}, {t[4], 5}, {t[5], 6}, {t[6], 7}}}));
    }

    // A database of before gains the figures' tables at its first open; its
    // list shows empty figure columns and its titles no records.
    void anOlderDatabaseGainsTheTablesAtOpen()
    {
        Fixture f(false);
        auto& w = *f.w;
        auto& games = w.gameStore();
        QVERIFY(store::hasTable(games.connection(), games.transaction(), store::kRecordsTable));
        QCOMPARE(columnTexts(ui(w).DBGrid1, GameListModel::Viewers), (QStringList{"", "", "", "", ""}));
        w.findChild<QAction*>(QStringLiteral("ActionShowTrend"))->trigger();
        QVERIFY(w.trendWindow() && w.trendWindow()->showsNoRecords());
        QCOMPARE(w.trendWindow()->windowTitle(), QStringLiteral("시청자 추이 - Alpha"));
    }

    // A month of records on a real display, kept as a picture beside the
    // test results for a person to look at.
    // At the start size, the smallest and a whole screen's width every column
    // is in view, and a click on a figure column's title sorts by it; what
    // the user made of the window and its columns comes back at the next
    // start, and a first start's place and size are the layout's.
    void everyColumnIsInViewAndComesBack()
    {
        Fixture f;
        auto* w = f.w;
        QTableView* grid = ui(*w).DBGrid1;
        QHeaderView* header = grid->horizontalHeader();
        QCOMPARE(w->size(), QSize(587, 496));
        QCOMPARE(w->pos(), QPoint(276, 140));
        const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
        const QString dir = qEnvironmentVariable("STREVOLIST_ARTIFACT_DIR", QDir::tempPath());
        QDir().mkpath(dir);
        const auto allInView = [&](const char* shot) {
            QCoreApplication::processEvents();
            for (int c = 0; c < header->count(); ++c)
                QVERIFY2(header->sectionViewportPosition(c) >= 0 &&
                             header->sectionViewportPosition(c) + header->sectionSize(c) <= grid->viewport()->width(),
                         qPrintable(QStringLiteral("column %1 at %2 width").arg(c).arg(w->width())));
            QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
            if (onScreen) {
                QVERIFY(QTest::qWaitForWindowExposed(w));
                QVERIFY(w->grab().save(dir + QLatin1Char('/') + QLatin1String(shot)));
            }
        };
        allInView("columns-start.png");
        w->resize(w->minimumSize());

        allInView("columns-smallest.png");
        w->resize(1280, 600);
        allInView("columns-wide.png");
        w->resize(587, 496);

        for (int c = GameListModel::Rank; c < GameListModel::ColumnCount; ++c) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
            QCOMPARE(header->sortIndicatorSection(), c);
        }

        // Nothing changed: nothing kept.
        f.h.stop();
        QVERIFY(settingsfile::readWindow(f.h.settings.filePath).place.empty());
        QVERIFY(settingsfile::readWindow(f.h.settings.filePath).columns.empty());

        w = &f.h.start();
        grid = ui(*w).DBGrid1;
        header = grid->horizontalHeader();
        w->resize(700, 520);
        w->move(120, 60);
        header->resizeSection(GameListModel::Viewers, 130);  // as a drag of its edge
        header->moveSection(header->visualIndex(GameListModel::Channels), 0);
        const int names = grid->columnWidth(GameListModel::Name);
        f.h.stop();

        w = &f.h.start();
        grid = ui(*w).DBGrid1;
        header = grid->horizontalHeader();
        QCOMPARE(w->size(), QSize(700, 520));
        QCOMPARE(w->pos(), QPoint(120, 60));
        QCOMPARE(grid->columnWidth(GameListModel::Viewers), 130);
        QCOMPARE(header->logicalIndex(0), int(GameListModel::Channels));
        QCOMPARE(grid->columnWidth(GameListModel::Name), names);
        QCOMPARE(rightEdge(grid), grid->viewport()->width());

        // Maximised, it comes back so, and goes back to the place it had.
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
        f.h.stop();
        w = &f.h.start();
        QTRY_VERIFY(w->isMaximized());
        w->showNormal();
        QTRY_COMPARE(w->size(), QSize(700, 520));
    }

    void aMonthOfRecordsOnScreen()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs a real display");
        Harness h;
        h.seed({{"Chess", "체스"}});
        {
            auto c = h.connect();
            std::vector<Download> downloads;
            for (int d = 30; d >= 0; --d) {
                const int64_t v = 20000 + 8000 * ((d * 7) % 5) - 300 * d;
                downloads.push_back({kNow - d * kDay, {{1 + d % 4, "Chess", v, 120 + (d * 13) % 40}}});
            }
            record(*c, downloads);
        }
        auto& w = h.start();
        QApplication::setActiveWindow(&w);
        QTest::keyClick(&w, Qt::Key_F4);
        TrendWindow* chart = w.trendWindow();
        QVERIFY(chart);
        QCOMPARE(chart->viewersSeries()->points().size(), 31);
        QVERIFY(QTest::qWaitForWindowExposed(chart));
        QTest::qWait(200);
        const QImage shot = chart->grab().toImage();
        const QString dir = qEnvironmentVariable("STREVOLIST_ARTIFACT_DIR", QDir::tempPath());
        QDir().mkpath(dir);
        const QString file = dir + QStringLiteral("/trend-window.png");
        QVERIFY(shot.save(file));
        qInfo("chart picture: %s", qPrintable(file));
        // Something was drawn: lines of more than one colour on the white.
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4) colours.insert(shot.pixel(x, y));
        QVERIFY(colours.size() > 20);
    }
};

QTEST_MAIN(FiguresTest)
#include "figures_test.moc"
