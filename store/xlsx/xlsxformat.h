#pragma once

#include <QString>

namespace QXlsx {

// The look of a cell. Only the number format is kept: it is the one part of a
// cell's style that changes what the stored number means (a date or a number).
// A default Format is the "General" format.
class Format
{
public:
    Format();

    bool isEmpty() const;

    // A built-in number format by its index (0 "General", 14 a date, 22 a date
    // and time, ...). Clears a format code set before.
    int numberFormatIndex() const { return m_numberFormatIndex; }
    void setNumberFormatIndex(int index);

    // A format code such as "yyyy-mm-dd"; takes precedence over the index.
    QString numberFormat() const { return m_numberFormat; }
    void setNumberFormat(const QString &format);

    bool isDateTimeFormat() const;

    bool operator==(const Format &other) const;
    bool operator!=(const Format &other) const { return !(*this == other); }

private:
    int m_numberFormatIndex = 0;
    QString m_numberFormat;
};

} // namespace QXlsx
