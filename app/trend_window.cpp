/*
 * Charts one title's viewer and channel figures over time in a window of its own, as two lines
 * with separate vertical axes and a shared time axis. The constructor builds the chart once;
 * showTitle then replaces the records, cuts them into stretches at each gap and fits the axes.
 * Hover tips and the text under a lone point are both made from the stored records, not read back
 * from the series. A title without records gets a message in place of the chart.
 */
#include "trend_window.h"

#include "game_list_model.h"

#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// An axis from 0 to a little over the highest figure, in round steps; its
// labels group digits as the list does (the chart's locale).
void fitAxis(QValueAxis* axis, double highest)
{
    // A tenth of headroom keeps the highest point off the top edge: 1000 gives 0 to 1100 before
    // rounding. With all figures zero the range is 0 to 1, since an axis from 0 to 0 has no
    // length.
    axis->setRange(0, highest > 0 ? highest * 1.1 : 1);
    axis->applyNiceNumbers();
    axis->setLabelFormat(QStringLiteral("%.0f"));
}

// A comma every three digits whatever the system's locale, as in the list.
const QLocale kGrouping(QLocale::English, QLocale::UnitedStates);

}  // namespace

TrendWindow::TrendWindow(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("TrendWindow"));
    resize(640, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    // Without this the axis labels would ignore the locale set on the next line.
    chart->setLocalizeNumbers(true);
    chart->setLocale(kGrouping);
    viewers_ = new QLineSeries(chart);
    viewers_->setName(QStringLiteral("시청자"));
    channels_ = new QLineSeries(chart);
    channels_->setName(QStringLiteral("채널"));
    for (QLineSeries* s : {viewers_, channels_}) {
        s->setPointsVisible(true);
        chart->addSeries(s);
        connect(s, &QLineSeries::hovered, this, &TrendWindow::hovered);
    }
    time_ = new QDateTimeAxis(chart);
    viewerAxis_ = new QValueAxis(chart);
    viewerAxis_->setTitleText(QStringLiteral("시청자"));
    channelAxis_ = new QValueAxis(chart);
    channelAxis_->setTitleText(QStringLiteral("채널"));
    chart->addAxis(time_, Qt::AlignBottom);
    chart->addAxis(viewerAxis_, Qt::AlignLeft);
    chart->addAxis(channelAxis_, Qt::AlignRight);
    // A series can only be attached to an axis once both belong to the chart, so this comes after
    // addSeries and addAxis.
    viewers_->attachAxis(time_);
    viewers_->attachAxis(viewerAxis_);
    channels_->attachAxis(time_);
    channels_->attachAxis(channelAxis_);

    view_ = new QChartView(chart, this);
    view_->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(view_);
    empty_ = new QLabel(QStringLiteral("이 게임의 시청자 기록이 없습니다."), this);
    empty_->setAlignment(Qt::AlignCenter);
    layout->addWidget(empty_);
    // One record makes no line: its figures are told in words under its point.
    single_ = new QLabel(this);
    single_->setObjectName(QStringLiteral("TrendSingleRecord"));
    single_->setAlignment(Qt::AlignCenter);
    single_->hide();
    layout->addWidget(single_);
}

// The points must come in ascending time: the first and last set the time axis, and hovered does a
// binary search on them.
void TrendWindow::showTitle(const std::string& title, std::vector<store::RecordPoint> points, const QString& change)
{
    title_ = title;
    points_ = std::move(points);
    setWindowTitle(QStringLiteral("시청자 추이 - %1").arg(QString::fromStdString(title)));
    view_->chart()->setTitle(change.isEmpty() ? QString() : QStringLiteral("변화 %1").arg(change));
    // One stretch of points per run of downloads that listed the title.
    QList<QList<QPointF>> v(1), c(1);
    double most = 0, mostChannels = 0;
    for (const store::RecordPoint& p : points_) {
        // Both lists are cut together, so they always have equal length. Four points with afterGap
        // on the third give two stretches of two, hence one extra series per figure.
        if (p.afterGap) {
            v.append(QList<QPointF>());
            c.append(QList<QPointF>());
        }
        const auto x = static_cast<double>(p.startedMs);
        v.back().append({x, static_cast<double>(p.figures.viewers)});
        c.back().append({x, static_cast<double>(p.figures.channels)});
        most = std::max(most, static_cast<double>(p.figures.viewers));
        mostChannels = std::max(mostChannels, static_cast<double>(p.figures.channels));
    }
    // The lists start with one stretch, so this cannot go below zero; with no points it is 0,
    // which drops old extra series and empties the main ones.
    const auto more = static_cast<size_t>(v.size() - 1);
    useStretches(viewers_, moreViewers_, viewerAxis_, more);
    useStretches(channels_, moreChannels_, channelAxis_, more);
    viewers_->replace(v[0]);
    channels_->replace(c[0]);
    for (size_t i = 0; i < more; ++i) {
        moreViewers_[i]->replace(v[static_cast<qsizetype>(i + 1)]);
        moreChannels_[i]->replace(c[static_cast<qsizetype>(i + 1)]);
    }
    view_->setVisible(!points_.empty());
    empty_->setVisible(points_.empty());
    single_->setVisible(points_.size() == 1);
    if (points_.size() == 1) single_->setText(hoverText(0).replace(QLatin1Char('\n'), QStringLiteral(" · ")));
    if (points_.empty()) return;

    // From the first record shown to the last; a single one gets an hour
    // either side, so that its point stands in the middle.
    const qint64 first = points_.front().startedMs, last = points_.back().startedMs;
    // The hour also keeps the range from having zero length.
    const qint64 pad = first == last ? qint64{3600} * 1000 : 0;
    time_->setRange(QDateTime::fromMSecsSinceEpoch(first - pad), QDateTime::fromMSecsSinceEpoch(last + pad));
    // Beyond three days the labels show dates only; exactly three days still shows the time.
    time_->setFormat(last - first > qint64{3} * 24 * 3600 * 1000 ? QStringLiteral("MM-dd")
                                                                 : QStringLiteral("MM-dd HH:mm"));
    fitAxis(viewerAxis_, most);
    fitAxis(channelAxis_, mostChannels);
}

