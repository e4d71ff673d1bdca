/*
 * The eight-day bar chart: a grey 3-D track for each day and a green column for each known value,
 * drawn against a grid of round steps, with dates below and scale labels at the left. setBarValues
 * stores the values and recomputes the scale; paintEvent draws each column from barGeometry, which
 * depends on the label positions that resizeEvent sets. A single-shot timer looks at the date just
 * after midnight and at least once a minute. resignLabelDay then relabels the dates, shifts or
 * drops the bars and emits daysMoved, while refusal codes are shown as text above the grid.
 */
#include "statisticsbarpanel.h"

#include "screen.h"
#include "ui_statisticsbarpanel.h"

#include <QDate>
#include <QPainter>
#include <QPolygon>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Seven past days plus today; updateScale, painting and the midnight shift act only on a list of
// exactly this many values.
constexpr int BarCount = 8;

// Geometry is relative to the parent, so for the chart's own labels this is a point in the chart's
// coordinates.
int centreX(const QWidget *widget)
{
    const QRect r = widget->geometry();
    return r.left() + r.width() / 2;
}

int centreY(const QWidget *widget)
{
    const QRect r = widget->geometry();
    return r.top() + r.height() / 2;
}

// Five intervals between the six scale labels lblY1..lblY6.
constexpr int ScaleSteps = 5;

// The smallest step of 1, 2, 2.5 or 5 times a power of ten that is at least `wanted`.
double niceStep(double wanted)
{
    // Zero, negative, NaN or infinite requests fall back to a step of 1; NaN fails the "> 0" test.
    if (!(wanted > 0) || !std::isfinite(wanted)) {
        return 1;
    }
    // E.g. wanted 3.4 gives power 1 and picks 5; wanted 0.034 gives power 0.01 and picks 0.05. The
    // 1e-9 slack lets a computed 1.9999999 still take 2.
    const double power = std::pow(10.0, std::floor(std::log10(wanted)));
    for (const double mantissa : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (mantissa * power >= wanted * (1 - 1e-9)) {
            return mantissa * power;
        }
    }
    return 10 * power;
}

// The digits after the point that every multiple of the step needs.
int stepDecimals(double step)
{
    // Counts the powers of ten needed until the step is whole: 2.5 gives 1, 0.05 gives 2, 10 gives
    // 0; capped at 12.
    int decimals = 0;
    while (decimals < 12 && std::fabs(step * std::pow(10.0, decimals) -
                                      std::round(step * std::pow(10.0, decimals))) > 1e-6) {
        ++decimals;
    }
    return decimals;
}

// A grid value as its label: the value itself, with no more digits than the step needs.
QString scaleText(double value, int decimals)
{
    if (std::fabs(value) < 1e-12) {
        value = 0; // no "-0"
    }
    return QString::number(value, 'f', decimals);
}

} // namespace

StatisticsBarPanel::StatisticsBarPanel(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::StatisticsBarPanel)
{
    ui->setupUi(this);
    // Local time by default; setClock replaces it.
    m_clock = [] { return QDateTime::currentDateTime(); };

    // Hidden until translate finds a nonzero refusal code.
    m_refused = new QLabel(this);
    m_refused->setObjectName(QStringLiteral("lblRefused"));
    m_refused->setAlignment(Qt::AlignCenter);
    m_refused->setWordWrap(true);
    m_refused->setTextFormat(Qt::PlainText);
    m_refused->setStyleSheet(QStringLiteral("color: rgb(192, 96, 0);"));
    m_refused->hide();

    m_dayTimer = new QTimer(this);
    m_dayTimer->setSingleShot(true);
    connect(m_dayTimer, &QTimer::timeout, this, &StatisticsBarPanel::resignLabelDay);
    // Sets the date labels and starts the day timer; when lblX8 holds no date in the expected
    // format, nothing is shifted.
    resignLabelDay();
}

