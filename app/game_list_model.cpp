/*
 * Feeds the grid from two sources, the query's rows for the two text columns and figures_ for the
 * rest, matched by title. The query reports changes through the observer callbacks, which turn
 * them into Qt's model signals. shownRows_ is the row count the views were last told, and while
 * detached_ is set it stays frozen whatever the query does. sortBy hands the query a new row order
 * instead of keeping one here, so model row and query row are the same number.
 */
#include "game_list_model.h"

#include "name_order.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

QString groupedNumber(long long n)
{
    // Negated as unsigned, because the lowest long long has no positive counterpart and negating
    // it as signed would overflow.
    const QString digits = QString::number(n < 0 ? -static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n));
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one
        // before the 2 (six left) and one before the 5 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(',');
        out += digits[i];
    }
    return n < 0 ? QLatin1Char('-') + out : out;
}

QString perChannel(long long viewers, long long channels)
{
    if (channels == 0) return {};
    // Tenths rounded half away from zero, in whole numbers wide enough for
    // any figure.
    __extension__ using Wide = __int128;
    __extension__ using UWide = unsigned __int128;
    // Twice the tenths, cut to a whole number, then one step away from zero and halved: 2 viewers
    // over 3 channels give 40 / 3 = 13, then 14 / 2 = 7, shown as 0.7. Multiplying by 20 could
    // overflow a long long, hence the wide type.
    Wide tenths = static_cast<Wide>(viewers) * 20 / channels;
    tenths = (tenths + (tenths < 0 ? -1 : 1)) / 2;
    const bool negative = tenths < 0;
    const UWide a = negative ? -static_cast<UWide>(tenths) : static_cast<UWide>(tenths);
    const UWide whole = a / 10;
    // The whole part is at most a figure over one channel.
    QString text = groupedNumber(static_cast<long long>(whole > static_cast<UWide>(LLONG_MAX) ? LLONG_MAX : whole));
    text += QLatin1Char('.') + QString::number(static_cast<int>(a % 10));
    return negative ? QLatin1Char('-') + text : text;
}

QString viewersChange(std::optional<long long> earlier, long long viewers)
{
    if (!earlier || (*earlier == 0 && viewers != 0)) return QStringLiteral("새로");
    if (*earlier == 0) return QStringLiteral("0%");
    __extension__ using Wide = __int128;
    const Wide base = *earlier < 0 ? -static_cast<Wide>(*earlier) : static_cast<Wide>(*earlier);
    // Twice the percentage, rounded as in perChannel: from 200 to 270 gives 70, then 71 / 2 = 35,
    // shown as +35%; from 3 to 2 gives -66, then -67 / 2 = -33. The checks above have ruled out a
    // base of zero.
    Wide twice = (static_cast<Wide>(viewers) - *earlier) * 200 / base;
    const Wide percent = (twice + (twice < 0 ? -1 : 1)) / 2;
    const auto shown = static_cast<long long>(percent > LLONG_MAX ? LLONG_MAX : percent < -LLONG_MAX ? -LLONG_MAX : percent);
    return (shown > 0 ? QStringLiteral("+") : QString()) + groupedNumber(shown) + QLatin1Char('%');
}

GameListModel::GameListModel(store::GameQuery& query, QObject* parent) : QAbstractTableModel(parent), query_(query)
{
    // The query keeps a plain pointer to this model, so the destructor must take it back, and the
    // query has to outlive the model.
    query_.addObserver(this);
    shownRows_ = query_.isOpen() ? query_.rowCount() : 0;
}

GameListModel::~GameListModel() { query_.removeObserver(this); }

int GameListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows_; }

int GameListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Null when there are no figures at all, when the row has no name, or when the lookup finds none
// for it. Use the result before setFigures replaces figures_.
const store::LatestFigures::Entry* GameListModel::figuresOf(int row) const
{
    if (figures_.empty()) return nullptr;
    const auto name = query_.row(row).name;
    return name ? figures_.entry(*name) : nullptr;
}

QVariant GameListModel::data(const QModelIndex& index, int role) const
{
    // Both counts are checked: while detached, the query may already hold fewer rows than the
    // views were told of.
    if (!index.isValid() || index.row() >= shownRows_ || index.row() >= query_.rowCount()) return {};
    const int column = index.column();
    if (role == Qt::TextAlignmentRole && column >= Rank)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    if (column <= Desc) {
        const store::GameRowView row = query_.row(index.row());
        const std::string_view text = (column == Name ? row.name : row.desc).value_or(std::string_view());
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    const store::LatestFigures::Entry* e = figuresOf(index.row());
    return e ? figureText(*e, column) : QString();
}

QString GameListModel::figureText(const store::LatestFigures::Entry& e, int column) const
{
    const store::Figures& f = e.figures;
    switch (column) {
    case Rank: return groupedNumber(f.rank);
    case Viewers: return groupedNumber(f.viewers);
    case Channels: return groupedNumber(f.channels);
    case ViewersPerChannel: return perChannel(f.viewers, f.channels);
    default:
        // Without an earlier download the whole column stays blank; with one, a title missing from
        // it is passed on as nullopt and reads as new.
        if (!figures_.hasEarlier()) return {};
        return viewersChange(e.earlierViewers ? std::optional<long long>(*e.earlierViewers) : std::nullopt, f.viewers);
    }
}

QVariant GameListModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::InitialSortOrderRole)
        // The busiest first, on the first click.
        return section == Viewers || section == Channels || section == ViewersPerChannel || section == Change
                   ? Qt::DescendingOrder
                   : Qt::AscendingOrder;
    if (o == Qt::Horizontal && role == WidestTextsRole) {
        if (section < Rank || section >= ColumnCount) return {};
        QStringList texts{widest_.empty() ? QString() : widest_[static_cast<size_t>(section)]};
        // Hangul is wider than digits, so this text can need more room than a longer percentage
        // and is measured as well.
        if (section == Change && figures_.hasEarlier()) texts << QStringLiteral("새로");
        return texts;
    }
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Horizontal) {
        switch (section) {
        case Name: return QStringLiteral("게임");
        case Desc: return QStringLiteral("이름");
        case Rank: return QStringLiteral("순위");
        case Viewers: return QStringLiteral("시청자");
        case Channels: return QStringLiteral("채널");
        case ViewersPerChannel: return QStringLiteral("시청자/채널");
        default: return QStringLiteral("변화");
        }
    }
    // The indicator column marks the current row.
    return section == query_.currentRow() ? QStringLiteral("▶") : QString();
}

