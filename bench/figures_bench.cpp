// The window's side of the figures, on the database records_bench keeps
// (--keep DIR: 100,000 titles and a year of downloads): the latest figures
// read, the list of 100,000 rows sorted by viewers and by 변화 through its
// model, the chart of one title opened (its records read and drawn), and the
// broadcast file written with row after row's local name.
#include "bench_util.h"
#include "db_login.h"
#include "game_list_model.h"
#include "game_store.h"
#include "now_playing.h"
#include "temp_dir.h"
#include "trend_window.h"

#include <QApplication>
#include <QLineSeries>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double medianOf(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: figures_bench PATH-TO-strevogamelistn.fdb [TITLE]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string title = argc > 2 ? argv[2] : "Game 10 Title";

    store::Connection conn;
    testsupport::DbLogin login;
    login.setUp(conn);
    conn.setDatabase(argv[1]);
    conn.connect();
    store::GameStore games(conn);
    games.OpenGameList();
    GameListModel model(games.mainQuery());

    std::vector<double> latest, sort, change, chart;
    for (int i = 0; i < 5; ++i) latest.push_back(bench::seconds([&] { model.setFigures(games.figures().latestFigures()); }));
    size_t earlier = 0;
    model.figures().forEach([&](const store::LatestFigures::Entry& e) { earlier += e.earlierViewers.has_value(); });
    std::printf("rows %d, titles with figures %zu, of them with earlier viewers %zu (compared: %s)\n",
                games.mainQuery().rowCount(), model.figures().size(), earlier,
                model.figures().hasEarlier() ? "yes" : "no");
    // Both columns in turns, each order in turn, so that both see the same load.
    for (int i = 0; i < 10; ++i) {
        const Qt::SortOrder order = i % 2 ? Qt::AscendingOrder : Qt::DescendingOrder;
        games.mainQuery().moveTo(i * 1000);
        sort.push_back(bench::seconds([&] { model.sortBy(GameListModel::Viewers, order); }));
        games.mainQuery().moveTo(i * 1000 + 500);
        change.push_back(bench::seconds([&] { model.sortBy(GameListModel::Change, order); }));
    }
    TrendWindow window(nullptr);
    window.show();
    size_t points = 0;
    for (int i = 0; i < 5; ++i)
        chart.push_back(bench::seconds([&] {
            window.showTitle(title, games.figures().titleHistory(title));
            window.grab();  // drawn once, as on the screen
            points = 0;
            for (const auto& line : window.viewersLines()) points += static_cast<size_t>(line.size());
        }));

    // The broadcast file in the data folder's place on the same disk, as the
    // window writes it: the current row's local name, else its title.
    testsupport::TempDir folder;
    const std::string file = nowplaying::path("", folder.path().string());
    std::vector<double> writes;
    std::string error;
    for (int i = 0; i < 201; ++i) {
        const store::GameRowView row = games.mainQuery().row(i * 37);
        const std::string name = nowplaying::text("", std::string(row.name.value_or("")), std::string(row.desc.value_or("")));
        bool written = false;
        const double t = bench::seconds([&] { written = nowplaying::write(file, name, error); });
        if (!written) {
            std::fprintf(stderr, "broadcast file not written: %s\n", error.c_str());
            return 1;
        }
        if (i > 0) writes.push_back(t);  // the first makes the file
    }

    // The two reads latestFigures() makes, apart, against the earlier
    // download's viewers by the key alone (every download here read every page).
    std::vector<double> joinedLatest, joinedEarlier, keyOnly;
    {
        store::Transaction tr(conn, {0, true, true});
        const auto id = [&](const std::string& sql) { return store::valueInt(conn.execute(tr, sql).rows[0][0]); };
        const int64_t newest = id("select max(RUN_ID) from STREVOLIST_RUNS");
        const int64_t earlier = id("select coalesce(max(RUN_ID), 0) from STREVOLIST_RUNS where STARTED <="
                                   " (select dateadd(-20 hour to max(STARTED)) from STREVOLIST_RUNS)");
        auto joined = conn.prepare(tr, "select T.NAME, V.RANK, V.VIEWERS, V.CHANNELS from STREVOLIST_VIEWERS V"
                                       " join STREVOLIST_TITLES T on T.TITLE_ID = V.TITLE_ID where V.RUN_ID = ?");
        auto byKey = conn.prepare(tr, "select TITLE_ID, VIEWERS from STREVOLIST_VIEWERS where RUN_ID = ?");
        size_t seen = 0;
        for (int i = 0; i < 5; ++i) {
            joinedLatest.push_back(bench::seconds(
                [&] { joined->forEachRow(tr, {store::Value(newest)}, [&](store::Row& r) { seen += store::valueText(r[0]).size(); }); }));
            joinedEarlier.push_back(bench::seconds(
                [&] { joined->forEachRow(tr, {store::Value(earlier)}, [&](store::Row& r) { seen += store::valueText(r[0]).size(); }); }));
            keyOnly.push_back(bench::seconds(
                [&] { byKey->forEachRow(tr, {store::Value(earlier)}, [&](store::Row& r) { seen += static_cast<size_t>(store::valueInt(r[1]) & 1); }); }));
        }
        tr.commit();
    }

    std::printf("latest figures read: %.1f ms (median of 5)\n", medianOf(latest) * 1000);
    std::printf("the reads apart: a download's figures joined with their titles: latest %.1f ms, earlier %.1f ms;"
                " the earlier's viewers by the key alone %.1f ms (medians of 5)\n",
                medianOf(joinedLatest) * 1000, medianOf(joinedEarlier) * 1000, medianOf(keyOnly) * 1000);
    std::printf("sorting %d rows by viewers: %.1f ms (median of 10, both orders in turn; target < 150 ms)\n",
                games.mainQuery().rowCount(), medianOf(sort) * 1000);
    std::printf("sorting %d rows by 변화: %.1f ms (median of 10, both orders in turn; target < 150 ms)\n",
                games.mainQuery().rowCount(), medianOf(change) * 1000);
    std::printf("writing the broadcast file, %zu writes: median %.3f ms, worst %.3f ms (target < 5 ms)\n",
                writes.size(), medianOf(writes) * 1000, *std::max_element(writes.begin(), writes.end()) * 1000);
    std::printf("opening the chart of \"%s\", %zu points, read and drawn: %.1f ms (median of 5; target < 100 ms)\n",
                title.c_str(), points, medianOf(chart) * 1000);
    return 0;
}
