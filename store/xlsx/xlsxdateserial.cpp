/*
 * Converts between spreadsheet day serials and Qt date and time values, and judges from a number
 * format whether a cell holds a date, a time, both or a plain number. fromSerial splits a serial
 * into days and milliseconds from the 1900 or 1904 epoch; toSerial reverses it for the 1900
 * system, and both shift dates before 1 March 1900 by one day.
 */
#include "xlsxdateserial.h"

#include "xlsxformat.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

namespace QXlsx {

namespace {

constexpr qint64 MsecsPerDay = 86400000;
// Serial of 9999-12-31 plus one day in the 1900 system.
constexpr double SerialLimit = 2958466.0;

// The 1900 system counts a 29 February 1900 that never was: serials below 60
// lie one day later than the epoch 1899-12-30 suggests.
constexpr int FakeLeapDay = 60;

QDate epoch(bool date1904)
{
    return date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
}

// Built-in indices the switch names as dates, times or both; any other index reads as a plain
// number.
DateSerial::Kind builtinKind(int index)
{
    switch (index) {
    case 14:
    case 15:
    case 16:
    case 17:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 34:
    case 35:
    case 36:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 57:
    case 58:
        return DateSerial::Kind::Date;
    case 18:
    case 19:
    case 20:
    case 21:
    case 32:
    case 33:
    case 45:
    case 47:
    case 55:
    case 56:
        return DateSerial::Kind::Time;
    case 22:
        return DateSerial::Kind::DateTime;
    default:
        return DateSerial::Kind::None;
    }
}

} // namespace

DateSerial::Kind DateSerial::kindOf(const Format &format)
{
    if (!format.numberFormat().isEmpty()) {
        return kindOfCode(format.numberFormat());
    }
    return builtinKind(format.numberFormatIndex());
}

DateSerial::Kind DateSerial::kindOfCode(const QString &formatCode)
{
    // Only the first section (positive numbers) decides; quoted text, escaped
    // characters, fill and padding characters and bracketed colours or locales
    // are not tokens. Elapsed times ([h]:mm) are durations, not points in
    // time, so they stay numbers.
    QString tokens;
    const int length = formatCode.size();
    // Collects the date and time letters of the first section in order, a run of one letter kept
    // once, so "yyyy-mm-dd" gives "ymd" and "h:mm:ss" gives "hms".
    for (int i = 0; i < length; ++i) {
        const QChar c = formatCode.at(i);
        if (c == QLatin1Char(';')) {
            break;
        }
        if (c == QLatin1Char('"')) {
            const int close = formatCode.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0) {
                break;
            }
            i = close;
            continue;
        }
        // A backslash, underscore or asterisk makes the next character literal, and both are
        // skipped.
        if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('[')) {
            const int close = formatCode.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0) {
                break;
            }
            const QString inner = formatCode.mid(i + 1, close - i - 1).toLower();
            // A bracket holding one letter repeated, h, m or s (as in "[hh]"), is an elapsed time
            // and makes the whole code a number; other brackets, such as a colour, are skipped.
            if (!inner.isEmpty() && (inner.count(inner.at(0)) == inner.size()) &&
                (inner.at(0) == QLatin1Char('h') || inner.at(0) == QLatin1Char('m') ||
                 inner.at(0) == QLatin1Char('s'))) {
                return Kind::None;
            }
            i = close;
            continue;
        }
        // An AM/PM or A/P marker only goes with hours, so it counts as an h.
        if (formatCode.midRef(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            tokens.append(QLatin1Char('h'));
            i += 4;
            continue;
        }
        if (formatCode.midRef(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            tokens.append(QLatin1Char('h'));
            i += 2;
            continue;
        }
        const QChar lower = c.toLower();
        if (lower == QLatin1Char('y') || lower == QLatin1Char('d') || lower == QLatin1Char('m') ||
            lower == QLatin1Char('h') || lower == QLatin1Char('s')) {
            if (tokens.isEmpty() || tokens.back() != lower) {
                tokens.append(lower);
            }
        }
    }

    bool hasDate = false;
    bool hasTime = false;
    // An m with no h before it and no s after it is a month, as in "ymd"; "mm:ss" gives "ms",
    // where m is minutes.
    for (int i = 0; i < tokens.size(); ++i) {
        const QChar t = tokens.at(i);
        if (t == QLatin1Char('y') || t == QLatin1Char('d')) {
            hasDate = true;
        } else if (t == QLatin1Char('h') || t == QLatin1Char('s')) {
            hasTime = true;
        } else {
            // "m" is minutes right after hours or right before seconds.
            const bool afterHour = i > 0 && tokens.at(i - 1) == QLatin1Char('h');
            const bool beforeSecond = i + 1 < tokens.size() && tokens.at(i + 1) == QLatin1Char('s');
            if (afterHour || beforeSecond) {
                hasTime = true;
            } else {
                hasDate = true;
            }
        }
    }
    if (hasDate && hasTime) {
        return Kind::DateTime;
    }
    if (hasDate) {
        return Kind::Date;
    }
    if (hasTime) {
        return Kind::Time;
    }
    return Kind::None;
}

