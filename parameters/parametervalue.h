#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>

class QComboBox;
class QWidget;

// How a bound input of the parameter page turns into holding-register values and back. An
// input carries its description as the dynamic properties "address", "len", "rate" and
// "format" set from "parameter.xml"; its kind comes from its class. How it meets a cell of
// the parameter workbook is ParameterCell's.
class ParameterValue
{
public:
    enum class Kind {
        Other,    // nothing to read or write
        Choice,   // QComboBox, one option per register value
        Integer,  // QSpinBox
        Decimal,  // QDoubleSpinBox
        Text,     // QLineEdit, the passwords
        DateTime, // QDateTimeEdit, the device's clock in three registers
    };

    static Kind kindOf(const QWidget *input);

    // The register address of an input, or -1 when it has none that fits a register.
    static int address(const QWidget *input);
    // A register as parameter.xml may write it ("E014", "0xE014", "00E014"), or -1 when the
    // text names none. The page binds its inputs by this reading, and a workbook row that
    // carries the text as written must find its input by the same.
    static int registerNumber(const QString &text);
    // The number of registers to read: "len", 1 when absent.
    static int readCount(const QWidget *input);

    // The scale factor from register to shown value: 0 when it is not a finite number.
    static float readRate(const QWidget *input);
    // The scale factor used to write: 1 when it is not a finite number or below 0.0001.
    static float writeRate(const QWidget *input);

    // Whether an input shows a register value as the unit sent it.
    enum class Shown {
        Yes,
        NoSuchOption, // a choice without an option of that number
        OutOfRange,   // a number beyond what the input takes
    };

    // Shows one register value (0..65535) in an input of any kind but the clock. A value the
    // input cannot hold leaves it as it was: a spin box would show its limit and a choice its
    // previous option, either one passing for what the unit holds.
    static Shown showRegister(QWidget *input, uint raw);
    // A register value in the input's terms, as the input would show it: "65.0", "7".
    static QString registerText(const QWidget *input, uint raw);
    // The range a number input takes, in its own decimals: "48.0" and "60.0".
    static void rangeTexts(const QWidget *input, QString *minimum, QString *maximum);
    // The clock's three registers; false, and the input unchanged, when they hold no date.
    static bool showDateTime(QWidget *input, const QVariantList &registers);

    // The registers that write the input's value; empty when it gives none (not a number,
    // no option, a value that does not fit one register).
    static QVector<quint16> registersOf(const QWidget *input);
    // The same for a value the input does not hold yet, in the form setValue takes.
    static QVector<quint16> registersOfValue(const QWidget *input, const QVariant &value);

    // A password as its register: a whole number 0..65535 in decimal digits, blanks around
    // allowed; false for anything else ("-1", "1.5", "1e3", "70000"), which is never
    // converted into some other number.
    static bool passwordRegister(const QString &text, quint16 *reg);
    // value / rate rounded half up, as a 16-bit register (negatives in two's complement);
    // false when the result lies outside -32768..65535.
    static bool scaledRegister(double value, float rate, quint16 *reg);

    // Year-month, day-hour, minute-second, one number per byte; empty outside 2000..2099,
    // which two year digits cannot tell apart.
    static QVector<quint16> packDateTime(const QDateTime &dateTime);
    // An invalid QDateTime when the registers hold no valid date and time.
    static QDateTime unpackDateTime(const QVariantList &registers);

    // Decimals a QDoubleSpinBox takes from a print format; -1 keeps its own.
    static int decimalsOf(const QString &format);

    // The first option from `from` on whose "no" reads as the value; -1 when none does.
    static int optionIndex(const QComboBox *combo, qint64 value, int from = 0);

    // Sets the input to a value in the form its kind takes: an option's index, a date and
    // time, a text or a number.
    static void setValue(QWidget *input, const QVariant &value);
};
