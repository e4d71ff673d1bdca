#include "datetimevaluecurvepanel.h"
#include "ui_datetimevaluecurvepanel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

// Values beyond this cannot be labelled as ints; a device never reports them.
constexpr double ValueLimit = 1e9;

// Samples older than this before the full hour of the newest one leave the chart, so the
// newest sample always falls inside the 24-hour window.
constexpr qint64 KeptSeconds = 23 * 3600;

const QPoint Break(0, 0);

} // namespace

DateTimeValueCurvePanel::DateTimeValueCurvePanel(QWidget *parent)
    : QWidget(parent)
    , refreshTimer(new QTimer(this))
    , ui(new Ui::DateTimeValueCurvePanel)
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
    setTimeWindow(QDateTime::currentDateTime());
    setValueRange(0, 1000);
    connect(refreshTimer, &QTimer::timeout, this, &DateTimeValueCurvePanel::showCurve);
}

DateTimeValueCurvePanel::~DateTimeValueCurvePanel()
{
    delete ui;
}

void DateTimeValueCurvePanel::appendValue(int key, const QDateTime &time, double value)
{
    if (!time.isValid() || !std::isfinite(value)) {
        return;
    }
    QList<QDateTime> &times = pendingTimes[key];
    QList<double> &values = pendingValues[key];
    times.append(time);
    values.append(value);
    // Without a running timer nothing merges them; keep only the newest.
    if (times.size() > MaxSamples) {
        times.removeFirst();
        values.removeFirst();
    }
}

void DateTimeValueCurvePanel::prependValue(int key, const QDateTime &time, double value)
{
    if (!time.isValid() || !std::isfinite(value)) {
        return;
    }
    QList<QDateTime> &times = pendingStoredTimes[key];
    QList<double> &values = pendingStoredValues[key];
    // Stored samples come newest first: what arrives beyond the limit is the oldest.
    if (times.size() >= MaxSamples) {
        return;
    }
    times.prepend(time);
    values.prepend(value);
}

void DateTimeValueCurvePanel::clear()
{
    seriesValues.clear();
    seriesTimes.clear();
    pendingValues.clear();
    pendingTimes.clear();
    pendingStoredValues.clear();
    pendingStoredTimes.clear();
}

void DateTimeValueCurvePanel::reloadFinished() {}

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
    for (const QLabel *label : hourLabels) {
        texts.append(label->text());
    }
    return texts;
}

int DateTimeValueCurvePanel::plotLeft() const
{
    return rightEdge(ui->lblY0) + 3 + tickLength;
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
    const bool byTimer = sender() == refreshTimer;

    for (auto key = pendingTimes.begin(); key != pendingTimes.end(); ++key) {
        QList<QDateTime> &times = seriesTimes[key.key()];
        QList<double> &values = seriesValues[key.key()];
        times.append(key.value());
        values.append(pendingValues[key.key()]);
        key.value().clear();
        pendingValues[key.key()].clear();
    }
    if (seriesTimes.isEmpty()) {
        idle = true;
        return;
    }

    // Timers, results and the panel's feeding keep running during a pass.
    QPointer<DateTimeValueCurvePanel> alive(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!alive) {
        return;
    }

    for (auto key = seriesTimes.begin(); key != seriesTimes.end(); ++key) {
        QList<QDateTime> &storedTimes = pendingStoredTimes[key.key()];
        QList<double> &storedValues = pendingStoredValues[key.key()];
        QList<QDateTime> &times = key.value();
        QList<double> &values = seriesValues[key.key()];
        for (int n = 0; n < StoredPerPass && !storedTimes.isEmpty(); ++n) {
            times.prepend(storedTimes.takeLast());
            values.prepend(storedValues.takeLast());
        }
    }
    dropOldSamples();

    QDateTime earliest;
    double lowest = 0.0;
    double highest = 0.0;
    for (auto key = seriesTimes.cbegin(); key != seriesTimes.cend(); ++key) {
        for (const QDateTime &time : key.value()) {
            if (!earliest.isValid() || time < earliest) {
                earliest = time;
            }
        }
        for (const double value : seriesValues.value(key.key())) {
            lowest = qMin(lowest, value);
            highest = qMax(highest, value);
        }
    }
    // A clear during the event processing leaves nothing to measure: the labels stay.
    if (earliest.isValid()) {
        setTimeWindow(earliest);
        setValueRange(int(std::floor(qBound(-ValueLimit, lowest, ValueLimit))),
                      int(std::ceil(qBound(-ValueLimit, highest, ValueLimit))));
        layoutLabels();
    }
    computePoints();
    if (byTimer) {
        update();
    }
    idle = true;
}

void DateTimeValueCurvePanel::dropOldSamples()
{
    QDateTime newest;
    for (auto key = seriesTimes.cbegin(); key != seriesTimes.cend(); ++key) {
        for (const QDateTime &time : key.value()) {
            if (!newest.isValid() || time > newest) {
                newest = time;
            }
        }
    }
    if (!newest.isValid()) {
        return;
    }
    const QDateTime hour(newest.date(), QTime(newest.time().hour(), 0));
    const QDateTime cutoff = hour.addSecs(-KeptSeconds);
    for (auto key = seriesTimes.begin(); key != seriesTimes.end(); ++key) {
        QList<QDateTime> &times = key.value();
        QList<double> &values = seriesValues[key.key()];
        QList<QDateTime> keptTimes;
        QList<double> keptValues;
        bool dropped = false;
        for (int i = 0; i < times.size(); ++i) {
            if (times.at(i) < cutoff) {
                dropped = true;
                continue;
            }
            keptTimes.append(times.at(i));
            keptValues.append(values.at(i));
        }
        if (dropped) {
            times = keptTimes;
            values = keptValues;
        }
        const int excess = times.size() - MaxSamples;
        if (excess > 0) {
            times.erase(times.begin(), times.begin() + excess);
            values.erase(values.begin(), values.begin() + excess);
        }
    }
}

