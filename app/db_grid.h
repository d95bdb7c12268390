#pragma once

#include <QTableView>

// A grid that, like its toolkit counterpart, copies the current cell on
// Ctrl+C and then tells the window (the favourites' copy item shares the key).
class DBGrid : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
signals:
    void copyKeyPressed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // Tab goes from cell to cell and leaves the grid from its last cell
    // (Shift+Tab from its first) instead of wrapping round.
    bool focusNextPrevChild(bool next) override;
};

// Moves a grid's current cell to its list's current row, keeping the column.
void showCurrentRow(QTableView* grid, int row);
