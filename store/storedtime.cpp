#include "storedtime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace {

// The decimal number of text[from, from + count); -1 when a character is no digit.
int digits(const QString &text, int from, int count)
{
    int number = 0;
    for (int i = from; i < from + count; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9') {
            return -1;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

} // namespace

qint64 StoredTimeReader::toMSecs(const QString &text)
{
    if (text.size() != 14) {
        return -1;
    }
    const int year = digits(text, 0, 4);
    const int month = digits(text, 4, 2);
    const int day = digits(text, 6, 2);
    const int hour = digits(text, 8, 2);
    const int minute = digits(text, 10, 2);
    const int second = digits(text, 12, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 ||
        !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second)) {
        return -1;
    }
    const qint64 hourKey = ((qint64(year) * 100 + month) * 100 + day) * 100 + hour;
    if (hourKey != m_hourKey) {
        const QDateTime start(QDate(year, month, day), QTime(hour, 0));
        // An hour that the clock skips or repeats: every time of it on its own.
        const QDateTime end(QDate(year, month, day), QTime(hour, 59, 59));
        if (!start.isValid() || !end.isValid() ||
            end.toMSecsSinceEpoch() - start.toMSecsSinceEpoch() != 3599 * 1000) {
            m_hourKey = -1;
            const QDateTime exact(QDate(year, month, day), QTime(hour, minute, second));
            return exact.isValid() ? exact.toMSecsSinceEpoch() : -1;
        }
        m_hourKey = hourKey;
        m_hourMSecs = start.toMSecsSinceEpoch();
    }
    return m_hourMSecs + (qint64(minute) * 60 + second) * 1000;
}
