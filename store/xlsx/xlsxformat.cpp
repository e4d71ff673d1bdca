/*
 * Holds a cell's number format as either a built-in index or a format code. Each setter resets the
 * other, so at most one of them is set, and equality compares both.
 */
#include "xlsxformat.h"

#include "xlsxdateserial.h"

namespace QXlsx {

Format::Format() = default;

bool Format::isEmpty() const
{
    return m_numberFormatIndex == 0 && m_numberFormat.isEmpty();
}

void Format::setNumberFormatIndex(int index)
{
    m_numberFormatIndex = index;
    m_numberFormat.clear();
}

void Format::setNumberFormat(const QString &format)
{
    m_numberFormatIndex = 0;
    m_numberFormat = format;
}

bool Format::isDateTimeFormat() const
{
    return DateSerial::kindOf(*this) != DateSerial::Kind::None;
}

bool Format::operator==(const Format &other) const
{
    return m_numberFormatIndex == other.m_numberFormatIndex &&
           m_numberFormat == other.m_numberFormat;
}

} // namespace QXlsx
