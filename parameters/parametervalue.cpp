/*
 * Converts between the bound inputs of the parameter page and 16-bit holding-register values, in
 * both directions. kindOf sorts an input by its widget class, and every conversion switches on
 * that kind, reading the scale, count and format from the input's dynamic properties. Reading
 * multiplies the raw register by readRate and fits the result to the input, refusing values it
 * could not hold. Writing takes the input's current value (registersOf) or a given one
 * (registersOfValue) and divides it by writeRate through scaledRegister, while the clock packs
 * into three registers of byte pairs. All functions are static and keep no state between calls.
 */
#include "parametervalue.h"

#include "curvedescription.h"
#include "registerdecoder.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace {

// A parameter is one register read as 0..65535, or written as a signed value.
constexpr double LowestRegister = -32768;
// Together with LowestRegister this admits both signed and unsigned readings of one register: a
// scaled -1 is written as 0xFFFF.
constexpr double HighestRegister = 65535;
// The cap readCount puts on "len".
constexpr int MaxReadCount = 125;

// Key in a combo option's UserRole map whose text, read as an unsigned number, is the register
// value that option stands for.
const QString NoKey = QStringLiteral("no");

float rateOf(const QWidget *input, bool *ok)
{
    // A missing property gives an empty string, so ok turns false and the rate is 0.
    const float rate = input->property("rate").toString().toFloat(ok);
    *ok = *ok && std::isfinite(rate);
    return *ok ? rate : 0.0f;
}

int truncatedInt(double value)
{
    // NaN and infinities become 0 rather than reaching the cast.
    if (!std::isfinite(value)) {
        return 0;
    }
    const double truncated = std::trunc(value);
    // Truncates toward zero, then clamps so the cast to int is defined: -2.7 gives -2, and 1e12
    // gives the int maximum.
    return int(qBound<double>(std::numeric_limits<int>::min(), truncated,
                              std::numeric_limits<int>::max()));
}

// As a QDoubleSpinBox keeps a value: rounded to its decimals, the way it compares it with its
// range.
double roundedTo(double value, int decimals)
{
    // Round-trips through text: 64.96 with one decimal becomes 65.0.
    return QString::number(value, 'f', decimals).toDouble();
}

QString twoDigits(int byte)
{
    // Pads to two digits, so 7 becomes "07" and fits the fixed pattern unpackDateTime parses.
    return QStringLiteral("%1").arg(byte, 2, 10, QLatin1Char('0'));
}

} // namespace

ParameterValue::Kind ParameterValue::kindOf(const QWidget *input)
{
    if (qobject_cast<const QComboBox *>(input)) {
        return Kind::Choice;
    }
    if (qobject_cast<const QDoubleSpinBox *>(input)) {
        return Kind::Decimal;
    }
    if (qobject_cast<const QSpinBox *>(input)) {
        return Kind::Integer;
    }
    if (qobject_cast<const QLineEdit *>(input)) {
        return Kind::Text;
    }
    if (qobject_cast<const QDateTimeEdit *>(input)) {
        return Kind::DateTime;
    }
    return Kind::Other;
}

int ParameterValue::address(const QWidget *input)
{
    if (!input) {
        return -1;
    }
    const QVariant text = input->property("address");
    // A property that registerNumber cannot read also gives -1.
    return text.isValid() ? registerNumber(text.toString()) : -1;
}

int ParameterValue::registerNumber(const QString &text)
{
    bool ok = false;
    const int value = CurveDescription::hexAddress(text, &ok);
    return ok ? value : -1;
}

int ParameterValue::readCount(const QWidget *input)
{
    const QVariant text = input ? input->property("len") : QVariant();
    if (!text.isValid()) {
        return 1;
    }
    bool ok = false;
    const int count = text.toString().trimmed().toInt(&ok);
    // Anything unparsable or below 1 reads one register, and "200" is cut to 125.
    return ok && count >= 1 ? qMin(count, MaxReadCount) : 1;
}

float ParameterValue::readRate(const QWidget *input)
{
    bool ok = false;
    return rateOf(input, &ok);
}

float ParameterValue::writeRate(const QWidget *input)
{
    bool ok = false;
    const float rate = rateOf(input, &ok);
    // A missing, zero or tiny rate writes the value unscaled instead of dividing by it.
    return ok && std::fabs(rate) >= 0.0001f ? rate : 1.0f;
}

