/*
 * Converts cell positions between text such as "$AB$12" and row and column numbers, accepting only
 * positions inside the grid limits; a default reference, at (0, 0), is invalid and prints as an
 * empty string.
 */
#include "xlsxcellreference.h"

namespace QXlsx {

CellReference::CellReference(int row, int column)
    : m_row(row)
    , m_column(column)
{
}

bool CellReference::isValidPosition(int row, int column)
{
    return row >= 1 && row <= MaxRow && column >= 1 && column <= MaxColumn;
}

CellReference CellReference::fromString(const QString &text)
{
    const int length = text.size();
    int i = 0;
    if (i < length && text.at(i) == QLatin1Char('$')) {
        ++i;
    }
    int column = 0;
    const int lettersStart = i;
    while (i < length) {
        const char16_t c = text.at(i).unicode();
        int digit = 0;
        if (c >= u'A' && c <= u'Z') {
            digit = c - u'A' + 1;
        } else if (c >= u'a' && c <= u'z') {
            digit = c - u'a' + 1;
        } else {
            break;
        }
        // Letters count in base 26 with no zero digit, so "AB" is 1 * 26 + 2 = 28; checking after
        // each letter stops the count before it can overflow an int.
        column = column * 26 + digit;
        if (column > MaxColumn) {
            return CellReference();
        }
        ++i;
    }
    if (i == lettersStart) {
        return CellReference();
    }
    if (i < length && text.at(i) == QLatin1Char('$')) {
        ++i;
    }
    int row = 0;
    const int digitsStart = i;
    while (i < length) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') {
            return CellReference();
        }
        row = row * 10 + (c - u'0');
        if (row > MaxRow) {
            return CellReference();
        }
        ++i;
    }
    // A row with no digits ("B") or a leading 0 ("B07", "B0") is refused, so any reference
    // returned here has a row and a column of at least 1.
    if (i == digitsStart || text.at(digitsStart) == QLatin1Char('0')) {
        return CellReference();
    }
    return CellReference(row, column);
}

QString CellReference::columnName(int column)
{
    QString name;
    while (column > 0) {
        // With no zero digit, one is taken off before each step: 28 gives rest 1, "B", then 27 /
        // 26 = 1 gives "A", so "AB".
        const int rest = (column - 1) % 26;
        name.prepend(QChar(u'A' + rest));
        column = (column - 1) / 26;
    }
    return name;
}

QString CellReference::toString() const
{
    if (!isValid()) {
        return QString();
    }
    return columnName(m_column) + QString::number(m_row);
}

} // namespace QXlsx
