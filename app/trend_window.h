#pragma once

#include "viewer_records.h"

#include <QWidget>

#include <string>
#include <vector>

class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QValueAxis;

// A title's recorded viewers and channels over time: viewers on the left
// axis, channels on the right, the rank told on hover. Downloads that read
// every page without the title break each line. Escape closes it.
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    explicit TrendWindow(QWidget* owner);

    // Shows the title's records (oldest first), or says it has none; change:
    // the list's 변화 for it, shown in the chart's title line when there is one.
    void showTitle(const std::string& title, std::vector<store::RecordPoint> points, const QString& change = {});
    QString changeLine() const;
    const std::string& title() const { return title_; }

    // What it shows, for checks from outside: the first stretch of each line
    // (the one the legend names), and every stretch's points.
    QLineSeries* viewersSeries() const { return viewers_; }
    QLineSeries* channelsSeries() const { return channels_; }
    QList<QList<QPointF>> viewersLines() const;
    QList<QList<QPointF>> channelsLines() const;
    bool showsNoRecords() const;
    QDateTimeAxis* timeAxis() const { return time_; }
    QValueAxis* viewerAxis() const { return viewerAxis_; }
    // What a single record's words say; empty unless one record is shown.
    QString singleRecordText() const;
    // The text hovering over the record at index i shows.
    QString hoverText(size_t i) const;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void hovered(const QPointF& point, bool state);
    // The line's stretches after its first, as many as asked for, drawn as
    // the first is.
    void useStretches(QLineSeries* first, std::vector<QLineSeries*>& more, QValueAxis* axis, size_t count);

    std::string title_;
    std::vector<store::RecordPoint> points_;
    QChartView* view_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* single_ = nullptr;
    QLineSeries* viewers_ = nullptr;
    QLineSeries* channels_ = nullptr;
    std::vector<QLineSeries*> moreViewers_, moreChannels_;
    QDateTimeAxis* time_ = nullptr;
    QValueAxis* viewerAxis_ = nullptr;
    QValueAxis* channelAxis_ = nullptr;
};
