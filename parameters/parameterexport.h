#pragma once

#include <QCoreApplication>
#include <QString>

class ParameterInputs;
class QPushButton;

// Export of the page's parameters as a workbook: one row per input that holds a value of the
// unit on screen, under the entry's own caption, and an empty row for each password.
class ParameterExport
{
    Q_DECLARE_TR_FUNCTIONS(ParameterExport)

public:
    // Saves the workbook (".xlsx" added to a name without a suffix) and ends with a message
    // box; button is off meanwhile.
    static void save(const ParameterInputs &inputs, QPushButton *button, const QString &fileName);
};
