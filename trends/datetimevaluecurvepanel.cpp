#include "datetimevaluecurvepanel.h"
#include "storeclock.h"
#include "ui_datetimevaluecurvepanel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// Values beyond this cannot be labelled as ints; a device never reports them.
constexpr double ValueLimit = 1e9;

const QPoint Break(0, 0);

} // namespace

DateTimeValueCurvePanel::DateTimeValueCurvePanel(QWidget *parent)
    : QWidget(parent)
    , refreshTimer(new QTimer(this))
    , ui(new Ui::DateTimeValueCurvePanel)
    , backlogTimer(new QTimer(this))
    , resumeTimer(new QTimer(this))
    , windowTimer(new QTimer(this))
{
    ui->setupUi(this);
    // The white background comes from the style sheet, which a subclass of QWidget only
    // paints when asked to.
    setAttribute(Qt::WA_StyledBackground, true);
    tickLength = 5;
    idle = true;
    valueLabels = {ui->lblY0, ui->lblY1, ui->lblY2, ui->lblY3, ui->lblY4, ui->lblY5};
    for (QLabel *label : findChildren<QLabel *>()) {
        if (!label->objectName().startsWith(QLatin1String("lblY"))) {
            hourLabels.append(label);
        }
    }
    // The form has a label for each hour of an ordinary day; where the clocks go back by
    // less than an hour a window holds one more.
    while (!hourLabels.isEmpty() && hourLabels.size() < MaxHourLabels) {
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("hourLabel%1").arg(hourLabels.size()));
        label->setFont(hourLabels.last()->font());
        label->hide();
        hourLabels.append(label);
    }
    setTimeWindow(StoreClock::nowMSecs());
    setValueRange(0, 1000);
    connect(refreshTimer, &QTimer::timeout, this, &DateTimeValueCurvePanel::showCurve);
    // A reloaded day is merged a slice per pass; waiting a refresh interval between slices
    // left it filling in for more than a minute.
    backlogTimer->setSingleShot(true);
    backlogTimer->setInterval(0);
    connect(backlogTimer, &QTimer::timeout, this, &DateTimeValueCurvePanel::showCurve);
    // A chart with nothing coming (the port closed, no unit shown) rests its timer; the next
    // sample brings it back on the beat it kept before.
    resumeTimer->setSingleShot(true);
    connect(resumeTimer, &QTimer::timeout, this, [this]() {
        refreshTimer->start();
        showCurve();
    });
    windowTimer->setSingleShot(true);
    connect(windowTimer, &QTimer::timeout, this, &DateTimeValueCurvePanel::showCurve);
}

DateTimeValueCurvePanel::~DateTimeValueCurvePanel()
{
    delete ui;
}

void DateTimeValueCurvePanel::appendValue(int key, const QDateTime &time, double value)
{
    if (!time.isValid()) {
        return;
    }
    appendValue(key, time.toMSecsSinceEpoch(), value);
}

void DateTimeValueCurvePanel::appendValue(int key, qint64 msecsSinceEpoch, double value)
{
    if (!std::isfinite(value)) {
        return;
    }
    samples.queueLive(key, msecsSinceEpoch, value);
    wake();
}

void DateTimeValueCurvePanel::prependValue(int key, const QDateTime &time, double value)
{
    if (!time.isValid()) {
        return;
    }
    prependValue(key, time.toMSecsSinceEpoch(), value);
}

void DateTimeValueCurvePanel::prependValue(int key, qint64 msecsSinceEpoch, double value)
{
    if (!std::isfinite(value)) {
        return;
    }
    samples.queueStored(key, msecsSinceEpoch, value);
    wake();
}

void DateTimeValueCurvePanel::wake()
{
    if (!resting) {
        return;
    }
    resting = false;
    windowTimer->stop();
    // Started anew by its owner meanwhile: it paces the passes already.
    if (refreshTimer->isActive() || resumeTimer->isActive()) {
        return;
    }
    const qint64 interval = refreshTimer->interval();
    const qint64 sinceRest = StoreClock::monotonicMs() - restTick;
    resumeTimer->start(interval > 0 ? int(interval - sinceRest % interval) : 0);
}

