/*
 * Wraps a Workbook that it owns and forwards each sheet, cell and column call to it. Reading calls
 * go to the current worksheet and answer a neutral value when there is none. Writing calls go
 * through ensureWorksheet, so the first write creates a sheet. Loading happens only in the
 * constructor and its outcome is kept in m_loaded and m_loadFailure; saving packs the workbook in
 * memory before SafeFile puts the bytes on disk.
 */
#include "xlsxdocument.h"

#include "xlsxworkbook.h"
#include "xlsxworksheet.h"

#include "safefile.h"

namespace QXlsx {

Document::Document(QObject *parent)
    : QObject(parent)
    , m_workbook(std::make_unique<Workbook>())
{
}

Document::Document(const QString &xlsxName, QObject *parent)
    : Document(xlsxName, LoadLimits(), parent)
{
}

Document::Document(const QString &xlsxName, const LoadLimits &limits, QObject *parent)
    : QObject(parent)
    , m_workbook(std::make_unique<Workbook>())
    , m_fileName(xlsxName)
{
    m_loadFailure = m_workbook->load(xlsxName, limits);
    // m_loaded is derived from the failure code, so the two fields always agree.
    m_loaded = m_loadFailure == LoadFailure::None;
}

Document::~Document() = default;

bool Document::addSheet(const QString &name, AbstractSheet::SheetType type)
{
    return m_workbook->addSheet(name, type);
}

QStringList Document::sheetNames() const
{
    return m_workbook->sheetNames();
}

bool Document::write(int row, int column, const QVariant &value, const Format &format)
{
    return m_workbook->ensureWorksheet()->write(row, column, value, format);
}

QVariant Document::read(int row, int column) const
{
    const Worksheet *sheet = m_workbook->currentWorksheet();
    return sheet ? sheet->read(row, column) : QVariant();
}

bool Document::setColumnWidth(int column, double width)
{
    return m_workbook->ensureWorksheet()->setColumnWidth(column, width);
}

double Document::columnWidth(int column) const
{
    const Worksheet *sheet = m_workbook->currentWorksheet();
    return sheet ? sheet->columnWidth(column) : 0.0;
}

bool Document::save() const
{
    return saveAs(m_fileName);
}

bool Document::saveAs(const QString &xlsxName) const
{
    return saveAs(xlsxName, nullptr);
}

bool Document::saveAs(const QString &xlsxName, QString *failure) const
{
    // A document built without a file name has an empty m_fileName, so save() on it ends here with
    // false and leaves no failure text.
    if (xlsxName.isEmpty()) {
        return false;
    }
    QByteArray archive;
    // The whole package is built in memory first, so the file on disk is not touched when packing
    // fails.
    if (!m_workbook->savePackage(&archive)) {
        if (failure) {
            *failure = SafeFile::failure(xlsxName, QStringLiteral("the workbook cannot be packed"));
        }
        return false;
    }
    // SafeFile::write answers an empty string on success and the cause otherwise; that emptiness
    // is the only success signal used here.
    const QString cause = SafeFile::write(xlsxName, archive);
    if (!cause.isEmpty() && failure) {
        *failure = SafeFile::failure(xlsxName, cause);
    }
    return cause.isEmpty();
}

} // namespace QXlsx
