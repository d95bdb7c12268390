/*
 * Shares the grid's width among its columns: figure columns get the width they need or the one the
 * user gave, and the two name columns divide the rest by nameShare_. Everything leads to fit(): a
 * resized viewport, a dragged column edge and a restored state. Setting a width makes the header
 * report a resize, so adjusting_ marks the changes made here and keeps them from being taken for
 * the user's. state() and restore() carry the user's choices, and State turns them into text and
 * back.
 */
#include "list_columns.h"

#include "game_list_model.h"

#include <QEvent>
#include <QHeaderView>
#include <QStringList>
#include <QTableView>

#include <algorithm>
#include <numeric>

namespace {

// A name column is never narrower than this, whatever is left for it.
constexpr int kMinNameWidth = 30;
// A cell's text keeps this much room beside it (the style's margins and focus frame).
constexpr int kCellRoom = 12;

class ViewportResized : public QObject {
public:
    ViewportResized(QObject* parent, std::function<void()> onResize) : QObject(parent), onResize_(std::move(onResize)) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize) onResize_();
        // False lets the event go on to the viewport, which still has to handle it.
        return false;
    }

private:
    std::function<void()> onResize_;
};

}  // namespace

ListColumns::ListColumns(QTableView* grid, std::vector<int> nameColumns)
    : QObject(grid), grid_(grid), names_(std::move(nameColumns))
{
    QHeaderView* header = grid_->horizontalHeader();
    // The names share what is left; no column stretches by itself.
    header->setStretchLastSection(false);
    connect(header, &QHeaderView::sectionResized, this, &ListColumns::sectionResized);
    // A vertical scroll bar that comes or goes changes the width to share.
    // One that comes while the columns are being set is followed once they are.
    grid_->viewport()->installEventFilter(new ViewportResized(this, [this] {
        // fit() does nothing while adjusting_ is set, so a direct call would be lost; the queued
        // one runs after the current pass.
        if (adjusting_) QMetaObject::invokeMethod(this, [this] { fit(); }, Qt::QueuedConnection);
        else fit();
    }));
}

int ListColumns::fitWidth(int logical) const
{
    const QFontMetrics cells(grid_->font());
    int widest = 0;
    const QStringList texts =
        grid_->model()->headerData(logical, Qt::Horizontal, GameListModel::WidestTextsRole).toStringList();
    for (const QString& t : texts) widest = std::max(widest, cells.horizontalAdvance(t) + kCellRoom);
    // The title counts too, so a column without any texts still fits its header.
    return std::max(widest, grid_->horizontalHeader()->sectionSizeHint(logical));
}

int ListColumns::namesWidth() const
{
    int sum = 0;
    for (int c : names_) sum += grid_->columnWidth(c);
    return sum;
}

void ListColumns::fit()
{
    if (!grid_->model() || adjusting_) return;
    adjusting_ = true;
    const int columns = grid_->model()->columnCount();
    std::map<int, int> widths;
    int figures = 0;
    for (int c = 0; c < columns; ++c) {
        if (std::find(names_.begin(), names_.end(), c) != names_.end()) continue;
        const auto user = userWidths_.find(c);
        figures += widths[c] = user != userWidths_.end() ? user->second : fitWidth(c);
    }
    // Too narrow for all of them: the figure columns give up width in
    // proportion (their texts then end in an ellipsis), so that every column
    // stays in view.
    const int room = grid_->viewport()->width() - 2 * kMinNameWidth;
    // Widths adding up to 425 with room for 340 shrink to four fifths, so 100 becomes 80. Division
    // rounds down, which keeps the sum within the room unless a column is held at 1. Only the
    // local widths shrink: userWidths_ keeps what the user chose for when the grid is wider again.
    if (figures > room && room > 0) {
        int given = 0;
        for (auto& [c, w] : widths) given += w = std::max(1, w * room / figures);
        figures = given;
    }
    for (const auto& [c, w] : widths)
        if (grid_->columnWidth(c) != w) grid_->setColumnWidth(c, w);
    if (names_.size() == 2) {
        // At least twice the minimum, so that the lower bound of the clamp below cannot pass the
        // upper one. With 600 in view and 340 for figures, 260 is left, and a share of 500 gives
        // 130 each.
        const int rest = std::max(grid_->viewport()->width() - figures, 2 * kMinNameWidth);
        const int first = std::clamp(rest * nameShare_ / 1000, kMinNameWidth, rest - kMinNameWidth);
        grid_->setColumnWidth(names_[0], first);
        // Takes the remainder instead of its own share, so that rounding leaves no gap.
        grid_->setColumnWidth(names_[1], rest - first);
    }
    adjusting_ = false;
}