void StatisticsBarPanel::awaitNextDay()
{
    // The timer's clock stops while the machine sleeps and does not follow a clock set by
    // hand: a look at the date once a minute as well keeps the dates right after either.
    constexpr qint64 LongestWaitMs = 60 * 1000;
    constexpr qint64 ShortestWaitMs = 200;
    // Past the turn of the date, never just before it.
    constexpr qint64 MarginMs = 50;
    const QDateTime now = m_clock();
    // Midnight is taken in the same time spec as now, keeping a fixed UTC offset as it is.
    const QDateTime midnight =
        now.timeSpec() == Qt::OffsetFromUTC
            ? now.date().addDays(1).startOfDay(Qt::OffsetFromUTC, now.offsetFromUtc())
            : now.date().addDays(1).startOfDay(now.timeSpec());
    // E.g. at 23:59:30 the wait is 30000 + 50 = 30050 ms; at 10:00 it would be about 14 h and is
    // bounded to 60000; an invalid time also waits 60000.
    const qint64 wait =
        now.isValid() && midnight.isValid() ? now.msecsTo(midnight) + MarginMs : LongestWaitMs;
    m_dayTimer->start(int(qBound(ShortestWaitMs, wait, LongestWaitMs)));
}

StatisticsBarPanel::~StatisticsBarPanel()
{
    delete ui;
}

void StatisticsBarPanel::setClock(Clock clock)
{
    // A null clock falls back to local time; the timer is restarted so its wait follows the new
    // clock.
    m_clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); });
    awaitNextDay();
}

void StatisticsBarPanel::clearBars()
{
    // Refusal codes of 0 hide the message as well.
    m_barValues.clear();
    setRefusals(0, 0);
    update();
}

void StatisticsBarPanel::setBarValues(const QList<float> &values)
{
    m_barValues = values;
    updateScale();
    update();
}

QList<float> StatisticsBarPanel::barValues() const
{
    // A single unknown (NaN) value makes the whole result empty.
    for (int i = 0; i < m_barValues.size(); ++i) {
        if (!isKnown(i)) {
            return {};
        }
    }
    return m_barValues;
}

bool StatisticsBarPanel::isKnown(int i) const
{
    return i >= 0 && i < m_barValues.size() && !std::isnan(m_barValues.at(i));
}

void StatisticsBarPanel::setRefusals(int weekCode, int dayCode)
{
    m_weekRefusal = weekCode;
    m_dayRefusal = dayCode;
    translate();
}

void StatisticsBarPanel::translate()
{
    // An empty chart alone would read as no energy at all.
    QStringList said;
    // A code of 0 means that part was not refused.
    if (m_weekRefusal != 0) {
        said << tr("The unit refused the values of the last seven days (exception %1).")
                    .arg(m_weekRefusal);
    }
    if (m_dayRefusal != 0) {
        said << tr("The unit refused today's value (exception %1).").arg(m_dayRefusal);
    }
    m_refused->setText(said.join(QLatin1Char('\n')));
    m_refused->setVisible(!said.isEmpty());
}

void StatisticsBarPanel::updateScale()
{
    // With fewer or more than 8 values, the scale of the last complete series stays in m_low and
    // m_range.
    if (m_barValues.size() != BarCount) {
        return;
    }
    // Low and high start at 0, so the scale always includes zero; NaN bars do not count.
    double low = 0;
    double high = 0;
    for (const float value : qAsConst(m_barValues)) {
        if (std::isnan(value)) {
            continue;
        }
        low = std::min(low, double(value));
        high = std::max(high, double(value));
    }
    // Grid lines at round numbers, each labelled with its own value: a bar of 1.1 then
    // stands between the lines of 1 and 2, not under a line that says 1 but means 1.98.
    double step = niceStep((high - low) / ScaleSteps);
    double bottom = std::floor(low / step) * step;
    // Widens the step until five steps above the floored bottom reach high. E.g. low -1, high 9:
    // step 2, bottom -2, top 8 < 9; step 2.5, bottom -2.5, top 10, done. The isfinite test ends
    // the loop if the step overflows.
    while (bottom + ScaleSteps * step < high && std::isfinite(step)) {
        step = niceStep(step * 1.0001);
        bottom = std::floor(low / step) * step;
    }
    m_low = float(bottom);
    m_range = float(ScaleSteps * step);
    const int decimals = stepDecimals(step);
    // lblY1 is the lowest label, so label i reads bottom + i * step.
    const QList<QLabel *> labels = {ui->lblY1, ui->lblY2, ui->lblY3,
                                    ui->lblY4, ui->lblY5, ui->lblY6};
    for (int i = 0; i < labels.size(); ++i) {
        labels.at(i)->setText(scaleText(bottom + i * step, decimals));
    }
}

