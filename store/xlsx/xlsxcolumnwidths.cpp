/*
 * Keeps column widths as non-overlapping ranges keyed by their first column; set trims whatever a
 * new range overlaps, and width and ranges read them back.
 */
#include "xlsxcolumnwidths.h"

#include "xlsxcellreference.h"

#include <QVector>

#include <cmath>
#include <iterator>

namespace QXlsx {

bool ColumnWidths::isValidWidth(double width)
{
    return std::isfinite(width) && width >= 0.0 && width <= MaxWidth;
}

bool ColumnWidths::set(int first, int last, double width)
{
    if (first < 1 || last > CellReference::MaxColumn || first > last || !isValidWidth(width)) {
        return false;
    }
    // Cut every range that overlaps [first, last] down to its parts outside.
    auto it = m_ranges.lowerBound(first);
    // A range starting before first may still reach into it, so the search steps back one: with
    // 1-10 stored, set(4, 6, w) begins at the range at 1.
    if (it != m_ranges.begin()) {
        auto previous = std::prev(it);
        if (previous->last >= first) {
            it = previous;
        }
    }
    while (it != m_ranges.end() && it->first <= last) {
        const Range old = it.value();
        it = m_ranges.erase(it);
        // The kept parts lie wholly before first or after last, so the loop never meets them
        // again: 1-10 leaves 1-3 and 7-10 around the new 4-6.
        if (old.first < first) {
            m_ranges.insert(old.first, Range{old.first, first - 1, old.width});
        }
        if (old.last > last) {
            m_ranges.insert(last + 1, Range{last + 1, old.last, old.width});
        }
    }
    m_ranges.insert(first, Range{first, last, width});
    return true;
}

double ColumnWidths::width(int column) const
{
    auto it = m_ranges.upperBound(column);
    if (it == m_ranges.begin()) {
        return 0.0;
    }
    // Only the last range starting at or before the column can cover it.
    --it;
    return it->last >= column ? it->width : 0.0;
}

QVector<ColumnWidths::Range> ColumnWidths::ranges() const
{
    QVector<Range> result;
    for (const Range &range : m_ranges) {
        if (!result.isEmpty() && result.back().last + 1 == range.first &&
            result.back().width == range.width) {
            result.back().last = range.last;
        } else {
            result.append(range);
        }
    }
    return result;
}

} // namespace QXlsx