ParameterValue::Shown ParameterValue::showRegister(QWidget *input, uint raw)
{
    // Only the low 16 bits count; with rate 0.1, raw 650 gives 65.0.
    const float value = readRate(input) * float(raw & 0xFFFF);
    switch (kindOf(input)) {
    case Kind::Decimal: {
        auto *spin = static_cast<QDoubleSpinBox *>(input);
        // Rounded before the range check, so 59.96 with one decimal is compared as 60.0, the value
        // the spin box would hold.
        const double shown = roundedTo(double(value), spin->decimals());
        if (shown < spin->minimum() || shown > spin->maximum()) {
            return Shown::OutOfRange;
        }
        spin->setValue(shown);
        break;
    }
    case Kind::Integer: {
        auto *spin = static_cast<QSpinBox *>(input);
        // Truncated, so 7.9 shows as 7.
        const int shown = truncatedInt(double(value));
        if (shown < spin->minimum() || shown > spin->maximum()) {
            return Shown::OutOfRange;
        }
        spin->setValue(shown);
        break;
    }
    case Kind::Text: {
        auto *edit = static_cast<QLineEdit *>(input);
        // A zero result, or a negative one from a negative rate, clears the field instead of
        // printing it.
        if (value > 0) {
            QString format = input->property("format").toString();
            if (format.isEmpty()) {
                format = QStringLiteral("%d");
            }
            // The format comes from an installed file: only a checked numeric conversion
            // reaches printf.
            edit->setText(RegisterDecoder::print(format, double(value)));
        } else {
            edit->clear();
        }
        break;
    }
    case Kind::Choice: {
        auto *combo = static_cast<QComboBox *>(input);
        // The option is looked up by its "no", not by its position in the list.
        const int index = optionIndex(combo, qint64(truncatedInt(double(value))));
        if (index < 0) {
            return Shown::NoSuchOption;
        }
        combo->setCurrentIndex(index);
        break;
    }
    case Kind::DateTime:
    case Kind::Other:
        break;
    }
    return Shown::Yes;
}

QString ParameterValue::registerText(const QWidget *input, uint raw)
{
    const double value = double(readRate(input) * float(raw & 0xFFFF));
    switch (kindOf(input)) {
    case Kind::Decimal: {
        const int decimals = static_cast<const QDoubleSpinBox *>(input)->decimals();
        // 65 in a one-decimal box gives "65.0".
        return QString::number(roundedTo(value, decimals), 'f', decimals);
    }
    case Kind::Integer:
    case Kind::Choice:
        return QString::number(truncatedInt(value));
    case Kind::Text:
    case Kind::DateTime:
    case Kind::Other:
        break;
    }
    // Kinds without their own form use six significant digits.
    return QString::number(value, 'g', 6);
}

void ParameterValue::rangeTexts(const QWidget *input, QString *minimum, QString *maximum)
{
    // Inputs that are neither spin box leave both outputs untouched.
    if (const auto *decimal = qobject_cast<const QDoubleSpinBox *>(input)) {
        *minimum = QString::number(decimal->minimum(), 'f', decimal->decimals());
        *maximum = QString::number(decimal->maximum(), 'f', decimal->decimals());
    } else if (const auto *integer = qobject_cast<const QSpinBox *>(input)) {
        *minimum = QString::number(integer->minimum());
        *maximum = QString::number(integer->maximum());
    }
}

bool ParameterValue::showDateTime(QWidget *input, const QVariantList &registers)
{
    auto *edit = qobject_cast<QDateTimeEdit *>(input);
    const QDateTime dateTime = unpackDateTime(registers);
    // Both checks come before setting, so a bad register set leaves the edit as it was.
    if (!edit || !dateTime.isValid()) {
        return false;
    }
    edit->setDateTime(dateTime);
    return true;
}

QVector<quint16> ParameterValue::registersOf(const QWidget *input)
{
    QVariant value;
    switch (kindOf(input)) {
    case Kind::Decimal:
        value = static_cast<const QDoubleSpinBox *>(input)->value();
        break;
    case Kind::Integer:
        value = static_cast<const QSpinBox *>(input)->value();
        break;
    case Kind::Text:
        value = static_cast<const QLineEdit *>(input)->text();
        break;
    case Kind::Choice:
        // The index is passed on; registersOfValue maps it to that option's "no".
        value = static_cast<const QComboBox *>(input)->currentIndex();
        break;
    case Kind::DateTime:
        value = static_cast<const QDateTimeEdit *>(input)->dateTime();
        break;
    case Kind::Other:
        break;
    }
    return registersOfValue(input, value);
}

QVector<quint16> ParameterValue::registersOfValue(const QWidget *input, const QVariant &given)
{
    double value = 0;
    switch (kindOf(input)) {
    case Kind::Decimal:
    case Kind::Integer:
        value = given.toDouble();
        break;
    case Kind::Text: {
        bool ok = false;
        const float number = given.toString().toFloat(&ok);
        // Empty or non-numeric text writes nothing.
        if (!ok || !std::isfinite(number)) {
            return {};
        }
        value = double(number);
        break;
    }
    case Kind::Choice: {
        const QVariant data =
            static_cast<const QComboBox *>(input)->itemData(given.toInt(), Qt::UserRole);
        const QVariantMap option = data.toMap();
        if (!data.isValid() || !option.contains(NoKey)) {
            return {};
        }
        bool ok = false;
        const uint no = option.value(NoKey).toString().toUInt(&ok);
        if (!ok) {
            return {};
        }
        value = double(no);
        break;
    }
    case Kind::DateTime:
        // The clock skips scaling and writes its three packed registers.
        return packDateTime(given.toDateTime());
    case Kind::Other:
        return {};
    }
    quint16 reg = 0;
    // Every numeric kind, the option numbers included, goes through the write rate.
    if (!scaledRegister(value, writeRate(input), &reg)) {
        return {};
    }
    return {reg};
}

