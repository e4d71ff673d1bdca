/*
 * Decodes a register in a fixed order: the sign rule, the scale factor, a printf format, the
 * option name, then the unit. A format is parsed before use. It may hold one lone "%" followed by
 * up to five flags, a width and precision of at most two ASCII digits, and one of d, i, f, F, e,
 * E, g or G. The rest must be literal text with "%%" as its only escape, so printf only ever gets
 * the one argument of the matching type. Any other format falls back to a plain seven-digit
 * number. Helpers pick the register an answer holds and turn register lists into text.
 */
#include "registerdecoder.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// Wider fields are no display format, and an unchecked width lets a file ask printf for
// gigabytes.
constexpr int MaxFieldDigits = 2;

// The conversion stays Invalid unless every check passes, so callers test only that field.
struct ParsedFormat
{
    RegisterDecoder::Conversion conversion = RegisterDecoder::Conversion::Invalid;
    QString prefix;
    QString suffix;
    // It starts at the lone "%" and ends at the conversion letter, with no length modifier.
    QByteArray directive; // "%" flags width precision conversion, ASCII only
};

// Literal text of a format with "%%" made into "%"; false when a lone "%" remains.
bool literalText(const QString &text, QString *out)
{
    // "50%%" gives "50%". "5%d" gives false, because that lone "%" would be a second conversion.
    out->clear();
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%')) {
            out->append(text.at(i));
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('%')) {
            out->append(QLatin1Char('%'));
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

ParsedFormat parseFormat(const QString &format)
{
    ParsedFormat parsed;
    // Finds the first "%" that is not part of a "%%" pair. For example, "%%%.1f" gives start 2.
    int start = -1;
    for (int i = 0; i < format.size(); ++i) {
        if (format.at(i) != QLatin1Char('%')) {
            continue;
        }
        if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('%')) {
            ++i;
            continue;
        }
        start = i;
        break;
    }
    // A format with no conversion at all is Invalid, and `print` then shows a plain number.
    if (start < 0) {
        return parsed;
    }

    int i = start + 1;
    auto isFlag = [](QChar c) {
        return c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char(' ') ||
               c == QLatin1Char('#') || c == QLatin1Char('0');
    };
    int flags = 0;
    // At most five flag characters are skipped. A further "0" counts as a width digit, and any
    // other flag reaches the conversion check and is rejected.
    while (i < format.size() && isFlag(format.at(i)) && flags < 5) {
        ++i;
        ++flags;
    }
    int digits = 0;
    // `isDigit` also accepts digits from other scripts, which printf would not read as a width.
    while (i < format.size() && format.at(i).isDigit() && format.at(i).unicode() < 128) {
        ++i;
        ++digits;
    }
    // "%12d" passes, but "%123d" is Invalid. A "." with no digits after it is accepted as
    // precision 0.
    if (digits > MaxFieldDigits) {
        return parsed;
    }
    if (i < format.size() && format.at(i) == QLatin1Char('.')) {
        ++i;
        digits = 0;
        while (i < format.size() && format.at(i).isDigit() && format.at(i).unicode() < 128) {
            ++i;
            ++digits;
        }
        if (digits > MaxFieldDigits) {
            return parsed;
        }
    }
    // A format that ends after its width, as in "%5", has no conversion and is Invalid.
    if (i >= format.size()) {
        return parsed;
    }
    RegisterDecoder::Conversion kind = RegisterDecoder::Conversion::Invalid;
    // Length modifiers such as "l" land in the default case. Each accepted letter matches the int
    // or double that `print` passes.
    switch (format.at(i).unicode()) {
    case 'd':
    case 'i':
        kind = RegisterDecoder::Conversion::Integer;
        break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        kind = RegisterDecoder::Conversion::Floating;
        break;
    default:
        return parsed;
    }
    // The text before and after the directive may hold no other lone "%". "%d%s" is Invalid
    // because "%s" is left in its suffix.
    if (!literalText(format.left(start), &parsed.prefix) ||
        !literalText(format.mid(i + 1), &parsed.suffix)) {
        return parsed;
    }
    // Every character accepted above is ASCII, so the Latin-1 form holds it unchanged.
    parsed.directive = format.mid(start, i + 1 - start).toLatin1();
    parsed.conversion = kind;
    return parsed;
}

bool isReadable(int byte)
{
    // Bytes 0x80 to 0xFF count as readable and become Latin-1 characters.
    return byte >= 0x20 && byte != 0x7F;
}

} // namespace

RegisterDecoder::RegisterDecoder(const QString &rate, const QString &format,
                                 const QString &signedFlag, const QString &unit,
                                 const QString &options)
    : m_rate(rate)
    , m_format(format)
    , m_signed(signedFlag)
    , m_unit(unit)
    , m_options(options)
{
}

