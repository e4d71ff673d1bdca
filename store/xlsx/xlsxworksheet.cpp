/*
 * Keeps a sparse grid of typed values with formats, writes it as a worksheet XML part and reads
 * one back. write() sorts a QVariant by kind and stores it, refusing bad positions, non-finite
 * numbers, dates DateSerial cannot convert and over-long text. toXml emits the sheet header and
 * column widths, then the rows in key order, with writeCell sending text to the shared string
 * table and formats to the styles table. loadFromXml empties the sheet, then streams sheetData
 * through loadSheetData and loadCell, which decode each cell by its t attribute and charge the
 * caller's Budget, and cols through loadColumns.
 */
#include "xlsxworksheet.h"

#include "xlsxcellreference.h"
#include "xlsxdateserial.h"
#include "xlsxsharedstrings.h"
#include "xlsxstyles.h"
#include "xlsxxmlpart.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <climits>
#include <cmath>

namespace QXlsx {

namespace {

// The kinds a cell value can have. write and writeCell both switch on kindOf, so a value is saved
// under the same kind it was stored under.
enum class ValueKind { Unsupported, Boolean, Integer, Real, DateTime, Text };

ValueKind kindOf(const QVariant &value)
{
    // Goes by the exact meta type. A type not listed still counts as Text when it converts to
    // QString, and write then stores its string form; anything else is Unsupported.
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Bool:
        return ValueKind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return ValueKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return ValueKind::Real;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return ValueKind::DateTime;
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        return ValueKind::Text;
    default:
        return value.canConvert<QString>() ? ValueKind::Text : ValueKind::Unsupported;
    }
}

QString numberText(double value)
{
    // Shortest text that reads back to the same double, so 3.0 gives "3" and 0.1 gives "0.1"
    // rather than a long expansion.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Whole numbers that fit come back as int so that callers can tell a count
// from a measurement; everything else is a double.
QVariant numberValue(double value)
{
    // The floor test rules out fractions and the range test keeps the cast defined: 42.0 becomes
    // int 42, while 2147483648.0 and 2.5 stay doubles.
    if (value == std::floor(value) && value >= INT_MIN && value <= INT_MAX) {
        return static_cast<int>(value);
    }
    return value;
}

// Decodes the text of a t="d" cell. Text that parses as nothing is kept as the trimmed string, so
// a bad date never fails the load.
QVariant isoDateValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Without a 'T' the text is a plain date or a plain time; the date form is tried first.
    if (!trimmed.contains(QLatin1Char('T'))) {
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        if (date.isValid()) {
            return date;
        }
        const QTime time = QTime::fromString(trimmed, Qt::ISODateWithMs);
        if (time.isValid()) {
            return time;
        }
        return trimmed;
    }
    // With a 'T' it must parse as a whole date-time.
    const QDateTime dateTime = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!dateTime.isValid()) {
        return trimmed;
    }
    // Spreadsheets know no time zones: keep the wall-clock time written.
    return QDateTime(dateTime.date(), dateTime.time());
}

} // namespace

Worksheet::Worksheet(const QString &name)
    : AbstractSheet(name, ST_WorkSheet)
{
}

bool Worksheet::write(int row, int column, const QVariant &value, const Format &format)
{
    // Checked before anything changes, so a rejected write leaves the sheet untouched.
    if (!CellReference::isValidPosition(row, column)) {
        return false;
    }
    // An invalid QVariant clears the cell. Erasing a row left empty matters: toXml calls firstKey
    // and lastKey on every row map, which an empty map cannot answer. Clearing an absent cell
    // still returns true.
    if (!value.isValid()) {
        auto found = m_rows.find(row);
        if (found != m_rows.end()) {
            found->remove(column);
            if (found->isEmpty()) {
                m_rows.erase(found);
            }
        }
        return true;
    }

    // Starts from the caller's format. Every refusal below returns before the insert at the end,
    // so an old value in that cell survives a failed write.
    Cell cell{QVariant(), format};
    switch (kindOf(value)) {
    case ValueKind::Boolean:
        cell.value = value.toBool();
        break;
    case ValueKind::Integer:
        // Kept in its original integer type so writeCell can print an unsigned 64-bit value above
        // the signed range with all its digits.
        cell.value = value;
        break;
    case ValueKind::Real: {
        const double number = value.toDouble();
        // NaN and infinity have no form in a number cell.
        if (!std::isfinite(number)) {
            return false;
        }
        cell.value = number;
        break;
    }
    case ValueKind::DateTime: {
        double serial = 0.0;
        // Only checks that a serial exists; the date or time itself is stored and turned into a
        // serial again when saved.
        if (!DateSerial::toSerial(value, &serial)) {
            return false;
        }
        cell.value = value;
        // Without a date number format the saved serial would load back as a plain number, since
        // loadCell asks DateSerial::kindOf(format) whether a number is a date.
        if (cell.format.isEmpty()) {
            cell.format.setNumberFormatIndex(DateSerial::defaultFormatIndex(value));
        }
        break;
    }
    case ValueKind::Text: {
        const QString text = value.toString();
        // Text is saved through the shared string table, so the same length cap applies here.
        if (text.size() > SharedStrings::MaxTextLength) {
            return false;
        }
        cell.value = text;
        break;
    }
    case ValueKind::Unsupported:
        return false;
    }
    // Creates the row map when missing; an older cell in the same column is replaced.
    m_rows[row].insert(column, cell);
    return true;
}

