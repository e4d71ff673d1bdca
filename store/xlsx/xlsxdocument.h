#pragma once

#include "xlsxabstractsheet.h"
#include "xlsxformat.h"
#include "xlsxloadlimits.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace QXlsx {

class Workbook;

// An .xlsx workbook: reads and writes the cells of its current sheet, the one
// added last or, after loading, the one the file had open.
//
// Cell values:
// - written: bool, integer types, finite double and float, text (up to 32767
//   characters; QString, QByteArray as UTF-8 and anything that converts to
//   text), QDate, QTime and QDateTime (years 1900 to 9999, given a date format
//   when the cell's Format has none); an invalid QVariant empties the cell.
//   Anything else, a position off the grid or NaN is refused with false.
//   Text is always stored as text, also when it begins with "=": no formulas
//   are written, so cell contents taken from devices cannot become one.
// - read: QString for text (shared, inline, formula results, error codes such
//   as "#DIV/0!"); bool; a number as int when it is whole and fits an int,
//   else as double (so 2.0 comes back as int 2); a number whose cell has a date
//   or time number format as QDate (whole days), QTime (time-only formats) or
//   QDateTime; a formula gives its cached result, and an invalid QVariant when
//   the file holds none. Elapsed-time formats ([h]:mm) stay numbers.
//
// Loading reads cell values, number formats and column widths only; saving
// writes a fresh package, so other content of a loaded file does not survive.
class Document : public QObject
{
    Q_OBJECT

public:
    explicit Document(QObject *parent = nullptr);
    // Loads the file; when that fails the document is empty and
    // isLoadPackage() is false, and save() still writes to that name.
    explicit Document(const QString &xlsxName, QObject *parent = nullptr);
    // The same within the limits given; loadFailure() tells which one a
    // refused file broke.
    Document(const QString &xlsxName, const LoadLimits &limits, QObject *parent = nullptr);
    ~Document() override;

    bool addSheet(const QString &name = QString(),
                  AbstractSheet::SheetType type = AbstractSheet::ST_WorkSheet);
    QStringList sheetNames() const;

    // Rows and columns count from 1, up to 1048576 and 16384. Writing to a
    // document without sheets first adds "Sheet1".
    bool write(int row, int column, const QVariant &value, const Format &format = Format());
    QVariant read(int row, int column) const;

    // Width in characters, 0 to 255.
    bool setColumnWidth(int column, double width);
    // 0 when the column keeps the default width.
    double columnWidth(int column) const;

    bool isLoadPackage() const { return m_loaded; }
    // Why loading the file failed; None after a load that worked and for a
    // document made empty.
    LoadFailure loadFailure() const { return m_loadFailure; }

    // The file is replaced in one step: a failed save leaves what was there.
    bool save() const;
    bool saveAs(const QString &xlsxName) const;
    // The same; on failure `failure` names the file and the cause.
    bool saveAs(const QString &xlsxName, QString *failure) const;

private:
    std::unique_ptr<Workbook> m_workbook;
    QString m_fileName;
    bool m_loaded = false;
    LoadFailure m_loadFailure = LoadFailure::None;
};

} // namespace QXlsx