void GameListModel::setDetached(bool detached)
{
    if (detached_ == detached) return;
    detached_ = detached;
    // The flag is cleared first, since rowsReset returns at once while it is set; the reset
    // catches up with all that was missed.
    if (!detached_) rowsReset();
}

void GameListModel::setFigures(store::LatestFigures figures)
{
    // Stored before the texts are measured, because figureText asks figures_ whether there is an
    // earlier download. The widths come from the figures, not from the listed rows, so a search or
    // a sort leaves them alone.
    figures_ = std::move(figures);
    // Digits are alike in width, so the longest text is the widest.
    widest_.assign(ColumnCount, QString());
    figures_.forEach([this](const store::LatestFigures::Entry& e) {
        for (int c = Rank; c < ColumnCount; ++c) {
            QString t = figureText(e, c);
            if (t.size() > widest_[static_cast<size_t>(c)].size()) widest_[static_cast<size_t>(c)] = std::move(t);
        }
    });
    emit headerDataChanged(Qt::Horizontal, Rank, ColumnCount - 1);
    if (!detached_ && shownRows_ > 0) emit dataChanged(index(0, Rank), index(shownRows_ - 1, ColumnCount - 1));
}

namespace {

// One row's place in a column's order: empty, or a number, or a text.
struct SortKey {
    bool empty = true;
    long double number = 0;
    std::optional<std::string_view> text;
};

}  // namespace

void GameListModel::sortBy(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColumnCount || query_.isEditing() || !query_.isOpen()) return;
    const int n = query_.rowCount();
    // Each key is read once, up front. Text keys only borrow their characters, so the query's rows
    // must stay untouched until the sort is over.
    std::vector<SortKey> keys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        SortKey& k = keys[static_cast<size_t>(i)];
        if (column <= Desc) {
            const store::GameRowView row = query_.row(i);
            k.text = column == Name ? row.name : row.desc;
            k.empty = !k.text || k.text->empty();
            continue;
        }
        const store::LatestFigures::Entry* e = figuresOf(i);
        if (!e) continue;
        const store::Figures* f = &e->figures;
        switch (column) {
        case Rank: k.number = f->rank; break;
        case Viewers: k.number = static_cast<long double>(f->viewers); break;
        case Channels: k.number = static_cast<long double>(f->channels); break;
        case ViewersPerChannel:
            // Goes on to the next row with the key still marked empty, so a blank cell is sorted
            // last.
            if (f->channels == 0) continue;
            k.number = static_cast<long double>(f->viewers) / f->channels;
            break;
        default:
            if (!figures_.hasEarlier()) continue;
            // New above every change from high to low, as its cell says.
            if (!e->earlierViewers || (*e->earlierViewers == 0 && f->viewers != 0))
                k.number = std::numeric_limits<long double>::infinity();
            else if (*e->earlierViewers == 0)
                k.number = 0;
            else
                k.number = (static_cast<long double>(f->viewers) - static_cast<long double>(*e->earlierViewers)) /
                           static_cast<long double>(*e->earlierViewers);
        }
        k.empty = false;
    }
    const bool descending = order == Qt::DescendingOrder;
    const auto before = [&](const SortKey& a, const SortKey& b) {
        if (column == Name) return store::nameBefore(a.text, b.text);
        // Both texts exist here: the comparison below deals with empty keys before it calls this.
        if (column == Desc) return *a.text < *b.text;
        return a.number < b.number;
    };
    std::vector<size_t> rows(static_cast<size_t>(n));
    std::iota(rows.begin(), rows.end(), size_t{0});
    std::stable_sort(rows.begin(), rows.end(), [&](size_t ia, size_t ib) {
        const SortKey& a = keys[ia];
        const SortKey& b = keys[ib];
        if (a.empty || b.empty) return !a.empty && b.empty;
        // Descending swaps the operands instead of reversing the result, so that equal rows keep
        // their order and empty ones stay last.
        return descending ? before(b, a) : before(a, b);
    });
    sortedBy_ = std::make_pair(column, order);
    // rows[i] is the old number of the row that goes to place i: ranks 3, 1, 2 sorted ascending
    // give 1, 2, 0.
    query_.reorder(rows);
}

void GameListModel::reloaded()
{
    if (!sortedBy_) return;
    // Cleared before the signal, so that a slot asking sortedBy() already gets none.
    sortedBy_.reset();
    emit orderReset();
}

void GameListModel::rowsReset()
{
    if (detached_) return;
    beginResetModel();
    // The count may change only between the begin and end calls, or the views would work with a
    // stale one. The reset also redraws the row headers, so marked_ is just brought up to date.
    shownRows_ = query_.isOpen() ? query_.rowCount() : 0;
    endResetModel();
    marked_ = query_.currentRow();
    emit currentRowChanged(query_.currentRow());
    emit currentValuesChanged();
}

void GameListModel::rowChanged(int row)
{
    if (detached_) return;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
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