void DateTimeValueCurvePanel::clear()
{
    if (!showingCleared) {
        shown = samples.takeSeries();
        showingCleared = true;
    }
    samples.clear();
}

void DateTimeValueCurvePanel::blank()
{
    clear();
    shown.clear();
    update();
}

void DateTimeValueCurvePanel::reloadFinished()
{
    samples.storedDayComplete();
    backlogTimer->start();
}

QList<QDateTime> DateTimeValueCurvePanel::timesOf(int key) const
{
    QList<QDateTime> times;
    for (const qint64 msecs : samples.series().value(key).times) {
        times.append(QDateTime::fromMSecsSinceEpoch(msecs));
    }
    return times;
}

QList<QPoint> DateTimeValueCurvePanel::pointsOf(int key) const
{
    QList<QPoint> line;
    const QMap<int, Series> &source = showingCleared ? shown : samples.series();
    const auto found = source.constFind(key);
    if (found != source.cend()) {
        walkPoints(found.value(), [&line](const QPoint &point) { line.append(point); });
    }
    return line;
}

QStringList DateTimeValueCurvePanel::valueLabelTexts() const
{
    QStringList texts;
    for (const QLabel *label : valueLabels) {
        texts.append(label->text());
    }
    return texts;
}

QStringList DateTimeValueCurvePanel::hourLabelTexts() const
{
    QStringList texts;
    for (int i = 0; i < axis.marks().size() && i < hourLabels.size(); ++i) {
        texts.append(hourLabels.at(i)->text());
    }
    return texts;
}

int DateTimeValueCurvePanel::plotLeft() const
{
    return rightEdge(ui->lblY0) + 3 + tickLength;
}

int DateTimeValueCurvePanel::plotRight() const
{
    // Where the grid lines end.
    return width() - 10;
}

int DateTimeValueCurvePanel::verticalCentre(const QLabel *label)
{
    const int top = label->y();
    const int bottom = top + label->height() - 1;
    return (top + bottom) / 2;
}

int DateTimeValueCurvePanel::rightEdge(const QLabel *label)
{
    return label->x() + label->width() - 1;
}

void DateTimeValueCurvePanel::showCurve()
{
    if (!idle) {
        return;
    }
    idle = false;
    const bool byRefresh = sender() == refreshTimer || sender() == resumeTimer;
    const bool byTimer = byRefresh || sender() == backlogTimer || sender() == windowTimer;
    // The window ends at the clock as it reads: a sample is drawn once its time is at or
    // before it, whatever the clock did before.
    const qint64 wall = StoreClock::nowMSecs();
    if (setTimeWindow(wall)) {
        layoutStale = true;
    }
    const qint64 keptFrom = axis.keptFrom(wall, StoreClock::monotonicMs());

    int taken = samples.mergeLive(wall);
    if (samples.isEmpty()) {
        if (layoutStale) {
            layoutLabels();
        }
        if (byRefresh) {
            rest();
        } else if (resting) {
            scheduleWindowMove();
        }
        idle = true;
        return;
    }

    // Timers, results and the panel's feeding keep running during a pass.
    QPointer<DateTimeValueCurvePanel> alive(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!alive) {
        return;
    }

    int storedTaken = 0;
    const bool backlog = samples.mergeStored(&storedTaken);
    taken += storedTaken;
    const bool dropped = samples.dropOld(keptFrom);

    qint64 earliest = 0;
    double lowest = 0.0;
    double highest = 0.0;
    const bool any = samples.extent(&earliest, &lowest, &highest);
    // A clear during the event processing leaves nothing to measure: the labels stay.
    if (any) {
        const int low = int(std::floor(qBound(-ValueLimit, lowest, ValueLimit)));
        const int high = int(std::ceil(qBound(-ValueLimit, highest, ValueLimit)));
        if (low != rangeLow || high != rangeHigh) {
            setValueRange(low, high);
            layoutStale = true;
        }
        if (layoutStale) {
            layoutLabels();
        }
    }
    // Most passes find nothing new, and every pass does with the port closed: three charts
    // of a day's samples drawn again unchanged would cost the window for nothing.
    const bool replacing = showingCleared;
    QRect changed;
    const bool moved = computePoints(&changed);
    if (byTimer && (replacing || dropped)) {
        repaintArea = rect();
    } else if (byTimer && moved) {
        repaintArea |= changed;
    }
    // Slices still to come would be drawn over at once: the picture waits for the last.
    if (backlog) {
        backlogTimer->start();
    } else if (!repaintArea.isEmpty()) {
        // A live sample adds a short stroke at the right end; the day before it stays as it
        // was, and drawing it again every few seconds was most of the window's work.
        update(repaintArea);
        repaintArea = QRect();
    }
    // Nothing came since the last pass and nothing waits: the next pass would find the same.
    if (byRefresh && taken == 0 && !dropped && !backlog && !replacing) {
        rest();
    } else if (resting) {
        scheduleWindowMove();
    }
    idle = true;
}

