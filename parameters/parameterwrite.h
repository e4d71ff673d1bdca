#pragma once

#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

class QWidget;

// One write of a run: an input's registers (or the debug register's), and for an import the
// value the input takes just before it is sent.
struct ParameterWrite
{
    ParameterWrite() = default;
    ParameterWrite(QWidget *input, int reg, const QVector<quint16> &values, const QString &label)
        : input(input)
        , reg(reg)
        , values(values)
        , label(label)
    {
    }

    QWidget *input = nullptr; // none for the debug register
    int reg = -1;
    QVector<quint16> values;
    QVariant value; // import: set on the input before the write; invalid for Write
    int row = 0;    // import: the workbook row
    QString label;  // how the message names it
};

// A line of a run's message with the workbook row it belongs to (0 outside an import).
using RowLine = QPair<int, QString>;