QVariant Worksheet::read(int row, int column) const
{
    const auto found = m_rows.constFind(row);
    if (found == m_rows.constEnd()) {
        return QVariant();
    }
    // A missing column gives a default Cell, so an empty cell reads as an invalid QVariant, the
    // same value write takes to clear one.
    return found->value(column).value;
}

bool Worksheet::setColumnWidth(int column, double width)
{
    return m_columnWidths.set(column, column, width);
}

double Worksheet::columnWidth(int column) const
{
    return m_columnWidths.width(column);
}

QByteArray Worksheet::toXml(SharedStrings *strings, Styles *styles, bool selected) const
{
    QByteArray data;
    QXmlStreamWriter xml(&data);
    XmlPart::startDocument(xml);
    xml.writeStartElement(QStringLiteral("worksheet"));
    xml.writeDefaultNamespace(XmlPart::SpreadsheetNamespace);
    xml.writeNamespace(XmlPart::RelationshipsNamespace, QStringLiteral("r"));

    // An empty sheet reports A1. Otherwise the box around all cells: rows from the outer keys,
    // columns from the smallest first and largest last key of any row. Cells at D1 and B3 give
    // "B1:D3"; a lone cell at C5 gives just "C5".
    QString dimension = QStringLiteral("A1");
    if (!m_rows.isEmpty()) {
        // Start at the extremes so the first row's keys replace them.
        int firstColumn = CellReference::MaxColumn;
        int lastColumn = 1;
        for (const auto &cells : m_rows) {
            firstColumn = qMin(firstColumn, cells.firstKey());
            lastColumn = qMax(lastColumn, cells.lastKey());
        }
        const CellReference topLeft(m_rows.firstKey(), firstColumn);
        const CellReference bottomRight(m_rows.lastKey(), lastColumn);
        dimension = topLeft.toString();
        if (topLeft.row() != bottomRight.row() || topLeft.column() != bottomRight.column()) {
            dimension += QLatin1Char(':') + bottomRight.toString();
        }
    }
    xml.writeEmptyElement(QStringLiteral("dimension"));
    xml.writeAttribute(QStringLiteral("ref"), dimension);

    xml.writeStartElement(QStringLiteral("sheetViews"));
    xml.writeEmptyElement(QStringLiteral("sheetView"));
    // Only the sheet the workbook marks as selected gets tabSelected.
    if (selected) {
        xml.writeAttribute(QStringLiteral("tabSelected"), QStringLiteral("1"));
    }
    xml.writeAttribute(QStringLiteral("workbookViewId"), QStringLiteral("0"));
    xml.writeEndElement();

    xml.writeEmptyElement(QStringLiteral("sheetFormatPr"));
    xml.writeAttribute(QStringLiteral("defaultRowHeight"), QStringLiteral("15"));

    if (!m_columnWidths.isEmpty()) {
        xml.writeStartElement(QStringLiteral("cols"));
        // One col element per range of equal width; customWidth marks the width as set rather than
        // default.
        for (const ColumnWidths::Range &range : m_columnWidths.ranges()) {
            xml.writeEmptyElement(QStringLiteral("col"));
            xml.writeAttribute(QStringLiteral("min"), QString::number(range.first));
            xml.writeAttribute(QStringLiteral("max"), QString::number(range.last));
            xml.writeAttribute(QStringLiteral("width"), numberText(range.width));
            xml.writeAttribute(QStringLiteral("customWidth"), QStringLiteral("1"));
        }
        xml.writeEndElement();
    }

    xml.writeStartElement(QStringLiteral("sheetData"));
    // QMap iterates in ascending key order, so rows and cells come out sorted, as the format
    // wants.
    for (auto row = m_rows.constBegin(); row != m_rows.constEnd(); ++row) {
        xml.writeStartElement(QStringLiteral("row"));
        xml.writeAttribute(QStringLiteral("r"), QString::number(row.key()));
        for (auto cell = row->constBegin(); cell != row->constEnd(); ++cell) {
            writeCell(xml, row.key(), cell.key(), cell.value(), strings, styles);
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeEndElement();
    xml.writeEndDocument();
    return data;
}

void Worksheet::writeCell(QXmlStreamWriter &xml, int row, int column, const Cell &cell,
                          SharedStrings *strings, Styles *styles) const
{
    xml.writeStartElement(QStringLiteral("c"));
    xml.writeAttribute(QStringLiteral("r"), CellReference(row, column).toString());
    // Style index 0 is the default and is left implicit.
    const int style = styles->xfIndex(cell.format);
    if (style != 0) {
        xml.writeAttribute(QStringLiteral("s"), QString::number(style));
    }
    QString text;
    switch (kindOf(cell.value)) {
    case ValueKind::Boolean:
        xml.writeAttribute(QStringLiteral("t"), QStringLiteral("b"));
        text = cell.value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        break;
    case ValueKind::Integer:
        // Other integer types all fit in long long.
        text = cell.value.userType() == QMetaType::ULongLong
                   ? QString::number(cell.value.toULongLong())
                   : QString::number(cell.value.toLongLong());
        break;
    case ValueKind::Real:
        text = numberText(cell.value.toDouble());
        break;
    case ValueKind::DateTime: {
        double serial = 0.0;
        // Dates are saved as serial numbers with no t attribute; their number format is what marks
        // them as dates. write already checked that the conversion succeeds.
        DateSerial::toSerial(cell.value, &serial);
        text = numberText(serial);
        break;
    }
    case ValueKind::Text:
    case ValueKind::Unsupported:
        // Text is written as its index in the shared string table.
        xml.writeAttribute(QStringLiteral("t"), QStringLiteral("s"));
        text = QString::number(strings->addString(cell.value.toString()));
        break;
    }
    xml.writeTextElement(QStringLiteral("v"), text);
    xml.writeEndElement();
}

bool Worksheet::loadFromXml(QIODevice *device, const SharedStrings &strings, const Styles &styles,
                            bool date1904, Budget *budget)
{
    // Emptied first, so any earlier content is gone even when the load fails.
    m_rows.clear();
    m_columnWidths = ColumnWidths();
    QXmlStreamReader xml(device);
    if (!XmlPart::enterRoot(xml, QStringLiteral("worksheet"))) {
        return false;
    }
    // Unknown elements are skipped whole. The final error check makes truncated XML fail even when
    // every sheetData row before the cut parsed.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("sheetData")) {
            if (!loadSheetData(xml, strings, styles, date1904, budget)) {
                return false;
            }
        } else if (xml.name() == QLatin1String("cols")) {
            loadColumns(xml);
        } else {
            xml.skipCurrentElement();
        }
    }
    return !xml.hasError();
}