void DateTimeValueCurvePanel::rest()
{
    // Samples that came during the pass's event processing are taken by the next one. One
    // stamped ahead is not waited for by passes every few seconds: the clock may be hours
    // wrong.
    if (samples.anyDueLive(StoreClock::nowMSecs())) {
        return;
    }
    refreshTimer->stop();
    resting = true;
    restTick = StoreClock::monotonicMs();
    scheduleWindowMove();
}

void DateTimeValueCurvePanel::scheduleWindowMove()
{
    const qint64 now = StoreClock::nowMSecs();
    const qint64 due = samples.nextDue(now);
    if (samples.isEmpty() && due < 0) {
        windowTimer->stop();
        return;
    }
    // The window's end is the current minute's: it moves when the minute turns. A sample
    // that waits is taken when its time comes, if that is sooner.
    qint64 wait = samples.isEmpty() ? ChartTimeAxis::MinuteMs : ChartTimeAxis::untilNextMove(now);
    if (due >= 0) {
        wait = qMin(wait, due - now);
    }
    windowTimer->start(int(qBound<qint64>(1000, wait, ChartTimeAxis::MinuteMs)));
}

bool DateTimeValueCurvePanel::setTimeWindow(qint64 nowMsecs)
{
    if (!axis.moveTo(nowMsecs)) {
        return false;
    }
    const QList<qint64> &marks = axis.marks();
    for (int i = 0; i < hourLabels.size(); ++i) {
        QLabel *label = hourLabels.at(i);
        if (i < marks.size()) {
            label->setText(ChartTimeAxis::hourText(marks.at(i)));
            label->adjustSize();
        } else {
            label->clear();
            label->hide();
        }
    }
    return true;
}

void DateTimeValueCurvePanel::setValueRange(int low, int high)
{
    const int divisions = valueLabels.size() - 1;
    // A flat line at 0 spans nothing: a step of 0 would label every grid line "0". A step
    // of one keeps the labels apart and the line on the bottom one.
    const qint64 step = qMax<qint64>(1, qint64(std::ceil(double(qint64(high) - low) / divisions)));
    for (int i = 0; i < valueLabels.size(); ++i) {
        QLabel *label = valueLabels.at(i);
        label->setText(QString::number(qint64(low) + i * step));
        label->adjustSize();
    }
    rangeLow = low;
    rangeHigh = high;
}

