#include "storeclock.h"

#include <QAtomicInt>
#include <QDate>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct PinnedTime
{
    QMutex mutex;
    QDateTime value;
    // Read without the mutex by every call of the real clock.
    QAtomicInt set;
};

PinnedTime &pinned()
{
    static PinnedTime time;
    return time;
}

// How long a thread trusts the offset it last asked for.
constexpr qint64 OffsetKeptMs = 1000;

// The local offset of one stretch of the clock, [from, until).
struct KeptOffset
{
    qint64 from = 0;
    qint64 until = 0;
    qint64 offsetMSecs = 0;
};

thread_local KeptOffset keptOffset;

qint64 localOffsetMSecs(qint64 msecs)
{
    return qint64(QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).offsetFromUtc()) * 1000;
}

qint64 floorDiv(qint64 value, qint64 by)
{
    const qint64 quotient = value / by;
    return quotient * by > value ? quotient - 1 : quotient;
}

void putDigits(char *at, int value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
}

} // namespace

QDateTime StoreClock::now()
{
    if (pinned().set.loadAcquire() != 0) {
        QMutexLocker locker(&pinned().mutex);
        if (pinned().value.isValid()) {
            return pinned().value;
        }
    }
    return QDateTime::currentDateTime();
}

qint64 StoreClock::nowMSecs()
{
    if (pinned().set.loadAcquire() != 0) {
        QMutexLocker locker(&pinned().mutex);
        if (pinned().value.isValid()) {
            return pinned().value.toMSecsSinceEpoch();
        }
    }
    return QDateTime::currentMSecsSinceEpoch();
}

void StoreClock::setNow(const QDateTime &fixed)
{
    QMutexLocker locker(&pinned().mutex);
    pinned().value = fixed;
    pinned().set.storeRelease(fixed.isValid() ? 1 : 0);
}

QString StoreClock::stamp(qint64 msecsSinceEpoch)
{
    KeptOffset &kept = keptOffset;
    if (msecsSinceEpoch < kept.from || msecsSinceEpoch >= kept.until) {
        kept.from = msecsSinceEpoch;
        kept.offsetMSecs = localOffsetMSecs(msecsSinceEpoch);
        const qint64 end = msecsSinceEpoch + OffsetKeptMs;
        // Offsets change hours apart at the least: the same offset at both ends holds
        // between them. Otherwise nothing is kept until the change is behind.
        kept.until = localOffsetMSecs(end) == kept.offsetMSecs ? end : msecsSinceEpoch + 1;
    }
    const qint64 local = floorDiv(msecsSinceEpoch + kept.offsetMSecs, 1000);
    const qint64 days = floorDiv(local, 86400);
    const int seconds = int(local - days * 86400);
    // Julian day of 1970-01-01.
    const QDate date = QDate::fromJulianDay(days + 2440588);
    if (date.year() < 1 || date.year() > 9999) {
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::LocalTime)
            .toString(QStringLiteral("yyyyMMddhhmmss"));
    }
    char text[14];
    putDigits(text, date.year(), 4);
    putDigits(text + 4, date.month(), 2);
    putDigits(text + 6, date.day(), 2);
    putDigits(text + 8, seconds / 3600, 2);
    putDigits(text + 10, seconds / 60 % 60, 2);
    putDigits(text + 12, seconds % 60, 2);
    return QString::fromLatin1(text, int(sizeof text));
}

qint64 StoreClock::monotonicMs()
{
    static const QElapsedTimer started = []() {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}