RegisterDecoder RegisterDecoder::fromLabel(const QObject *label)
{
    // A null label gives a decoder with an empty format, so `displayText` returns an empty text.
    if (!label) {
        return RegisterDecoder();
    }
    return RegisterDecoder(label->property("rate").toString(), label->property("format").toString(),
                           label->property("signed").toString(), label->property("unit").toString(),
                           label->property("sel").toString());
}

int RegisterDecoder::signedValue(int raw) const
{
    // Only the exact text "S" marks a register as signed. For example, raw 0xFFFE gives -2.
    if (m_signed == QLatin1String("S") && raw >= 0x8000) {
        return raw - 0x10000;
    }
    return raw;
}

float RegisterDecoder::scaled(int raw) const
{
    bool ok = false;
    float rate = m_rate.toFloat(&ok);
    // A rate that does not parse, is not above zero or is not finite counts as 1. For example,
    // rate "0.1" with raw 235 gives 23.5.
    if (!ok || !(rate > 0) || !std::isfinite(rate)) {
        rate = 1;
    }
    return float(signedValue(raw)) * rate;
}

QString RegisterDecoder::displayText(int raw, const QString &language) const
{
    if (m_format.isEmpty()) {
        return QString();
    }
    // The option is looked up by the printed number, and the unit is added after that, so it also
    // follows an option name.
    return withUnit(optionText(numberText(scaled(raw)), language));
}

QString RegisterDecoder::numberText(double value) const
{
    if (m_format.isEmpty()) {
        return QString();
    }
    return print(m_format, value);
}

QString RegisterDecoder::optionText(const QString &text, const QString &language) const
{
    const QStringList entries = m_options.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        // An entry reads "no:cname:ename". Matching compares printed text, so "1" matches a "%d"
        // reading, but not a "%.1f" reading, which prints "1.0".
        const QStringList fields = entry.split(QLatin1Char(':'));
        // A text containing ":" would shift the fields; such an entry is not an option.
        if (fields.size() != 3) {
            continue;
        }
        if (fields.at(0) == text) {
            // Any language other than "en" gets the Chinese field.
            return language == QLatin1String("en") ? fields.at(2) : fields.at(1);
        }
    }
    return text;
}

QString RegisterDecoder::withUnit(const QString &text) const
{
    // With unit "kw", the text "5kW" already ends with it and is returned unchanged.
    if (m_unit.isEmpty() || text.endsWith(m_unit, Qt::CaseInsensitive)) {
        return text;
    }
    return text + m_unit;
}

RegisterDecoder::Conversion RegisterDecoder::conversionOf(const QString &format)
{
    return parseFormat(format).conversion;
}

QString RegisterDecoder::print(const QString &format, double value)
{
    const ParsedFormat parsed = parseFormat(format);
    if (parsed.conversion == Conversion::Integer) {
        // The value is truncated toward zero, so -2.7 prints as -2. NaN, infinity and values
        // outside int print as plain numbers instead.
        const double truncated = std::trunc(value);
        if (!std::isfinite(truncated) || truncated < std::numeric_limits<int>::min() ||
            truncated > std::numeric_limits<int>::max()) {
            return plainNumber(value);
        }
        return parsed.prefix + QString::asprintf(parsed.directive.constData(), int(truncated)) +
               parsed.suffix;
    }
    if (parsed.conversion == Conversion::Floating) {
        return parsed.prefix + QString::asprintf(parsed.directive.constData(), value) +
               parsed.suffix;
    }
    return plainNumber(value);
}

QString RegisterDecoder::plainNumber(double value)
{
    // Seven digits: what a 32-bit float holds, without its noise.
    return QString::number(value, 'g', 7);
}

std::optional<QVariant> RegisterDecoder::firstRegister(const QVariant &registers)
{
    // A value that does not convert to a list is the register itself.
    if (!registers.canConvert<QVariantList>()) {
        return registers;
    }
    const QVariantList list = registers.toList();
    if (list.isEmpty()) {
        return std::nullopt;
    }
    return list.first();
}

QString RegisterDecoder::pairText(const QVariantList &registers)
{
    QString text;
    for (const QVariant &reg : registers) {
        const int value = reg.toInt();
        // Zero, negative values and anything above 16 bits are skipped whole.
        if (value <= 0 || value > 0xFFFF) {
            continue;
        }
        // For example, 0x4142 gives the two characters "AB", and 0x4100 gives only "A".
        const int high = value >> 8;
        const int low = value & 0xFF;
        if (isReadable(high)) {
            text.append(QChar::fromLatin1(char(high)));
        }
        if (isReadable(low)) {
            text.append(QChar::fromLatin1(char(low)));
        }
    }
    return text;
}

QString RegisterDecoder::lowByteText(const QVariantList &registers)
{
    QString text;
    for (const QVariant &reg : registers) {
        const int value = reg.toInt();
        if (value <= 0 || value > 0xFFFF) {
            continue;
        }
        const int low = value & 0xFF;
        if (isReadable(low)) {
            text.append(QChar::fromLatin1(char(low)));
        }
    }
    return text;
}
