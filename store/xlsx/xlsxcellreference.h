#pragma once

#include <QString>

namespace QXlsx {

// A cell position such as "AB12". Positions outside the grid a spreadsheet
// program can hold are invalid, so nothing sized by them can be allocated.
class CellReference
{
public:
    static constexpr int MaxRow = 1048576;
    static constexpr int MaxColumn = 16384;

    CellReference() = default;
    CellReference(int row, int column);

    // Accepts "B7", "$B$7" and lower-case letters; anything else, or a position
    // beyond the grid, gives an invalid reference.
    static CellReference fromString(const QString &text);
    static QString columnName(int column);
    static bool isValidPosition(int row, int column);

    bool isValid() const { return isValidPosition(m_row, m_column); }
    int row() const { return m_row; }
    int column() const { return m_column; }
    QString toString() const;

private:
    int m_row = 0;
    int m_column = 0;
};

} // namespace QXlsx