QVariant DateSerial::fromSerial(double serial, Kind kind, bool date1904)
{
    if (kind == Kind::None || !std::isfinite(serial) || serial < 0.0) {
        return QVariant();
    }
    // The 1904 epoch lies 1462 days after 1899-12-30, so its serials end that much sooner.
    const double limit = date1904 ? SerialLimit - 1462.0 : SerialLimit;
    if (serial >= limit) {
        return QVariant();
    }
    // Rounding the fraction to milliseconds can reach a whole day: 0.9999999999 rounds to 86400000
    // ms and becomes the start of day 1.
    qint64 days = static_cast<qint64>(std::floor(serial));
    qint64 msecs = std::llround((serial - static_cast<double>(days)) * MsecsPerDay);
    if (msecs >= MsecsPerDay) {
        ++days;
        msecs -= MsecsPerDay;
    }
    // Serials below 60 move one day on: serial 1 is day 2 from 1899-12-30, that is 1900-01-01,
    // while 61 stays 61 and lands on 1900-03-01.
    if (!date1904 && days < FakeLeapDay) {
        ++days;
    }
    const QDate date = epoch(date1904).addDays(days);
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs));
    if (!date.isValid() || date.year() > 9999) {
        return QVariant();
    }
    switch (kind) {
    case Kind::Date:
        // A date-formatted serial with a time of day keeps that time, as a QDateTime; a whole day
        // gives a plain QDate.
        if (msecs == 0) {
            return date;
        }
        return QDateTime(date, time);
    case Kind::Time:
        return time;
    case Kind::DateTime:
        return QDateTime(date, time);
    case Kind::None:
        break;
    }
    return QVariant();
}

bool DateSerial::toSerial(const QVariant &value, double *serial)
{
    QDate date;
    QTime time(0, 0);
    // A QTime alone is a fraction of a day, with no date part: 18:00 gives 0.75.
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::QDate:
        date = value.toDate();
        break;
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        date = dateTime.date();
        time = dateTime.time();
        break;
    }
    case QMetaType::QTime:
        time = value.toTime();
        if (!time.isValid()) {
            return false;
        }
        *serial = static_cast<double>(time.msecsSinceStartOfDay()) / MsecsPerDay;
        return true;
    default:
        return false;
    }
    if (!date.isValid() || !time.isValid() || date < QDate(1900, 1, 1) ||
        date > QDate(9999, 12, 31)) {
        return false;
    }
    qint64 days = epoch(false).daysTo(date);
    // This reverses the shift in fromSerial: 1900-01-01 is 2 days from the epoch and comes back as
    // serial 1.
    if (days <= FakeLeapDay) {
        --days;
    }
    *serial =
        static_cast<double>(days) + static_cast<double>(time.msecsSinceStartOfDay()) / MsecsPerDay;
    return true;
}

int DateSerial::defaultFormatIndex(const QVariant &value)
{
    // builtinKind maps these indices back to Date, Time and DateTime, so a value written with them
    // reads back as the same kind; 0 is outside its lists.
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::QDate:
        return 14;
    case QMetaType::QTime:
        return 21;
    case QMetaType::QDateTime:
        return 22;
    default:
        return 0;
    }
}

} // namespace QXlsx