bool ParameterValue::scaledRegister(double value, float rate, quint16 *reg)
{
    const double scaled = value / double(rate);
    // Checked before rounding: qRound of a value beyond int is undefined, and a value that
    // does not fit one register would reach the device cut to its low 16 bits.
    if (!std::isfinite(scaled) || scaled < LowestRegister - 0.5 ||
        scaled >= HighestRegister + 0.5) {
        return false;
    }
    *reg = quint16(qRound(scaled) & 0xFFFF);
    return true;
}

bool ParameterValue::passwordRegister(const QString &text, quint16 *reg)
{
    const QString digits = text.trimmed();
    // At most five digits, so toUInt below cannot overflow; the largest is 99999.
    if (digits.isEmpty() || digits.size() > 5) {
        return false;
    }
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    const uint number = digits.toUInt();
    // "70000" passes the digit checks and fails here.
    if (number > 0xFFFF) {
        return false;
    }
    *reg = quint16(number);
    return true;
}

QVector<quint16> ParameterValue::packDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid()) {
        return {};
    }
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    // Only the last two year digits are stored, so the century is fixed to the 2000s.
    if (date.year() < 2000 || date.year() > 2099) {
        return {};
    }
    // Each register holds two fields, high byte first: day 15 and hour 10 give 0x0F0A.
    return {quint16(((date.year() % 100) << 8) | date.month()),
            quint16((date.day() << 8) | time.hour()),
            quint16((time.minute() << 8) | time.second())};
}

QDateTime ParameterValue::unpackDateTime(const QVariantList &registers)
{
    // Fewer than three registers cannot hold the clock.
    if (registers.size() < 3) {
        return QDateTime();
    }
    QVector<int> bytes;
    for (int i = 0; i < 3; ++i) {
        const uint value = registers.at(i).toUInt() & 0xFFFF;
        bytes.append(int(value >> 8));
        // High byte first, matching the order packDateTime writes.
        bytes.append(int(value & 0xFF));
    }
    const QString text =
        QStringLiteral("20%1-%2-%3 %4:%5:%6")
            .arg(twoDigits(bytes.at(0)), twoDigits(bytes.at(1)), twoDigits(bytes.at(2)),
                 twoDigits(bytes.at(3)), twoDigits(bytes.at(4)), twoDigits(bytes.at(5)));
    // A byte that is no valid field, such as month 13, makes the strict parse fail and yields an
    // invalid QDateTime.
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

int ParameterValue::decimalsOf(const QString &format)
{
    const QString f = format.trimmed();
    // "%d" in either case means no decimals.
    if (f.toLower() == QLatin1String("%d")) {
        return 0;
    }
    if (f.startsWith(QLatin1String("%.")) && f.endsWith(QLatin1Char('f'), Qt::CaseInsensitive) &&
        f.size() >= 3) {
        // The single character before the final 'f' is taken as the count: "%.2f" gives 2, while
        // "%5.2f" does not start with "%." and gives -1.
        const QChar digit = f.at(f.size() - 2);
        if (digit >= QLatin1Char('0') && digit <= QLatin1Char('9')) {
            return digit.digitValue();
        }
    }
    return -1;
}

int ParameterValue::optionIndex(const QComboBox *combo, qint64 value, int from)
{
    // A negative start counts as 0.
    for (int i = qMax(0, from); i < combo->count(); ++i) {
        bool ok = false;
        const uint no =
            combo->itemData(i, Qt::UserRole).toMap().value(NoKey).toString().toUInt(&ok);
        // An option whose "no" is missing or unparsable counts as 0, so a value of 0 matches the
        // first such option.
        if (qint64(ok ? no : 0) == value) {
            return i;
        }
    }
    return -1;
}

void ParameterValue::setValue(QWidget *input, const QVariant &value)
{
    switch (kindOf(input)) {
    case Kind::Choice:
        // A choice takes an option index here, not a register number.
        static_cast<QComboBox *>(input)->setCurrentIndex(value.toInt());
        break;
    case Kind::DateTime:
        static_cast<QDateTimeEdit *>(input)->setDateTime(value.toDateTime());
        break;
    case Kind::Text:
        static_cast<QLineEdit *>(input)->setText(value.toString());
        break;
    case Kind::Integer:
        static_cast<QSpinBox *>(input)->setValue(value.toInt());
        break;
    case Kind::Decimal:
        static_cast<QDoubleSpinBox *>(input)->setValue(value.toDouble());
        break;
    case Kind::Other:
        break;
    }
}
