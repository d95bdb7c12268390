#pragma once

#include "mem_table.h"

#include <QAbstractTableModel>

// The favourites (MemDatasetBook) as the grid DBGrid2 shows them.
class FavouritesModel : public QAbstractTableModel, private listfiles::MemTable::Observer {
    Q_OBJECT
public:
    explicit FavouritesModel(listfiles::MemTable& table, QObject* parent = nullptr);
    ~FavouritesModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // True while rows are being added or removed: the view's own cursor
    // moves then are not the user's.
    bool isApplying() const { return applying_; }

signals:
    void currentRowChanged(int row);

private:
    void rowsReset() override;
    void rowInserted(int row) override;
    void rowRemoved(int row) override;
    void currentMoved(int row) override;

    listfiles::MemTable& table_;
    int shownRows_ = 0;
    int marked_ = -1;  // the row the indicator column marks
    bool applying_ = false;
};
