#include "parameterworkbook.h"

#include "xlsxdocument.h"

#include <QCoreApplication>

namespace {

constexpr int SequenceColumn = 1;
constexpr int AddressColumn = 2;
constexpr int NameColumn = 3;
constexpr int ValueColumn = 4;

const char *const HeaderTexts[] = {
    QT_TRANSLATE_NOOP("Configure", "sequence"),
    QT_TRANSLATE_NOOP("Configure", "*Address"),
    QT_TRANSLATE_NOOP("Configure", "Name"),
    QT_TRANSLATE_NOOP("Configure", "*Value"),
};

// Whole numbers read back as int; an address typed into a spreadsheet as 5000 is still the
// text 5000.
QString cellText(const QVariant &cell)
{
    if (cell.userType() == QMetaType::Double) {
        return QString::number(cell.toDouble(), 'g', 15);
    }
    return cell.toString().trimmed();
}

bool isColumnMarker(const QVariant &cell)
{
    // The columns that import reads carry an asterisk in every language.
    return cell.userType() == QMetaType::QString &&
           cell.toString().trimmed().startsWith(QLatin1Char('*'));
}

} // namespace

QStringList ParameterWorkbook::headers()
{
    QStringList texts;
    for (const char *text : HeaderTexts) {
        texts.append(QCoreApplication::translate("Configure", text));
    }
    return texts;
}

bool ParameterWorkbook::save(const QString &fileName, const QList<Row> &rows, QString *failure)
{
    QXlsx::Document document;
    if (!document.addSheet()) {
        return false;
    }
    const QXlsx::Format format;
    const QStringList texts = headers();
    bool written = true;
    for (int column = 0; column < texts.size(); ++column) {
        written = document.write(1, column + 1, texts.at(column), format) && written;
    }
    written = document.setColumnWidth(NameColumn, 33) && written;
    written = document.setColumnWidth(ValueColumn, 17) && written;
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        const int at = i + 2;
        written = document.write(at, SequenceColumn, i + 1, format) && written;
        written = document.write(at, AddressColumn, row.address, format) && written;
        written = document.write(at, NameColumn, row.name, format) && written;
        // An empty value stays an empty cell, not a cell holding empty text.
        const QString value = row.value.toString();
        if (!value.isEmpty()) {
            written = document.write(at, ValueColumn, value, format) && written;
        }
    }
    return written && document.saveAs(fileName, failure);
}

ParameterWorkbook::Status ParameterWorkbook::load(const QString &fileName, int maxRows,
                                                  QList<Row> *rows, int *at)
{
    rows->clear();
    int where = 0;
    if (!at) {
        at = &where;
    }
    *at = 0;
    QXlsx::LoadLimits limits;
    limits.maxRows = MaxSheetRows;
    limits.maxPartSize = MaxPartBytes;
    const QXlsx::Document document(fileName, limits);
    switch (document.loadFailure()) {
    case QXlsx::LoadFailure::None:
        break;
    case QXlsx::LoadFailure::TooManyRows:
        return Status::TooManyRows;
    case QXlsx::LoadFailure::PartTooLarge:
        return Status::TooLarge;
    case QXlsx::LoadFailure::Interrupted:
        return Status::Stopped;
    case QXlsx::LoadFailure::Unreadable:
    case QXlsx::LoadFailure::TooManyCells:
        return Status::Unreadable;
    }
    if (!isColumnMarker(document.read(1, AddressColumn)) ||
        !isColumnMarker(document.read(1, ValueColumn))) {
        return Status::NotParameterSheet;
    }
    // The loader holds the sheet to MaxSheetRows, so looking at every row up to there for a
    // parameter row after the first gap is bounded.
    int blank = 0;
    for (int row = 2; row <= MaxSheetRows; ++row) {
        const QString address = cellText(document.read(row, AddressColumn));
        if (address.isEmpty()) {
            // A value the user meant for some parameter: as a last row it would be left out
            // unnoticed, and between rows it would pass for a gap.
            if (!cellText(document.read(row, ValueColumn)).isEmpty()) {
                *at = row;
                return Status::ValueWithoutAddress;
            }
            if (blank == 0) {
                blank = row;
            }
            continue;
        }
        if (blank != 0) {
            *at = blank;
            return Status::BlankRow;
        }
        Row read;
        read.row = row;
        read.address = address;
        read.name = document.read(row, NameColumn).toString();
        read.value = document.read(row, ValueColumn);
        rows->append(read);
    }
    if (rows->isEmpty()) {
        return Status::NoParameterRows;
    }
    if (rows->size() > maxRows) {
        *at = rows->at(maxRows).row;
        return Status::TooManyParameterRows;
    }
    return Status::Ok;
}