void StatisticsBarPanel::resignLabelDay()
{
    awaitNextDay();
    const QDate today = m_clock().date();
    const QString format = QStringLiteral("yyyy-MM-dd");
    // Already showing today: nothing to move.
    if (ui->lblX8->text() == today.toString(format)) {
        return;
    }
    const QDate shown = QDate::fromString(ui->lblX8->text(), format);
    const QList<QLabel *> labels = {ui->lblX1, ui->lblX2, ui->lblX3, ui->lblX4,
                                    ui->lblX5, ui->lblX6, ui->lblX7, ui->lblX8};
    for (int i = 0; i < labels.size(); ++i) {
        // lblX8 is today; lblX1 is seven days earlier.
        labels.at(i)->setText(today.addDays(i - (BarCount - 1)).toString(format));
    }
    // The labels held no earlier date, so there are no bars to place by date.
    if (!shown.isValid()) {
        return;
    }
    if (m_barValues.size() != BarCount) {
        // Part of a series read before the date moved on belongs to days that have moved
        // too: it is read again whole.
        m_barValues.clear();
        update();
        emit daysMoved();
        return;
    }
    // Each bar belongs to a date, not to a place: after midnight yesterday's values stand
    // one bar further left, and the new day has nothing yet. A clock set back leaves no
    // bar whose date is known.
    const qint64 days = shown.daysTo(today);
    QList<float> moved;
    for (int i = 0; i < BarCount; ++i) {
        const qint64 from = i + days;
        moved.append(days > 0 && from < BarCount ? m_barValues.at(int(from)) : 0.0f);
    }
    if (days > 0) {
        m_barValues = moved;
        updateScale();
    } else {
        m_barValues.clear();
    }
    update();
    emit daysMoved();
}

void StatisticsBarPanel::resizeEvent(QResizeEvent *event)
{
    Q_UNUSED(event)
    const int w = width();
    const int h = height();
    // The grid starts past the margin, the scale labels' width and a 20 px gap, and ends 19 px
    // beyond the right margin.
    m_plotRect = QRect(QPoint(m_horizontalMargin + ui->lblY1->width() + 20, m_verticalMargin),
                       QPoint(w - m_horizontalMargin + 19, h - 1 - m_verticalMargin));

    const QList<QLabel *> dates = {ui->lblX1, ui->lblX2, ui->lblX3, ui->lblX4,
                                   ui->lblX5, ui->lblX6, ui->lblX7, ui->lblX8};
    // The width left after the eight date labels is split into equal gaps, one placed before each
    // label.
    const int gap = (m_plotRect.width() - BarCount * ui->lblX1->width()) / BarCount;
    int x = m_plotRect.left();
    for (QLabel *label : dates) {
        x += gap;
        label->move(x, m_plotRect.bottom() + 5);
        x += label->width();
    }

    const QList<QLabel *> values = {ui->lblY1, ui->lblY2, ui->lblY3,
                                    ui->lblY4, ui->lblY5, ui->lblY6};
    // Six labels five steps apart, lblY1 at the bottom going up.
    const int step = m_plotRect.height() / 5;
    int y = m_plotRect.bottom() - ui->lblY1->height();
    for (QLabel *label : values) {
        label->move(m_horizontalMargin, y);
        y -= step;
    }
    ui->lblUnit->move(m_horizontalMargin, 0);
    // Above the grid, where no bar reaches.
    m_refused->setGeometry(m_plotRect.left(), 0, m_plotRect.width(), m_verticalMargin);
}

