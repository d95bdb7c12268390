// The window's side of the figures, on the database records_bench keeps
// (--keep DIR: 100,000 titles and a year of downloads): the latest figures
// read, the list of 100,000 rows sorted by viewers through its model, and
// the chart of one title opened (its records read and drawn).
#include "bench_util.h"
#include "db_login.h"
#include "game_list_model.h"
#include "game_store.h"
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

    std::vector<double> latest, sort, chart;
    for (int i = 0; i < 5; ++i) latest.push_back(bench::seconds([&] { model.setFigures(games.figures().latestFigures()); }));
    std::printf("rows %d, titles with figures %zu\n", games.mainQuery().rowCount(), model.figures().size());
    for (int i = 0; i < 6; ++i) {
        games.mainQuery().moveTo(i * 1000);
        const Qt::SortOrder order = i % 2 ? Qt::AscendingOrder : Qt::DescendingOrder;
        sort.push_back(bench::seconds([&] { model.sortBy(GameListModel::Viewers, order); }));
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
    std::printf("latest figures read: %.1f ms (median of 5)\n", medianOf(latest) * 1000);
    std::printf("sorting %d rows by viewers: %.1f ms (median of 6; target < 150 ms)\n", games.mainQuery().rowCount(),
                medianOf(sort) * 1000);
    std::printf("opening the chart of \"%s\", %zu points, read and drawn: %.1f ms (median of 5; target < 100 ms)\n",
                title.c_str(), points, medianOf(chart) * 1000);
    return 0;
}
