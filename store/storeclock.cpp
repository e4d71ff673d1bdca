#include "storeclock.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct PinnedTime
{
    QMutex mutex;
    QDateTime value;
};

PinnedTime &pinned()
{
    static PinnedTime time;
    return time;
}

} // namespace

QDateTime StoreClock::now()
{
    {
        QMutexLocker locker(&pinned().mutex);
        if (pinned().value.isValid()) {
            return pinned().value;
        }
    }
    return QDateTime::currentDateTime();
}

void StoreClock::setNow(const QDateTime &fixed)
{
    QMutexLocker locker(&pinned().mutex);
    pinned().value = fixed;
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