void DateTimeValueCurvePanel::layoutLabels()
{
    int maxW = 0;
    for (const QLabel *label : qAsConst(valueLabels)) {
        maxW = qMax(maxW, label->width());
    }
    const int rowY = height() - 3 - hourLabels.first()->height();
    const int baseY = rowY - ui->lblY0->height();
    const int stepY = baseY / 5;
    for (int i = 0; i < valueLabels.size(); ++i) {
        QLabel *label = valueLabels.at(i);
        label->move(maxW + 2 - label->width(), baseY - i * stepY);
    }
    const int x0 = plotLeft();
    const int rightX = plotRight();
    const QList<qint64> &marks = axis.marks();
    const qint64 start = axis.start();
    const qint64 span = axis.end() - start;
    // A narrow chart labels every second, third... hour, so the labels keep a gap between
    // them.
    int widest = 0;
    for (int i = 0; i < marks.size(); ++i) {
        widest = qMax(widest, hourLabels.at(i)->width());
    }
    const int gap = hourLabels.first()->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const double stepX = span > 0 ? double(rightX - x0) * ChartTimeAxis::HourMs / span : 0.0;
    int every = 1;
    for (const int candidate : {1, 2, 3, 4, 6, 8, 12}) {
        every = candidate;
        if (stepX * candidate >= widest + gap) {
            break;
        }
    }
    // Each label stands centred under the points of its hour.
    int lastRight = std::numeric_limits<int>::min();
    for (int i = 0; i < marks.size(); ++i) {
        QLabel *label = hourLabels.at(i);
        const int x = span > 0 ? int(x0 + (marks.at(i) - start) * (rightX - x0) / span) : x0;
        label->move(x - label->width() / 2, rowY);
        const int hour = QDateTime::fromMSecsSinceEpoch(marks.at(i)).time().hour();
        // The hour the clocks go back comes twice; its second label would touch the first.
        const bool shown = hour % every == 0 && label->x() >= lastRight + gap;
        label->setVisible(shown);
        if (shown) {
            lastRight = label->x() + label->width();
        }
    }
    layoutStale = false;
}

bool DateTimeValueCurvePanel::Scale::operator==(const Scale &o) const
{
    return startSecs == o.startSecs && windowSecs == o.windowSecs && lowValue == o.lowValue &&
           highValue == o.highValue && spanY == o.spanY && topY == o.topY &&
           baseLine == o.baseLine && x0 == o.x0 && rightX == o.rightX;
}

QPoint DateTimeValueCurvePanel::pixelOf(const Scale &scale, qint64 msecs, double value) const
{
    const qint64 secs = msecs / 1000;
    // Outside the window nothing is drawn: not the past day's edge, not a time to come.
    if (secs < scale.startSecs || secs > scale.startSecs + scale.windowSecs) {
        return Break;
    }
    const int x =
        int(scale.x0 + ((secs - scale.startSecs) * (scale.rightX - scale.x0)) / scale.windowSecs);
    // With all values 0 the scale has no extent; the samples lie on the bottom line.
    const int y = scale.highValue == scale.lowValue
                      ? scale.baseLine
                      : int((double(scale.highValue) - value) * scale.spanY /
                                double(scale.highValue - scale.lowValue) +
                            scale.topY);
    return QPoint(x, y);
}

