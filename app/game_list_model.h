#pragma once

#include "game_store.h"

#include <QAbstractTableModel>

#include <optional>
#include <vector>

// The game list (ZQuery1) as the grid DBGrid1 shows it: NAME and DESC, then
// where each title stood in the latest recorded download.
class GameListModel : public QAbstractTableModel, private store::GameQuery::Observer {
    Q_OBJECT
public:
    enum Column { Name, Desc, Rank, Viewers, Channels, ViewersPerChannel, Change, ColumnCount };
    // A horizontal header's: the longest texts a figure column shows, for its width.
    static constexpr int WidestTextsRole = Qt::UserRole + 1;

    explicit GameListModel(store::GameQuery& query, QObject* parent = nullptr);
    ~GameListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // While detached the model neither follows nor repaints the query's
    // rows; the current row still moves with the grid.
    void setDetached(bool detached);
    bool isDetached() const { return detached_; }

    // The figures the last four columns show.
    void setFigures(store::LatestFigures figures);
    const store::LatestFigures& figures() const { return figures_; }

    // Puts the list in the order of a column (empty cells last either way,
    // equal ones in the order they had); the current row stays the same.
    // Only while the list is browsed.
    void sortBy(int column, Qt::SortOrder order);
    // The column and order the list is sorted by; none after it was read anew.
    std::optional<std::pair<int, Qt::SortOrder>> sortedBy() const { return sortedBy_; }

signals:
    void currentRowChanged(int row);  // the query's cursor moved
    void currentValuesChanged();      // what the bound edit boxes show changed
    void orderReset();                // read anew: in the list's own order, not sorted

private:
    void rowsReset() override;
    void reloaded() override;
    void rowChanged(int row) override;
    void currentMoved(int row) override;
    const store::LatestFigures::Entry* figuresOf(int row) const;
    QString figureText(const store::LatestFigures::Entry& e, int column) const;

    store::GameQuery& query_;
    store::LatestFigures figures_;
    std::vector<QString> widest_;  // by column, of figures_
    std::optional<std::pair<int, Qt::SortOrder>> sortedBy_;
    bool detached_ = false;
    int shownRows_ = 0;
    int marked_ = -1;  // the row the indicator column marks
};

// A whole number with a comma every three digits, whatever the locale.
QString groupedNumber(long long n);
// Viewers per channel with one decimal, grouped the same way; empty when
// there are no channels.
QString perChannel(long long viewers, long long channels);
// The change from earlier viewers to viewers as a signed whole percentage
// ("+35%", "-8%", "0%"), rounded half away from zero; "새로" without earlier
// viewers, or from none to some.
QString viewersChange(std::optional<long long> earlier, long long viewers);
