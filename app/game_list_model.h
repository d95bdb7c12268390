#pragma once

#include "game_store.h"

#include <QAbstractTableModel>

// The game list (ZQuery1) as the grid DBGrid1 shows it: NAME and DESC.
class GameListModel : public QAbstractTableModel, private store::GameQuery::Observer {
    Q_OBJECT
public:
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

signals:
    void currentRowChanged(int row);  // the query's cursor moved
    void currentValuesChanged();      // what the bound edit boxes show changed

private:
    void rowsReset() override;
    void rowChanged(int row) override;
    void currentMoved(int row) override;

    store::GameQuery& query_;
    bool detached_ = false;
    int shownRows_ = 0;
    int marked_ = -1;  // the row the indicator column marks
};
