#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

class QObject;

// Turns raw holding-register values into the texts shown for a register item, following
// the description that the item's value label carries ("rate", "format", "signed", "unit",
// "sel"). The print format comes from an installed file, so it is checked before use: only
// a single numeric conversion is handed to printf.
class RegisterDecoder
{
public:
    enum class Conversion {
        Invalid,  // not exactly one usable numeric conversion
        Integer,  // %d or %i: the value is truncated toward zero
        Floating, // %f, %e, %g and their upper-case forms
    };

    RegisterDecoder() = default;
    RegisterDecoder(const QString &rate, const QString &format, const QString &signedFlag,
                    const QString &unit, const QString &options);

    // The description carried by a value label's dynamic properties.
    static RegisterDecoder fromLabel(const QObject *label);

    const QString &format() const { return m_format; }
    const QString &unit() const { return m_unit; }

    // The register after the sign rule: 0..65535, or -32768..32767 when marked signed.
    int signedValue(int raw) const;
    // The signed value times the scale factor, as the device's 32-bit float.
    float scaled(int raw) const;

    // The whole chain for one register: format, option text, unit. Empty when the item has
    // no format (its value is not shown).
    QString displayText(int raw, const QString &language) const;

    // The number printed with the item's format; empty without a format.
    QString numberText(double value) const;
    // The option whose "no" equals text, in the language ("en" takes the English name);
    // text itself when none matches.
    QString optionText(const QString &text, const QString &language) const;
    // Text followed by the unit, unless it already ends with it (ignoring case).
    QString withUnit(const QString &text) const;

    // What a format does with its value; anything but one conversion of the listed kinds,
    // with at most two-digit width and precision, is Invalid.
    static Conversion conversionOf(const QString &format);
    // The value printed with format, or as a plain number when the format is Invalid or the
    // value does not fit the conversion.
    static QString print(const QString &format, double value);
    static QString plainNumber(double value);

    // The register an item shows from an answer: the first of a list, a single value as it is;
    // nothing for an empty list, which holds no register to show.
    static std::optional<QVariant> firstRegister(const QVariant &registers);

    // Two characters per register, high byte first, skipping zero bytes and other control
    // characters: serial numbers and similar device texts.
    static QString pairText(const QVariantList &registers);
    // One character per register from its low byte, skipping zero and control bytes.
    static QString lowByteText(const QVariantList &registers);

private:
    QString m_rate;
    QString m_format;
    QString m_signed;
    QString m_unit;
    QString m_options;
};
