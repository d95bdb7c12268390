#include "game_list_model.h"

GameListModel::GameListModel(store::GameQuery& query, QObject* parent) : QAbstractTableModel(parent), query_(query)
{
    query_.addObserver(this);
    shownRows_ = query_.isOpen() ? query_.rowCount() : 0;
}

GameListModel::~GameListModel() { query_.removeObserver(this); }

int GameListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows_; }

int GameListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant GameListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shownRows_ || index.row() >= query_.rowCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    const store::GameRowView row = query_.row(index.row());
    const std::string_view text = (index.column() == 0 ? row.name : row.desc).value_or(std::string_view());
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant GameListModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Horizontal) return section == 0 ? QStringLiteral("NAME") : QStringLiteral("DESC");
    // The indicator column marks the current row.
    return section == query_.currentRow() ? QStringLiteral("▶") : QString();
}

void GameListModel::setDetached(bool detached)
{
    if (detached_ == detached) return;
    detached_ = detached;
    if (!detached_) rowsReset();
}

void GameListModel::rowsReset()
{
    if (detached_) return;
    beginResetModel();
    shownRows_ = query_.isOpen() ? query_.rowCount() : 0;
    endResetModel();
    marked_ = query_.currentRow();
    emit currentRowChanged(query_.currentRow());
    emit currentValuesChanged();
}

void GameListModel::rowChanged(int row)
{
    if (detached_) return;
    emit dataChanged(index(row, 0), index(row, 1));
    emit currentValuesChanged();
}

void GameListModel::currentMoved(int row)
{
    // Detached or not, the cursor is the highlighted row: a download keeps
    // the rows in place, and the commands it allows act on that row.
    // Only the rows that lose and gain the current-row mark change.
    for (int r : {marked_, row})
        if (r >= 0 && r < shownRows_) emit headerDataChanged(Qt::Vertical, r, r);
    marked_ = row;
    emit currentRowChanged(row);
    emit currentValuesChanged();
}