void ListColumns::sectionResized(int logical, int oldSize, int newSize)
{
    if (adjusting_) return;
    const auto name = std::find(names_.begin(), names_.end(), logical);
    if (name == names_.end()) {
        userWidths_[logical] = newSize;
    } else if (names_.size() == 2) {
        // The other name column gives or takes what this one took or gave.
        const int rest = namesWidth() - newSize + oldSize;
        // The header already has the new size, so rest is the names' width before the drag. With
        // both at 130 and the first dragged to 160, rest is 290 - 160 + 130 = 260 and the share
        // 160 * 1000 / 260 = 615.
        const int first = logical == names_[0] ? newSize : rest - newSize;
        nameShare_ = rest > 0 ? std::clamp(first * 1000 / rest, 50, 950) : 500;
    }
    fit();
}

ListColumns::State ListColumns::state() const
{
    State s;
    const QHeaderView* header = grid_->horizontalHeader();
    bool moved = false;
    for (int visual = 0; visual < header->count(); ++visual) {
        s.order.push_back(header->logicalIndex(visual));
        moved = moved || s.order.back() != visual;
    }
    // Columns in their natural order are kept as an empty list, so that an untouched grid equals
    // the default state.
    if (!moved) s.order.clear();
    s.widths = userWidths_;
    s.nameShare = nameShare_;
    return s;
}

void ListColumns::restore(const State& s)
{
    QHeaderView* header = grid_->horizontalHeader();
    adjusting_ = true;
    // Filled from the left, so a move never disturbs the places already set. The order must name
    // each column once, as fromText makes sure; an empty one moves nothing.
    for (int visual = 0; visual < static_cast<int>(s.order.size()); ++visual)
        header->moveSection(header->visualIndex(s.order[static_cast<size_t>(visual)]), visual);
    adjusting_ = false;
    userWidths_ = s.widths;
    nameShare_ = s.nameShare;
    fit();
}

QString ListColumns::State::text() const
{
    QStringList o, w;
    for (int c : order) o << QString::number(c);
    for (const auto& [c, width] : widths) w << QStringLiteral("%1:%2").arg(c).arg(width);
    return QStringLiteral("order=%1;widths=%2;names=%3").arg(o.join(','), w.join(',')).arg(nameShare);
}

// All or nothing: one bad part or unknown key gives the default state, while a part that is absent
// just keeps its default.
ListColumns::State ListColumns::State::fromText(const QString& text, int columnCount)
{
    State s;
    bool ok = true;
    for (const QString& part : text.split(';', Qt::SkipEmptyParts)) {
        const QString key = part.section('=', 0, 0).trimmed(), value = part.section('=', 1);
        const QStringList items = value.split(',', Qt::SkipEmptyParts);
        if (key == QLatin1String("order")) {
            for (const QString& i : items) {
                bool number = false;
                s.order.push_back(i.toInt(&number));
                ok = ok && number;
            }
            std::vector<int> sorted = s.order;
            std::sort(sorted.begin(), sorted.end());
            std::vector<int> all(static_cast<size_t>(columnCount));
            std::iota(all.begin(), all.end(), 0);
            // Sorted, the order must be exactly 0 to columnCount - 1: for three columns 2,0,1
            // passes, but 0,0,1 and a list saved for four columns do not.
            if (!s.order.empty() && sorted != all) ok = false;
        } else if (key == QLatin1String("widths")) {
            for (const QString& i : items) {
                bool a = false, b = false;
                const int c = i.section(':', 0, 0).toInt(&a), width = i.section(':', 1).toInt(&b);
                if (!a || !b || c < 0 || c >= columnCount || width < 10 || width > 4000) ok = false;
                else s.widths[c] = width;
            }
        } else if (key == QLatin1String("names")) {
            // Overwriting ok loses nothing, because an earlier failure has already returned. The
            // range is the one sectionResized clamps to.
            s.nameShare = value.toInt(&ok);
            if (s.nameShare < 50 || s.nameShare > 950) ok = false;
        } else {
            ok = false;
        }
        if (!ok) return State{};
    }
    return s;
}
