#pragma once

#include "chartsamples.h"
#include "charttimeaxis.h"

#include <QColor>
#include <QDateTime>

#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPainter;
class QTimer;

namespace Ui {
class DateTimeValueCurvePanel;
}

// A hand-painted chart of value series over the day back from now: six value labels on the
// left, a label under each full hour below. A series is an int key (a register address) with
// samples of time and value; live samples are appended, stored ones put in front.
//
// The time axis (ChartTimeAxis) is real time: the window runs 24 hours back from the current
// time (rounded up to its minute, so the picture moves once a minute), on the days the clocks
// change too, and each hour label stands under the points of its hour. Only samples inside
// the window are drawn; one stamped after the current time (a clock that was set wrong) waits,
// without passes of the refresh timer, and is drawn once its time has come.
//
// Each pass (showCurve, on refreshTimer and on resizes) merges the queued samples, moves
// the time window and fixes the value range, lays out the labels and computes the points;
// paintEvent only draws those points. The samples, bounded to the last day, are kept by
// ChartSamples.
//
// Times are held as milliseconds since the epoch, converted once when a sample arrives,
// and a pass works on what changed: the samples merged or dropped, and all points only
// when the window, the scale or the size moved.
class DateTimeValueCurvePanel : public QWidget
{
    Q_OBJECT

public:
    // Samples per series, and per queue of samples not merged yet.
    static constexpr int MaxSamples = ChartSamples::MaxSamples;
    // The most hour labels a window holds.
    static constexpr int MaxHourLabels = ChartTimeAxis::MaxMarks;
    // Stored samples merged into a series per pass while their reload runs; while more
    // wait, the next pass follows at once instead of after the refresh interval. Once the
    // reload has ended, a pass takes all of them.
    static constexpr int StoredPerPass = ChartSamples::StoredPerPass;

    explicit DateTimeValueCurvePanel(QWidget *parent = nullptr);
    ~DateTimeValueCurvePanel() override;

    // Queues a live sample; it reaches the series with the next pass. Samples without a
    // valid time or a finite value are refused.
    void appendValue(int key, const QDateTime &time, double value);
    void appendValue(int key, qint64 msecsSinceEpoch, double value);
    // Queues a stored sample in front of the ones queued before; callers hand stored
    // samples newest first. A key's stored samples are merged once it has a series, or
    // once the reload has ended.
    void prependValue(int key, const QDateTime &time, double value);
    void prependValue(int key, qint64 msecsSinceEpoch, double value);
    // Forgets every series and every queued sample; what is on screen stays until a pass
    // with data computes new points.
    void clear();
    // Forgets as clear() does and takes the curves off the screen at once: their unit is no
    // longer the one shown.
    void blank();
    // A reload from the store has ended: its samples are drawn now, whether or not a live
    // one came yet, instead of at the next refresh after the first live sample.
    void reloadFinished();

    QList<int> seriesKeys() const { return samples.series().keys(); }
    QList<QDateTime> timesOf(int key) const;
    QList<double> valuesOf(int key) const { return samples.series().value(key).values; }
    // The points of the last pass in sample order, (0, 0) marking a break.
    QList<QPoint> pointsOf(int key) const;
    int queuedStored(int key) const { return samples.queuedStored(key); }
    int queuedLive(int key) const { return samples.queuedLive(key); }
    QDateTime windowStartTime() const { return QDateTime::fromMSecsSinceEpoch(axis.start()); }
    QDateTime windowEndTime() const { return QDateTime::fromMSecsSinceEpoch(axis.end()); }
    QStringList valueLabelTexts() const;
    // The texts of the window's hour labels, oldest hour first, shown or left out for room.
    QStringList hourLabelTexts() const;
    // Left edge of the plot: right of the value labels and their ticks.
    int plotLeft() const;
    // Right edge of the plot, where the current time is drawn.
    int plotRight() const;

    // Pen colour of each series, set by the curve panel; a key without one is not drawn
    // in a colour of its own.
    QMap<int, QColor> colors;
    // Runs the passes; the curve panel sets its interval and starts it. The interval also
    // decides where a series breaks: a gap longer than two intervals is not joined. A pass
    // that finds nothing new stops it; the next sample queued starts it again, on the beat
    // of its earlier passes.
    QTimer *const refreshTimer;

public slots:
    void showCurve();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    using Series = ChartSamples::Series;
    // What the pixel of a sample depends on besides the sample.
    struct Scale
    {
        qint64 startSecs = 0;
        qint64 windowSecs = 0;
        qint64 lowValue = 0;
        qint64 highValue = 0;
        int spanY = 0;
        int topY = 0;
        int baseLine = 0;
        int x0 = 0;
        int rightX = 0;
        bool operator==(const Scale &o) const;
    };

    // The window ending at the current time `nowMsecs`; true when it moved.
    bool setTimeWindow(qint64 nowMsecs);
    void setValueRange(int low, int high);
    void layoutLabels();
    // True when what a repaint would draw changed; *changed is then the part of the chart
    // that differs from the last picture.
    bool computePoints(QRect *changed);
    // Stops the refresh timer until a sample is queued; wake() brings it back. A resting
    // chart with samples still moves its window when the minute turns, and takes a sample
    // stamped ahead when its time comes.
    void rest();
    void scheduleWindowMove();
    void wake();
    void drawGrid(QPainter &painter);
    void drawCurves(QPainter &painter, const QRect &exposed);
    template<typename Visit>
    void walkPoints(const Series &s, Visit visit) const;
    QPoint pixelOf(const Scale &scale, qint64 msecs, double value) const;
    static int verticalCentre(const QLabel *label);
    static int rightEdge(const QLabel *label);

    Ui::DateTimeValueCurvePanel *ui;
    // Runs the next pass at once while stored samples still wait.
    QTimer *const backlogTimer;
    // Resumes the refresh timer after a rest at the time its next pass was due.
    QTimer *const resumeTimer;
    // Moves the window of a resting chart when the minute turns, or takes a sample that
    // waited for its time.
    QTimer *const windowTimer;
    bool resting = false;
    qint64 restTick = 0;
    QList<QLabel *> valueLabels;
    QList<QLabel *> hourLabels;
    int tickLength = 5;
    ChartTimeAxis axis;
    ChartSamples samples;
    // The series of the last pass until a pass computes new points: what clear() drops
    // stays on screen.
    QMap<int, Series> shown;
    bool showingCleared = false;
    Scale lastScale;
    int rangeLow = 0;
    int rangeHigh = 1000;
    bool layoutStale = true;
    // What passes by the timer changed in the picture; drawn once no slice of stored samples
    // waits.
    QRect repaintArea;
    bool idle = true;
};
