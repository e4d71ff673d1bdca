#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

// The parameter workbook: one sheet with the header row "sequence", "*Address", "Name",
// "*Value" and one row per bound parameter. Export writes it; import reads the address and
// value columns back. A workbook comes from anywhere, so reading it checks its shape and
// hands on cell contents only; whether a value suits its input is the page's decision.
class ParameterWorkbook
{
public:
    struct Row
    {
        int row = 0;     // the sheet's row number, counted from 1
        QString address; // column B, trimmed text; the marker of a parameter row
        QString name;    // column C
        QVariant value;  // column D as the workbook layer reads it (text when written here)
    };

    enum class Status {
        Ok,
        Unreadable,          // not an .xlsx package the layer can load
        NotParameterSheet,   // its current sheet lacks the header row of a parameter workbook
        TooManyRows,         // a value stands below row MaxSheetRows
        TooLarge,            // a part of the package inflates past MaxPartBytes
        Stopped,             // the reading thread was asked to stop
        BlankRow,            // its parameter rows stop at a row without an address, and more follow
        ValueWithoutAddress, // a row holds a value but no address
        TooManyParameterRows, // more parameter rows than the page has parameters
        NoParameterRows,      // the header row alone
    };

    // A parameter workbook holds one row per parameter, a few hundred at most. Anything far
    // larger is refused before it is read whole: a sheet of 300,000 rows or a small file that
    // inflates to gigabytes would take the memory and time of a spreadsheet program.
    static constexpr int MaxSheetRows = 10000;
    static constexpr qint64 MaxPartBytes = 16 * 1024 * 1024;

    // The header texts, translated in the context "Configure" at the time of the call.
    static QStringList headers();

    // Writes the header row and one row per entry, in order, with sequence 1, 2, ...
    // A failed save leaves what was under that name, and `failure` names the file and cause.
    static bool save(const QString &fileName, const QList<Row> &rows, QString *failure = nullptr);

    // Reads the data rows from row 2 on, up to the first empty address cell. A workbook whose
    // rows go on after that cell (`at` gets the empty row), that has a value in a row without
    // an address (`at` gets that row), that holds more than maxRows rows (`at` gets the first
    // row beyond them) or none is refused: whatever part of it were written, the unit would
    // end up with something the user did not mean. The whole file is held to the bounds
    // above. It takes as long as the file needs: run it away from the window.
    static Status load(const QString &fileName, int maxRows, QList<Row> *rows, int *at = nullptr);
};

Q_DECLARE_METATYPE(ParameterWorkbook::Row)
Q_DECLARE_METATYPE(ParameterWorkbook::Status)
