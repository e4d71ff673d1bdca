#pragma once

#include "xlsxabstractsheet.h"
#include "xlsxcolumnwidths.h"
#include "xlsxformat.h"
#include "xlsxloadlimits.h"

#include <QByteArray>
#include <QMap>
#include <QVariant>

class QIODevice;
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

    // What all sheets of one load may still take in, and why the load gave up.
    struct Budget
    {
        qint64 cells = 0;
        int maxRows = 0;
        LoadFailure failure = LoadFailure::None;
    };

    explicit Worksheet(const QString &name);

    // See Document::write and Document::read for the values a cell takes.
    bool write(int row, int column, const QVariant &value, const Format &format);
    QVariant read(int row, int column) const;
    bool setColumnWidth(int column, double width);
    double columnWidth(int column) const;

    QByteArray toXml(SharedStrings *strings, Styles *styles, bool selected) const;
    // Cells beyond the grid, unknown cell types, numbers that are not numbers
    // and string indexes outside the table fail the whole part; the budget
    // bounds how many cells all sheets together may hold and the row a value
    // may stand in. The part is parsed as it streams in, so a sheet far past
    // the budget is given up without being read whole.
    bool loadFromXml(QIODevice *device, const SharedStrings &strings, const Styles &styles,
                     bool date1904, Budget *budget);

private:
    bool loadSheetData(QXmlStreamReader &xml, const SharedStrings &strings, const Styles &styles,
                       bool date1904, Budget *budget);
    bool loadCell(QXmlStreamReader &xml, int row, int *column, const SharedStrings &strings,
                  const Styles &styles, bool date1904, Budget *budget);
    void loadColumns(QXmlStreamReader &xml);
    void writeCell(QXmlStreamWriter &xml, int row, int column, const Cell &cell,
                   SharedStrings *strings, Styles *styles) const;

    QMap<int, QMap<int, Cell>> m_rows;
    ColumnWidths m_columnWidths;
};

} // namespace QXlsx
