#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <vector>

class QTableView;

// The game list's columns: the figure columns as wide as their widest value
// and their title need (or as the user made them), the two name columns
// sharing the rest, so that every column is in view without scrolling. The
// user may resize and drag them; what the user changed can be kept and
// given back at the next start.
class ListColumns : public QObject {
    Q_OBJECT
public:
    // nameColumns: the two logical columns that share the rest; the others
    // are figure columns.
    ListColumns(QTableView* grid, std::vector<int> nameColumns);

    // Sizes the columns to the grid's width now (after a resize, or when
    // what the figure columns show changed).
    void fit();

    // What the user changed: the visual order (logical columns), the widths
    // the user gave figure columns, and the first name column's share of
    // the names' width in thousandths. All empty or 500 when nothing.
    struct State {
        std::vector<int> order;
        std::map<int, int> widths;
        int nameShare = 500;
        bool operator==(const State& o) const
        {
            return order == o.order && widths == o.widths && nameShare == o.nameShare;
        }
        bool isDefault() const { return *this == State{}; }
        // "order=2,0,1;widths=3:80,4:60;names=500", and back; a text that
        // does not fit the grid gives the default.
        QString text() const;
        static State fromText(const QString& text, int columnCount);
    };
    State state() const;
    void restore(const State& state);

private:
    void sectionResized(int logical, int oldSize, int newSize);
    int fitWidth(int logical) const;
    int namesWidth() const;

    QTableView* grid_;
    std::vector<int> names_;
    std::map<int, int> userWidths_;
    int nameShare_ = 500;
    bool adjusting_ = false;
};
