/*
 * Presents a MemTable to Qt views as a read-only grid of two columns, with a mark for the current
 * row in the vertical header. The table reports its changes through the observer calls, which
 * become Qt's model signals and currentRowChanged. shownRows_ is the row count the views are told,
 * and it changes only between the matching begin and end calls.
 */
#include "favourites_model.h"

FavouritesModel::FavouritesModel(listfiles::MemTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table)
{
    // The table is held by reference and must outlive the model, whose destructor takes the
    // observer away again so that no call reaches a destroyed object.
    table_.setObserver(this);
    shownRows_ = table_.isActive() ? table_.recordCount() : 0;
}

FavouritesModel::~FavouritesModel() { table_.setObserver(nullptr); }

int FavouritesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows_; }

int FavouritesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant FavouritesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shownRows_) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    try {
        return QString::fromStdString(table_.fieldTextAt(index.row(), index.column()));
    } catch (const listfiles::MemTableError&) {
        return {};  // a field a loaded file declared with another type
    }
}

QVariant FavouritesModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Horizontal) return section == 0 ? QStringLiteral("게임") : QStringLiteral("이름");
    return section == table_.currentRow() ? QStringLiteral("▶") : QString();
}

void FavouritesModel::rowsReset()
{
    applying_ = true;
    beginResetModel();
    shownRows_ = table_.isActive() ? table_.recordCount() : 0;
    endResetModel();
    // Lowered before currentRowChanged goes out, so its receivers do not take that signal for part
    // of the reset.
    applying_ = false;
    marked_ = table_.isActive() ? table_.currentRow() : -1;
    emit currentRowChanged(table_.isActive() ? table_.currentRow() : -1);
}

void FavouritesModel::rowInserted(int row)
{
    applying_ = true;
    beginInsertRows({}, row, row);
    ++shownRows_;
    endInsertRows();
    applying_ = false;
    // The mark moves with its row: with the mark on 3, a row inserted at 1 makes it 4.
    if (marked_ >= row) ++marked_;
}

void FavouritesModel::rowRemoved(int row)
{
    applying_ = true;
    beginRemoveRows({}, row, row);
    --shownRows_;
    endRemoveRows();
    applying_ = false;
    // Removing the marked row leaves no mark; with the mark on 3, removing row 1 makes it 2.
    if (marked_ == row) marked_ = -1;
    else if (marked_ > row) --marked_;
}

void FavouritesModel::currentMoved(int row)
{
    // Only the rows that lose and gain the current-row mark change.
    for (int r : {marked_, row})
        if (r >= 0 && r < shownRows_) emit headerDataChanged(Qt::Vertical, r, r);
    // Set after the loop, which still needs the old row to have its header redrawn.
    marked_ = row;
    emit currentRowChanged(row);
}
