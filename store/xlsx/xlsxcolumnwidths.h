#pragma once

#include <QMap>

namespace QXlsx {

// Column widths as ranges of columns, as the file keeps them: a file may set
// one width for all 16384 columns, and that must not cost one entry each.
class ColumnWidths
{
public:
    struct Range
    {
        int first;
        int last;
        double width;
    };

    static constexpr double MaxWidth = 255.0;

    static bool isValidWidth(double width);

    // False for columns outside the grid or a width outside 0 to 255.
    bool set(int first, int last, double width);
    // The width of the column, 0 when it keeps the default width.
    double width(int column) const;
    bool isEmpty() const { return m_ranges.isEmpty(); }
    // In column order, neighbours of equal width joined.
    QVector<Range> ranges() const;

private:
    // Keyed by the first column; ranges never overlap.
    QMap<int, Range> m_ranges;
};

} // namespace QXlsx
