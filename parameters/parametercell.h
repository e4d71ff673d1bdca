#pragma once

#include <QString>
#include <QVariant>

class QWidget;

// A parameter input against a cell of the parameter workbook: the text an export writes
// for the input's value, and whether an imported cell is a value the input can take and
// its register can hold. The input's description and its registers are ParameterValue's.
class ParameterCell
{
public:
    // Why a workbook cell cannot be applied to an input.
    enum class Verdict { Ok, NotANumber, OutOfRange, NoSuchOption, NotADateTime, DoesNotFit };

    // A workbook cell as text: whole numbers without a decimal point.
    static QString cellText(const QVariant &cell);

    // The input's value as the workbook holds it.
    static QString exportText(const QWidget *input);
    // Checks a workbook cell against the input and gives the value to set with
    // ParameterValue::setValue.
    static Verdict cellValue(const QWidget *input, const QVariant &cell, QVariant *value);
};
