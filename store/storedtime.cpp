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

// Offsets change hours apart at the least; a change near an instant lies within this.
constexpr qint64 nearChangeMSecs = 3 * 3600 * 1000;

bool showsAs(qint64 msecs, const QDate &date, const QTime &time)
{
    const QDateTime shown = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
    return shown.date() == date && shown.time() == time;
}

// The instants a local time names: one, two where the clocks went back over it, none in
// the gap where they went forward (false).
bool instantsOf(const QDate &date, const QTime &time, qint64 *earlier, qint64 *later)
{
    const QDateTime local(date, time);
    if (!local.isValid()) {
        return false;
    }
    const qint64 picked = local.toMSecsSinceEpoch();
    *earlier = picked;
    *later = picked;
    const int before =
        QDateTime::fromMSecsSinceEpoch(picked - nearChangeMSecs, Qt::LocalTime).offsetFromUtc();
    const int after =
        QDateTime::fromMSecsSinceEpoch(picked + nearChangeMSecs, Qt::LocalTime).offsetFromUtc();
    if (before <= after) {
        return true;
    }
    const qint64 shift = qint64(before - after) * 1000;
    if (showsAs(picked - shift, date, time)) {
        *earlier = picked - shift;
    } else if (showsAs(picked + shift, date, time)) {
        *later = picked + shift;
    }
    return true;
}

} // namespace

qint64 StoredTimeReader::toMSecs(const QString &text)
{
    m_later = -1;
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
    const QDate date(year, month, day);
    const qint64 hourKey = ((qint64(year) * 100 + month) * 100 + day) * 100 + hour;
    if (hourKey != m_hourKey) {
        m_hourKey = -1;
        qint64 start = 0;
        qint64 startLater = 0;
        qint64 end = 0;
        qint64 endLater = 0;
        // An hour whose start and end lie an hour apart, each shown once or each twice by
        // the same change, is read from its start; any other (the clocks skip or repeat part
        // of it) time by time.
        if (instantsOf(date, QTime(hour, 0), &start, &startLater) &&
            instantsOf(date, QTime(hour, 59, 59), &end, &endLater) && end - start == 3599 * 1000 &&
            endLater - end == startLater - start) {
            m_hourKey = hourKey;
            m_hourMSecs = start;
            m_repeatMSecs = startLater - start;
        }
    }
    if (m_hourKey < 0) {
        qint64 earlier = 0;
        qint64 later = 0;
        if (!instantsOf(date, QTime(hour, minute, second), &earlier, &later)) {
            return -1;
        }
        m_later = later != earlier ? later : -1;
        return earlier;
    }
    const qint64 earlier = m_hourMSecs + (qint64(minute) * 60 + second) * 1000;
    m_later = m_repeatMSecs > 0 ? earlier + m_repeatMSecs : -1;
    return earlier;
}