void DateTimeValueCurvePanel::setTimeWindow(const QDateTime &earliest)
{
    const QDateTime start(earliest.date(), QTime(earliest.time().hour(), 0));
    for (int i = 0; i < hourLabels.size(); ++i) {
        QLabel *label = hourLabels.at(i);
        label->setText(QStringLiteral("%1").arg(start.addSecs(i * 3600).time().hour(), 2, 10,
                                                QLatin1Char('0')));
        label->adjustSize();
    }
    windowStart = start;
    windowEnd = start.addDays(1);
}

void DateTimeValueCurvePanel::setValueRange(int low, int high)
{
    const int divisions = valueLabels.size() - 1;
    const qint64 step = qint64(std::ceil(double(qint64(high) - low) / divisions));
    for (int i = 0; i < valueLabels.size(); ++i) {
        QLabel *label = valueLabels.at(i);
        label->setText(QString::number(qint64(low) + i * step));
        label->adjustSize();
    }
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
    const int stepX = (width() - x0 - 5) / 24;
    // A narrow chart labels every second, third... hour, so the labels keep a gap between
    // them; the hidden ones keep their places, which the curves are drawn against.
    int widest = 0;
    for (const QLabel *label : qAsConst(hourLabels)) {
        widest = qMax(widest, label->width());
    }
    const int gap = hourLabels.first()->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    int every = 1;
    for (const int candidate : {1, 2, 3, 4, 6, 8, 12}) {
        every = candidate;
        if (stepX * candidate >= widest + gap) {
            break;
        }
    }
    for (int i = 0; i < hourLabels.size(); ++i) {
        QLabel *label = hourLabels.at(i);
        label->move(x0 + i * stepX - label->width() / 2, rowY);
        label->setVisible(i % every == 0);
    }
}

void DateTimeValueCurvePanel::computePoints()
{
    points.clear();
    const QLabel *bottom = valueLabels.first();
    const QLabel *top = valueLabels.last();
    const qint64 lowValue = bottom->text().toLongLong();
    const qint64 highValue = top->text().toLongLong();
    const int spanY = bottom->y() - top->y();
    const int topY = verticalCentre(top);
    const int baseLine = verticalCentre(bottom);
    const int x0 = plotLeft();
    const int rightX = rightEdge(hourLabels.last());
    const qint64 startSecs = windowStart.toSecsSinceEpoch();
    const qint64 windowSecs = windowEnd.toSecsSinceEpoch() - startSecs;
    if (windowSecs <= 0) {
        return;
    }
    // Live samples are taken no sooner than one interval apart and stored ones carry the
    // time of their save, so neighbours are often a little more than an interval apart;
    // only a gap of more than two intervals means a sample is missing.
    const qint64 breakSecs = 2 * (refreshTimer->interval() / 1000);

    for (auto key = seriesTimes.cbegin(); key != seriesTimes.cend(); ++key) {
        const QList<QDateTime> &times = key.value();
        const QList<double> values = seriesValues.value(key.key());
        if (values.size() != times.size()) {
            continue;
        }
        QList<QPoint> &line = points[key.key()];
        for (int i = 0; i < times.size(); ++i) {
            const qint64 secs = times.at(i).toSecsSinceEpoch();
            const int x = int(x0 + ((secs - startSecs) * (rightX - x0)) / windowSecs);
            // With all values 0 the scale has no extent; the samples lie on the bottom line.
            const int y = highValue == lowValue ? baseLine
                                                : int((double(highValue) - values.at(i)) * spanY /
                                                          double(highValue - lowValue) +
                                                      topY);
            const QPoint point(x, y);
            if (point != Break) {
                line.append(point);
            }
            if (i + 1 < times.size() && times.at(i + 1).toSecsSinceEpoch() - secs > breakSecs) {
                line.append(Break);
            }
        }
    }
}

void DateTimeValueCurvePanel::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.save();
        drawGrid(painter);
        drawCurves(painter);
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

void DateTimeValueCurvePanel::drawCurves(QPainter &painter)
{
    for (auto key = points.cbegin(); key != points.cend(); ++key) {
        const auto color = colors.constFind(key.key());
        if (color != colors.cend()) {
            painter.setPen(QPen(QBrush(color.value()), 1, Qt::SolidLine));
        }
        const QList<QPoint> &line = key.value();
        for (int i = 1; i < line.size(); ++i) {
            const QPoint &from = line.at(i - 1);
            const QPoint &to = line.at(i);
            if (from != Break && to != Break && to.x() <= from.x() + 2) {
                painter.drawLine(from, to);
            }
        }
    }
}

void DateTimeValueCurvePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLabels();
    showCurve();
}
