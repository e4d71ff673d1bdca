#pragma once

#include "xlsxabstractsheet.h"
#include "xlsxloadlimits.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <vector>

namespace QXlsx {

class Worksheet;

// The sheets of a workbook and the package around them: loading picks the
// parts out of the zip archive by following the relationships, saving lays out
// a fresh minimal package.
class Workbook
{
public:
    // No file this program needs comes near it; it caps memory for hostile
    // files whose parts stay under the size limits.
    static constexpr qint64 MaxCells = 4 * 1000 * 1000;

    Workbook();
    ~Workbook();

    // A worksheet named "SheetN" when the name is empty; it becomes the
    // current sheet. False for other sheet types, a name a spreadsheet
    // program would refuse, or a name already taken (compared without case).
    bool addSheet(const QString &name, AbstractSheet::SheetType type);
    // The sheet reads and writes go to, null when there is none.
    Worksheet *currentWorksheet() const;
    // The current sheet, adding the default one to an empty workbook.
    Worksheet *ensureWorksheet();
    QStringList sheetNames() const;

    // Leaves the workbook empty on failure, and says why.
    LoadFailure load(const QString &fileName, const LoadLimits &limits = LoadLimits());
    // The package as the bytes of an .xlsx file. A workbook without sheets is
    // saved with one empty sheet, since a workbook file needs at least one.
    bool savePackage(QByteArray *archive) const;

    static bool isValidSheetName(const QString &name);

private:
    Q_DISABLE_COPY(Workbook)

    LoadFailure loadPackage(const QString &fileName, const LoadLimits &limits);
    bool hasSheet(const QString &name) const;
    QString defaultSheetName() const;
    void clear();

    std::vector<std::unique_ptr<Worksheet>> m_sheets;
    int m_current = -1;
};

} // namespace QXlsx
