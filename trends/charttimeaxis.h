#pragma once

#include "storeclock.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// The time axis of a 24-hour chart: 24 hours of real time ending at the current time, and the
// full hours of the local clock inside them, where the hour labels stand. Real time, not the
// local clock's day back: on the days the clocks change a day back from a time of the night
// may not exist or exist twice, and the window then lost (or gained) an hour of samples the
// store still holds for it.
//
// Times are milliseconds since the epoch, the clock's readings handed in by the caller, so
// the axis answers alike for the real clock and a made-up one.
class ChartTimeAxis
{
public:
    static constexpr qint64 MinuteMs = 60 * 1000;
    static constexpr qint64 HourMs = 60 * MinuteMs;
    static constexpr qint64 SpanMs = 24 * HourMs;
    // Full hours a window can hold: one an hour of real time, and one more where the clocks
    // go back by less than an hour and a full hour comes twice within an hour.
    static constexpr int MaxMarks = 25;
    // How far the current time may seem to jump ahead in one pass before the day kept
    // follows it: a clock that ran a day ahead for a moment drops nothing of the past day.
    static constexpr qint64 AheadMs = qint64(StoreClock::AheadSeconds) * 1000;

    // The oldest time a chart shows when the current time is `nowMs`.
    static qint64 dayBack(qint64 nowMs) { return nowMs - SpanMs; }

    // Moves the window to end at `nowMs`, rounded up to its minute so the picture moves once a
    // minute; true when it moved.
    bool moveTo(qint64 nowMs);
    qint64 start() const { return m_end - SpanMs; }
    qint64 end() const { return m_end; }
    // The full hours of the local clock in the window, oldest first; the one on its left edge
    // is left out, as its label would stand half outside the plot.
    const QList<qint64> &marks() const { return m_marks; }
    // The label of a full hour: its hour on the local clock, two digits.
    static QString hourText(qint64 msecs);
    // How long after `nowMs` the window moves next.
    static qint64 untilNextMove(qint64 nowMs);

    // The oldest time the series keep, from the wall clock and a monotonic tick read at the
    // same moment: the day back from the wall clock as far as it can be believed. It may go
    // back at once but forward only as fast as the monotonic clock (and AheadMs more a
    // reading), so a clock that ran a day ahead for a moment drops nothing of the past day,
    // which is drawn again once the clock is put right.
    qint64 keptFrom(qint64 wallMs, qint64 tickMs);

private:
    qint64 m_end = 0;
    bool m_placed = false;
    QList<qint64> m_marks;
    qint64 m_trustedNow = 0;
    qint64 m_trustedTick = -1;
};
