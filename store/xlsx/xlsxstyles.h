#pragma once

#include "xlsxformat.h"

#include <QByteArray>
#include <QHash>
#include <QVector>

namespace QXlsx {

// The styles part, reduced to what Format carries: one cell style (xf) per
// distinct number format, plus the fixed font, fill and border a spreadsheet
// program expects to find.
class Styles
{
public:
    Styles();

    // Writing: the cell style index of a format, adding it on first use.
    int xfIndex(const Format &format);
    QByteArray toXml() const;

    // Reading: an index that is not in the part gives the default format.
    bool loadFromXml(const QByteArray &data);
    Format cellFormat(int xfIndex) const;

private:
    // Format codes of our own start after the built-in indexes.
    static constexpr int FirstCustomFormatId = 164;

    QVector<Format> m_xfs;
};

} // namespace QXlsx
