#pragma once

#include <QVariant>

namespace QXlsx {

class Format;

// Spreadsheets keep dates and times as a count of days since an epoch; only the
// cell's number format tells a date from a number.
class DateSerial
{
public:
    enum class Kind { None, Date, Time, DateTime };

    static Kind kindOf(const Format &format);
    static Kind kindOfCode(const QString &formatCode);

    // A QDate, QTime or QDateTime (local time) for the kind, or an invalid
    // QVariant when the serial lies outside the years 1900 (1904) to 9999.
    static QVariant fromSerial(double serial, Kind kind, bool date1904);

    // The serial of a QDate, QTime or QDateTime in the 1900 date system; false
    // for other types and for dates before 1900-01-01 or after 9999-12-31.
    static bool toSerial(const QVariant &value, double *serial);

    // The built-in format a date or time value gets when its cell has none.
    static int defaultFormatIndex(const QVariant &value);
};

} // namespace QXlsx