// Brings the extra series to the wanted count, reusing those already there; the caller then fills
// them with points.
void TrendWindow::useStretches(QLineSeries* first, std::vector<QLineSeries*>& more, QValueAxis* axis, size_t count)
{
    QChart* chart = view_->chart();
    while (more.size() > count) {
        // removeSeries hands ownership back to the caller, so the series must be deleted here.
        chart->removeSeries(more.back());
        delete more.back();
        more.pop_back();
    }
    while (more.size() < count) {
        auto* s = new QLineSeries(chart);
        s->setPointsVisible(true);
        chart->addSeries(s);
        // The chart's theme gives an added series its own colour; the first one's pen makes all
        // stretches look like one line.
        s->setPen(first->pen());
        s->attachAxis(time_);
        s->attachAxis(axis);
        // The legend names the line once.
        for (QLegendMarker* m : chart->legend()->markers(s)) m->setVisible(false);
        connect(s, &QLineSeries::hovered, this, &TrendWindow::hovered);
        more.push_back(s);
    }
}

namespace {

QList<QList<QPointF>> linesOf(const QLineSeries* first, const std::vector<QLineSeries*>& more)
{
    QList<QList<QPointF>> lines{first->points()};
    for (const QLineSeries* s : more) lines.append(s->points());
    return lines;
}

}  // namespace

QList<QList<QPointF>> TrendWindow::viewersLines() const { return linesOf(viewers_, moreViewers_); }
QList<QList<QPointF>> TrendWindow::channelsLines() const { return linesOf(channels_, moreChannels_); }

// isHidden reports what showTitle set, so the answer holds even while the window itself is not on
// screen.
bool TrendWindow::showsNoRecords() const { return points_.empty() && !empty_->isHidden(); }

// The chart's title is where showTitle puts the change text, so this includes its prefix.
QString TrendWindow::changeLine() const { return view_->chart()->title(); }

QString TrendWindow::singleRecordText() const { return single_->isHidden() ? QString() : single_->text(); }

QString TrendWindow::hoverText(size_t i) const
{
    if (i >= points_.size()) return {};
    const store::RecordPoint& p = points_[i];
    return QStringLiteral("%1\n순위 %2위 · 시청자 %3 · 채널 %4")
        .arg(QDateTime::fromMSecsSinceEpoch(p.startedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             groupedNumber(p.figures.rank), groupedNumber(p.figures.viewers), groupedNumber(p.figures.channels));
}

void TrendWindow::hovered(const QPointF& point, bool state)
{
    if (!state || points_.empty()) {
        QToolTip::hideText();
        return;
    }
    // The record nearest in time to the point under the pointer.
    const auto at = static_cast<qint64>(std::llround(point.x()));
    const auto it = std::lower_bound(points_.begin(), points_.end(), at,
                                     [](const store::RecordPoint& p, qint64 t) { return p.startedMs < t; });
    size_t i = static_cast<size_t>(it - points_.begin());
    // The search gives the first record at or after the pointer. With records at 1000 and 2000,
    // 1400 steps back to the first (400 against 600), while 1500 is a tie and stays with the
    // later. Past the last record the end test comes first, so the end iterator is not read; the
    // list is not empty here, so the step back is in range.
    if (i == points_.size() || (i > 0 && at - points_[i - 1].startedMs < it->startedMs - at)) --i;
    QToolTip::showText(QCursor::pos(), hoverText(i), view_);
}

void TrendWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