StatisticsBarPanel::BarGeometry StatisticsBarPanel::barGeometry(int i) const
{
    const QList<QLabel *> dates = {ui->lblX1, ui->lblX2, ui->lblX3, ui->lblX4,
                                   ui->lblX5, ui->lblX6, ui->lblX7, ui->lblX8};
    BarGeometry bar;
    if (i < 0 || i >= BarCount) {
        return bar;
    }
    // Narrower and shallower columns on a small screen.
    const bool small = Screen::isSmall(this);
    const int width = small ? 28 : 40;
    bar.depth = small ? 9 : 13;
    // The track spans from the top label's centre down by the distance between the top and bottom
    // labels, matching the grid lines drawn at label centres.
    const int height = ui->lblY1->geometry().top() - ui->lblY6->geometry().top();
    const int top = centreY(ui->lblY6);

    bar.left = centreX(dates.at(i)) - width / 2;
    bar.right = bar.left + width - 1;
    bar.trackTop = top + bar.depth;
    bar.trackBottom = top + height - 1;

    int size = 0;
    if (isKnown(i) && m_range > 0 && std::isfinite(m_range)) {
        // E.g. m_low 0, m_range 12.5, value 5, height 200 gives 80 px. The lid takes depth pixels
        // of that, so with depth 13 the front face rises 67 px.
        size = int((m_barValues.at(i) - m_low) * float(height) / m_range);
    }
    // A size below the depth leaves barTop under trackBottom, so the front face is empty and only
    // the lid shows.
    bar.barTop = size >= bar.depth ? bar.trackBottom + 1 - (size - bar.depth) : bar.trackBottom + 1;
    return bar;
}

void StatisticsBarPanel::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.save();

    const QList<QLabel *> values = {ui->lblY1, ui->lblY2, ui->lblY3,
                                    ui->lblY4, ui->lblY5, ui->lblY6};
    const QPen tick(QColor(94, 150, 217), 1);
    const QPen grid(QColor(241, 241, 241), 1);
    // A blue tick left of the grid and a light grid line at each scale label's centre.
    for (const QLabel *label : values) {
        const int yc = centreY(label);
        painter.setPen(tick);
        painter.drawLine(m_plotRect.left() - 10, yc, m_plotRect.left(), yc);
        painter.setPen(grid);
        painter.drawLine(m_plotRect.left(), yc, m_plotRect.right(), yc);
    }

    // Without a full series only the grid is drawn.
    if (m_barValues.size() == BarCount) {
        painter.setPen(Qt::NoPen);
        auto face = [&painter](const QPolygon &polygon, const QColor &colour) {
            painter.setBrush(colour);
            painter.drawPolygon(polygon, Qt::OddEvenFill);
        };
        auto front = [&painter](int left, int top, int right, int bottom, const QColor &colour) {
            if (bottom >= top) {
                painter.fillRect(QRect(QPoint(left, top), QPoint(right, bottom)), colour);
            }
        };
        for (int i = 0; i < BarCount; ++i) {
            const BarGeometry bar = barGeometry(i);
            const int l = bar.left;
            const int r = bar.right;
            const int d = bar.depth;
            const int y1 = bar.trackTop;
            const int y2 = bar.trackBottom;
            const int b = bar.barTop;
            // The track is drawn for every bar: its front face, lid and right side.
            front(l, y1, r, y2, QColor(238, 238, 238));
            face(QPolygon(
                     {QPoint(l, y1), QPoint(r, y1), QPoint(r + d, y1 - d), QPoint(l + d, y1 - d)}),
                 QColor(246, 246, 246));
            face(QPolygon(
                     {QPoint(r, y1), QPoint(r, y2), QPoint(r + d, y2 - d), QPoint(r + d, y1 - d)}),
                 QColor(215, 219, 220));
            // Unknown values keep only their empty track.
            if (!isKnown(i)) {
                continue;
            }
            // Front face, lid and darker right side of the bar, drawn over its track.
            front(l, b, r, y2, QColor(50, 196, 147));
            face(QPolygon({QPoint(l, b), QPoint(r, b), QPoint(r + d, b - d), QPoint(l + d, b - d)}),
                 QColor(54, 215, 161));
            face(QPolygon(
                     {QPoint(r, b), QPoint(r, y2), QPoint(r + d, y2 - d), QPoint(r + d, b - d)}),
                 QColor(40, 167, 124));
        }
    }
    painter.restore();
}