bool Worksheet::loadSheetData(QXmlStreamReader &xml, const SharedStrings &strings,
                              const Styles &styles, bool date1904, Budget *budget)
{
    // Holds the last row number, so rows without r continue from it: r="5" followed by two
    // unnumbered rows gives 6 and 7.
    int row = 0;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("row")) {
            xml.skipCurrentElement();
            continue;
        }
        // A row without its number follows the one before.
        const QStringRef number = xml.attributes().value(QLatin1String("r"));
        if (number.isEmpty()) {
            ++row;
        } else {
            bool ok = false;
            row = number.toInt(&ok);
            if (!ok) {
                return false;
            }
        }
        // Covers both sources, including a 0 or negative r and an increment past MaxRow.
        if (row < 1 || row > CellReference::MaxRow) {
            return false;
        }
        // Reset for each row, so the first cell without a reference lands in column 1.
        int column = 0;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("c")) {
                if (!loadCell(xml, row, &column, strings, styles, date1904, budget)) {
                    return false;
                }
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    return !xml.hasError();
}

bool Worksheet::loadCell(QXmlStreamReader &xml, int row, int *column, const SharedStrings &strings,
                         const Styles &styles, bool date1904, Budget *budget)
{
    const QXmlStreamAttributes attributes = xml.attributes();
    const QString reference = attributes.value(QLatin1String("r")).toString();
    // A cell without r takes the current row and the column after the previous cell, so after C2
    // an unreferenced cell is D2. An explicit r overrides both, even the row of the enclosing row
    // element.
    int cellRow = row;
    int cellColumn = *column + 1;
    if (!reference.isEmpty()) {
        const CellReference parsed = CellReference::fromString(reference);
        if (!parsed.isValid()) {
            return false;
        }
        cellRow = parsed.row();
        cellColumn = parsed.column();
    }
    // Checked again because the implied column can run past MaxColumn. The column advances before
    // the value is read, so an empty cell still moves the position on.
    if (!CellReference::isValidPosition(cellRow, cellColumn)) {
        return false;
    }
    *column = cellColumn;
    const QString type = attributes.value(QLatin1String("t")).toString();
    // A missing s reads as 0, the default style.
    const Format format = styles.cellFormat(attributes.value(QLatin1String("s")).toInt());

    QString valueText;
    bool hasValue = false;
    QString inlineText;
    bool hasInline = false;
    // When <v> or <is> repeats, the last one wins.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("v")) {
            valueText = xml.readElementText();
            hasValue = true;
        } else if (xml.name() == QLatin1String("is")) {
            inlineText = SharedStrings::readStringItem(xml);
            hasInline = true;
        } else {
            // A formula's text is not needed: its cached result is in <v>.
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError()) {
        return false;
    }

    QVariant value;
    // The index must fall inside the string table, or the whole part fails.
    if (type == QLatin1String("s")) {
        if (hasValue) {
            bool ok = false;
            const int index = valueText.trimmed().toInt(&ok);
            if (!ok || index < 0 || index >= strings.count()) {
                return false;
            }
            value = strings.stringAt(index);
        }
    } else if (type == QLatin1String("inlineStr")) {
        if (hasInline) {
            value = inlineText;
        }
    } else if (type == QLatin1String("str")) {
        if (hasValue) {
            value = SharedStrings::decodeText(valueText);
        }
    } else if (type == QLatin1String("b")) {
        if (hasValue) {
            const QString flag = valueText.trimmed();
            // Only 1/0 and true/false are accepted; any other flag fails the part.
            if (flag == QLatin1String("1") || flag == QLatin1String("true")) {
                value = true;
            } else if (flag == QLatin1String("0") || flag == QLatin1String("false")) {
                value = false;
            } else {
                return false;
            }
        }
    } else if (type == QLatin1String("e")) {
        if (hasValue) {
            // Error values are kept as their text.
            value = valueText.trimmed();
        }
    } else if (type == QLatin1String("d")) {
        if (hasValue) {
            value = isoDateValue(valueText);
        }
    } else if (type.isEmpty() || type == QLatin1String("n")) {
        // An empty or blank <v> leaves the cell empty rather than failing.
        if (hasValue && !valueText.trimmed().isEmpty()) {
            bool ok = false;
            const double number = valueText.toDouble(&ok);
            if (!ok || !std::isfinite(number)) {
                return false;
            }
            // Under a date number format the serial becomes a date or time when DateSerial can
            // convert it; otherwise it falls back to a plain number.
            const DateSerial::Kind kind = DateSerial::kindOf(format);
            if (kind != DateSerial::Kind::None) {
                value = DateSerial::fromSerial(number, kind, date1904);
            }
            if (!value.isValid()) {
                value = numberValue(number);
            }
        }
    } else {
        // An unknown t fails the whole part.
        return false;
    }

    // Cells with no value are neither stored nor charged to the budget.
    if (!value.isValid()) {
        return true;
    }
    // Rows that only carry formatting are passed over: spreadsheet programs
    // write them far down a sheet that holds a short list.
    if (cellRow > budget->maxRows) {
        // The reason goes into the budget so the caller can tell a size limit from a malformed
        // part.
        budget->failure = LoadFailure::TooManyRows;
        return false;
    }
    // The count is shared by all sheets of one load and checked after the decrement: with 2 cells
    // left, the third valued cell fails.
    if (--budget->cells < 0) {
        budget->failure = LoadFailure::TooManyCells;
        return false;
    }
    // A later cell with the same reference replaces the earlier one.
    m_rows[cellRow].insert(cellColumn, Cell{value, format});
    return true;
}

void Worksheet::loadColumns(QXmlStreamReader &xml)
{
    // Widths only change the look: a broken <col> is passed over, not fatal.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("col")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            bool firstOk = false;
            bool lastOk = false;
            bool widthOk = false;
            const int first = attributes.value(QLatin1String("min")).toInt(&firstOk);
            const int last = attributes.value(QLatin1String("max")).toInt(&lastOk);
            const double width = attributes.value(QLatin1String("width")).toDouble(&widthOk);
            // All three attributes must parse; ColumnWidths::set decides whether the range itself
            // is accepted.
            if (firstOk && lastOk && widthOk) {
                m_columnWidths.set(first, last, width);
            }
        }
        // Every child is skipped after its attributes are read, so content nested in a col cannot
        // derail the loop.
        xml.skipCurrentElement();
    }
}

} // namespace QXlsx
