#include "charttimeaxis.h"

#include <QDateTime>

namespace {

// Every zone's offset is a whole number of quarter hours: a full hour of the local clock
// falls on a quarter hour of real time.
constexpr qint64 QuarterMs = 15 * ChartTimeAxis::MinuteMs;

qint64 floorTo(qint64 value, qint64 step)
{
    const qint64 quotient = value / step;
    return (quotient * step > value ? quotient - 1 : quotient) * step;
}

qint64 ceilTo(qint64 value, qint64 step)
{
    const qint64 floor = floorTo(value, step);
    return floor == value ? value : floor + step;
}

bool isFullHour(qint64 msecs)
{
    const QTime local = QDateTime::fromMSecsSinceEpoch(msecs).time();
    return local.minute() == 0 && local.second() == 0;
}

} // namespace

bool ChartTimeAxis::moveTo(qint64 nowMs)
{
    const qint64 end = ceilTo(nowMs, MinuteMs);
    if (m_placed && end == m_end) {
        return false;
    }
    m_placed = true;
    m_end = end;
    m_marks.clear();
    // Walked on real time rather than counted on the local clock: where the clocks go
    // forward an hour has no full hour, where they go back one comes twice.
    for (qint64 at = floorTo(start(), QuarterMs) + QuarterMs;
         at <= end && m_marks.size() < MaxMarks; at += QuarterMs) {
        if (isFullHour(at)) {
            m_marks.append(at);
        }
    }
    return true;
}

QString ChartTimeAxis::hourText(qint64 msecs)
{
    const int hour = QDateTime::fromMSecsSinceEpoch(msecs).time().hour();
    return QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
}

qint64 ChartTimeAxis::untilNextMove(qint64 nowMs)
{
    return ceilTo(nowMs + 1, MinuteMs) - nowMs;
}

qint64 ChartTimeAxis::keptFrom(qint64 wallMs, qint64 tickMs)
{
    m_trustedNow = m_trustedTick < 0
                       ? wallMs
                       : qMin(wallMs, m_trustedNow + (tickMs - m_trustedTick) + AheadMs);
    m_trustedTick = tickMs;
    return dayBack(m_trustedNow);
}