bool DateTimeValueCurvePanel::computePoints(QRect *changed)
{
    *changed = QRect();
    showingCleared = false;
    shown.clear();
    const QLabel *bottom = valueLabels.first();
    const QLabel *top = valueLabels.last();
    Scale scale;
    scale.lowValue = bottom->text().toLongLong();
    scale.highValue = top->text().toLongLong();
    scale.spanY = bottom->y() - top->y();
    scale.topY = verticalCentre(top);
    scale.baseLine = verticalCentre(bottom);
    scale.x0 = plotLeft();
    scale.rightX = plotRight();
    scale.startSecs = axis.start() / 1000;
    scale.windowSecs = axis.end() / 1000 - scale.startSecs;
    if (scale.windowSecs <= 0) {
        return false;
    }
    // Only samples merged since the last pass need their pixel, unless the window, the
    // scale or the size moved.
    const bool everything = !(scale == lastScale);
    lastScale = scale;
    bool computed = everything;
    if (everything) {
        *changed = rect();
    }

    QMap<int, Series> &series = samples.series();
    for (auto key = series.begin(); key != series.end(); ++key) {
        Series &s = key.value();
        const int n = s.times.size();
        computed = computed || s.allNew || s.newFront > 0 || s.newBack > 0;
        if (everything || s.allNew || s.newFront + s.newBack >= n) {
            for (int i = 0; i < n; ++i) {
                s.pixels[i] = pixelOf(scale, s.times.at(i), s.values.at(i));
            }
            if (n > 0) {
                *changed = rect();
            }
        } else {
            for (int i = 0; i < s.newFront; ++i) {
                s.pixels[i] = pixelOf(scale, s.times.at(i), s.values.at(i));
            }
            if (s.newFront > 0) {
                *changed = rect();
            }
            for (int i = n - s.newBack; i < n; ++i) {
                s.pixels[i] = pixelOf(scale, s.times.at(i), s.values.at(i));
            }
            // New samples at the end: their strokes and the one joining them to the sample
            // before, with room for the pen. A sample outside the window draws nothing.
            for (int i = qMax(0, n - s.newBack - 1); s.newBack > 0 && i < n; ++i) {
                if (s.pixels.at(i) != Break) {
                    *changed |= QRect(s.pixels.at(i), QSize(1, 1)).adjusted(-2, -2, 2, 2);
                }
            }
        }
        s.newFront = 0;
        s.newBack = 0;
        s.allNew = false;
    }
    return computed;
}

template<typename Visit>
void DateTimeValueCurvePanel::walkPoints(const Series &s, Visit visit) const
{
    // Live samples are taken no sooner than one interval apart and stored ones carry the
    // time of their save, so neighbours are often a little more than an interval apart;
    // only a gap of more than two intervals means a sample is missing.
    const qint64 breakSecs = 2 * (refreshTimer->interval() / 1000);
    const int n = s.times.size();
    for (int i = 0; i < n; ++i) {
        const QPoint &point = s.pixels.at(i);
        if (point != Break) {
            visit(point);
        }
        if (i + 1 < n && s.times.at(i + 1) / 1000 - s.times.at(i) / 1000 > breakSecs) {
            visit(Break);
        }
    }
}

void DateTimeValueCurvePanel::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.save();
        drawGrid(painter);
        drawCurves(painter, event->rect());
        painter.restore();
    }
    QWidget::paintEvent(event);
}

void DateTimeValueCurvePanel::drawGrid(QPainter &painter)
{
    const QPen tick(QBrush(QColor(121, 167, 223)), 1, Qt::SolidLine);
    const QPen grid(QBrush(QColor(240, 240, 240)), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    for (const QLabel *label : qAsConst(valueLabels)) {
        const int cy = verticalCentre(label);
        const int tickStart = rightEdge(label) + 3;
        painter.setPen(tick);
        painter.drawLine(tickStart, cy, tickStart + tickLength, cy);
        painter.setPen(grid);
        painter.drawLine(tickStart + tickLength, cy, width() - 10, cy);
    }
}

void DateTimeValueCurvePanel::drawCurves(QPainter &painter, const QRect &exposed)
{
    // Strokes outside what is repainted would be clipped away, one by one.
    const int left = exposed.left() - 2;
    const int right = exposed.right() + 2;
    const QMap<int, Series> &source = showingCleared ? shown : samples.series();
    QVector<QLine> lines;
    for (auto key = source.cbegin(); key != source.cend(); ++key) {
        const auto color = colors.constFind(key.key());
        if (color != colors.cend()) {
            painter.setPen(QPen(QBrush(color.value()), 1, Qt::SolidLine));
        }
        lines.clear();
        bool started = false;
        QPoint from;
        walkPoints(key.value(), [&](const QPoint &to) {
            if (started && from != Break && to != Break && to.x() <= from.x() + 2 &&
                qMax(from.x(), to.x()) >= left && qMin(from.x(), to.x()) <= right) {
                lines.append(QLine(from, to));
            }
            from = to;
            started = true;
        });
        painter.drawLines(lines);
    }
}

void DateTimeValueCurvePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLabels();
    showCurve();
}
