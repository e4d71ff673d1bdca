#pragma once

#include "xlsxabstractsheet.h"
#include "xlsxcolumnwidths.h"
#include "xlsxformat.h"

#include <QByteArray>
#include <QMap>
#include <QVariant>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace QXlsx {

class SharedStrings;
class Styles;

// One grid of cells, kept sparse and in row and column order, as the file
// format wants them written.
class Worksheet : public AbstractSheet
{
public:
    struct Cell
    {
        QVariant value;
        Format format;
    };

    explicit Worksheet(const QString &name);

    // See Document::write and Document::read for the values a cell takes.
    bool write(int row, int column, const QVariant &value, const Format &format);
    QVariant read(int row, int column) const;
    bool setColumnWidth(int column, double width);
    double columnWidth(int column) const;

    QByteArray toXml(SharedStrings *strings, Styles *styles, bool selected) const;
    // Cells beyond the grid, unknown cell types, numbers that are not numbers
    // and string indexes outside the table fail the whole part; cellBudget
    // bounds how many cells all sheets together may hold.
    bool loadFromXml(const QByteArray &data, const SharedStrings &strings, const Styles &styles,
                     bool date1904, qint64 *cellBudget);

private:
    bool loadSheetData(QXmlStreamReader &xml, const SharedStrings &strings, const Styles &styles,
                       bool date1904, qint64 *cellBudget);
    bool loadCell(QXmlStreamReader &xml, int row, int *column, const SharedStrings &strings,
                  const Styles &styles, bool date1904, qint64 *cellBudget);
    void loadColumns(QXmlStreamReader &xml);
    void writeCell(QXmlStreamWriter &xml, int row, int column, const Cell &cell,
                   SharedStrings *strings, Styles *styles) const;

    QMap<int, QMap<int, Cell>> m_rows;
    ColumnWidths m_columnWidths;
};

} // namespace QXlsx
