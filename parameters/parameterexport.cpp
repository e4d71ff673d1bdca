#include "parameterexport.h"

#include "msgbox.h"
#include "parametercell.h"
#include "parameterinputs.h"
#include "parameterworkbook.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

void ParameterExport::save(const ParameterInputs &inputs, QPushButton *button,
                           const QString &fileName)
{
    const QString title = button->text();
    QString name = fileName;
    if (QFileInfo(name).suffix().isEmpty()) {
        name += QStringLiteral(".xlsx");
    }

    // Only what the unit on screen gave or the user typed for it: an empty input would go
    // out as whatever number the form holds, and be written to a unit on the next import.
    // The rows of the others are left out, so the workbook imports as it stands.
    QList<ParameterWorkbook::Row> rows;
    bool anyValue = false;
    for (const ParameterInputs::Entry &entry : inputs.entries()) {
        QWidget *input = entry.input;
        if (!input) {
            continue;
        }
        // A workbook gets copied and mailed around; a unit's password does not go with it,
        // its row stays empty.
        const bool password = inputs.isPassword(input);
        if (!password && !inputs.isKnown(input)) {
            continue;
        }
        ParameterWorkbook::Row row;
        row.address = input->property("address").toString().trimmed();
        row.name = entry.label->text();
        row.name.chop(1);
        if (!password) {
            const QString text = ParameterCell::exportText(input);
            row.value = text;
            anyValue = anyValue || !text.isEmpty();
        }
        rows.append(row);
    }
    if (!anyValue) {
        MsgBox::error(title, tr("Nothing to export: no value was read from the selected unit. "
                                "Read its parameters first."));
        return;
    }
    button->setEnabled(false);
    // A failed save leaves whatever was under that name; the user learns the file and why.
    QString failure;
    const bool saved = ParameterWorkbook::save(name, rows, &failure);

    const QPointer<QPushButton> stillThere(button);
    if (saved) {
        MsgBox::info(title, tr("Export complete."));
    } else {
        MsgBox::error(title, failure.isEmpty() ? tr("Export fail.")
                                               : tr("Export fail.") + QLatin1Char('\n') + failure);
    }
    if (stillThere) {
        stillThere->setEnabled(true);
    }
}
