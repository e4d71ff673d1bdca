#pragma once

#include <QString>

namespace QXlsx {

// Common part of every sheet of a workbook. Only worksheets are built; the
// other kinds exist so that callers can name the kind they ask for.
class AbstractSheet
{
public:
    enum SheetType { ST_WorkSheet, ST_ChartSheet, ST_DialogSheet, ST_MacroSheet };

    virtual ~AbstractSheet();

    QString sheetName() const { return m_name; }
    SheetType sheetType() const { return m_type; }

protected:
    AbstractSheet(const QString &name, SheetType type);

private:
    Q_DISABLE_COPY(AbstractSheet)

    QString m_name;
    SheetType m_type;
};

} // namespace QXlsx
