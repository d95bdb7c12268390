/*
 * Extends the stock table view so that Tab can leave it at either end and a copy key press is
 * announced, and lets a window bring a view's current cell to a given row.
 */
#include "db_grid.h"

#include <QKeyEvent>

#include <algorithm>

void DBGrid::keyPressEvent(QKeyEvent* e)
{
    QTableView::keyPressEvent(e);  // its own Ctrl+C copies the current cell
    if (e->matches(QKeySequence::Copy)) emit copyKeyPressed();
}

bool DBGrid::focusNextPrevChild(bool next)
{
    if (tabKeyNavigation() && model()) {
        const QModelIndex at = currentIndex();
        const int rows = model()->rowCount();
        const int columns = model()->columnCount();
        // With no current cell or no rows there is nothing to step through, so focus leaves at
        // once. With 3 rows and 2 columns, Tab leaves from row 2, column 1.
        const bool atEnd = !at.isValid() || rows == 0 ||
                           (next ? at.row() == rows - 1 && at.column() == columns - 1
                                 : at.row() == 0 && at.column() == 0);
        // QWidget's version is called directly, passing over the table view's own, which would
        // move the cell.
        if (atEnd) return QWidget::focusNextPrevChild(next);
    }
    return QTableView::focusNextPrevChild(next);
}

void showCurrentRow(QTableView* grid, int row)
{
    if (row < 0 || grid->currentIndex().row() == row) return;
    // Without a current cell the column is -1, so column 0 is taken.
    grid->setCurrentIndex(grid->model()->index(row, std::max(0, grid->currentIndex().column())));
}
