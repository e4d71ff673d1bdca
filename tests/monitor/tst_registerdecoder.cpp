/*
 * Checks how RegisterDecoder turns a raw 16-bit register into the text shown for it: scaling by a
 * rate, optional two's-complement sign, a printf-style format, a unit and a table of named options
 * picked by language. Each data function fills a QTest table row by row, and its partner slot
 * fetches the columns by name, builds or calls the decoder and compares the result. The formats
 * tests cover which print formats are accepted and the plain fallback used for the rest. fromLabel
 * reads the same settings from widget properties, and deviceText turns register lists into text
 * byte by byte.
 */
#include "registerdecoder.h"
#include "testmessages.h"

#include <QLabel>
#include <QtTest>

// Raw registers to shown texts, and the print formats an installed file may carry.
class TestRegisterDecoder : public QObject
{
    Q_OBJECT

private slots:
    // Each data function carries its slot's name plus _data, so QTest runs that slot once for
    // every row it adds.
    void displayText_data();
    void displayText();
    void formats_data();
    void formats();
    void fromLabel();
    void deviceText_data();
    void deviceText();
};

void TestRegisterDecoder::displayText_data()
{
    // displayText fetches these columns by name and type, so renaming or retyping one here must be
    // matched there. An option list is a run of entries, each holding a value, the text for cn and
    // the text for en, separated by colons and closed by a bar.
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("signedFlag");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("text");

    const QString states = QStringLiteral("3:电池模式:Battery mode|4:市电模式:Line mode|");

    // Only the upper-case S flag reads the raw value as signed 16 bits: 65535 becomes -1, and -1
    // times 0.1 gives -0.1.
    QTest::newRow("signed 65535 at 0.1") << "0.1"
                                         << "%.1f"
                                         << "S"
                                         << ""
                                         << ""
                                         << "en" << 65535 << "-0.1";
    QTest::newRow("unsigned 65535 at 0.1") << "0.1"
                                           << "%.1f"
                                           << ""
                                           << ""
                                           << ""
                                           << "en" << 65535 << "6553.5";
    // 0x7FFF is the largest value that stays positive, and 0x8000 is the first to wrap, to -32768.
    QTest::newRow("signed below 0x8000 stays positive") << "1"
                                                        << "%d"
                                                        << "S"
                                                        << ""
                                                        << ""
                                                        << "en" << 0x7FFF << "32767";
    QTest::newRow("signed 0x8000 is the lowest") << "1"
                                                 << "%d"
                                                 << "S"
                                                 << ""
                                                 << ""
                                                 << "en" << 0x8000 << "-32768";
    QTest::newRow("lower-case flag is not signed") << "1"
                                                   << "%d"
                                                   << "s"
                                                   << ""
                                                   << ""
                                                   << "en" << 65535 << "65535";
    // 19 * 0.1 = 1.9 prints as 1 under %d, so integer formats drop the fraction rather than round
    // it. In the signed row, 65536 - 19 reads as -19, scales to -1.9 and shows -1.
    QTest::newRow("integer format truncates") << "0.1"
                                              << "%d"
                                              << ""
                                              << ""
                                              << ""
                                              << "en" << 19 << "1";
    QTest::newRow("integer format truncates toward zero") << "0.1"
                                                          << "%d"
                                                          << "S"
                                                          << ""
                                                          << ""
                                                          << "en" << (65536 - 19) << "-1";
    // A rate that is zero, negative, not a number or empty falls back to 1, so the raw value is
    // shown unscaled.
    QTest::newRow("zero rate means 1") << "0"
                                       << "%d"
                                       << ""
                                       << ""
                                       << ""
                                       << "en" << 42 << "42";
    QTest::newRow("negative rate means 1") << "-2"
                                           << "%d"
                                           << ""
                                           << ""
                                           << ""
                                           << "en" << 42 << "42";
    QTest::newRow("unreadable rate means 1") << "abc"
                                             << "%d"
                                             << ""
                                             << ""
                                             << ""
                                             << "en" << 42 << "42";
    QTest::newRow("missing rate means 1") << ""
                                          << "%.1f"
                                          << ""
                                          << ""
                                          << ""
                                          << "en" << 42 << "42.0";
    // The unit follows the number directly with no space: 4998 * 0.01 = 49.98 gives 49.98Hz.
    QTest::newRow("hundredths") << "0.01"
                                << "%.2f"
                                << ""
                                << "Hz"
                                << ""
                                << "en" << 4998 << "49.98Hz";
    QTest::newRow("unit appended") << "0.1"
                                   << "%.1f"
                                   << ""
                                   << "V"
                                   << ""
                                   << "en" << 2301 << "230.1V";
    // An empty format makes the whole text empty, even when a unit and a matching option exist.
    QTest::newRow("no format shows nothing") << "0.1"
                                             << ""
                                             << ""
                                             << "V" << states << "en" << 4 << "";
    // With en the third field of the matching entry is shown, while cn and any other language code
    // take the second field.
    QTest::newRow("option in English") << "1"
                                       << "%d"
                                       << ""
                                       << "" << states << "en" << 4 << "Line mode";
    QTest::newRow("option in Chinese") << "1"
                                       << "%d"
                                       << ""
                                       << "" << states << "cn" << 3 << "电池模式";
    QTest::newRow("any other language takes the Chinese option")
        << "1"
        << "%d"
        << ""
        << "" << states << "de" << 3 << "电池模式";
    // When no entry matches, the formatted number is shown instead.
    QTest::newRow("no option for the value") << "1"
                                             << "%d"
                                             << ""
                                             << "" << states << "en" << 6 << "6";
    // Entries are compared with the printed text, not the raw number: %.1f turns 4 into 4.0, which
    // does not match the key 4.
    QTest::newRow("option matched on the formatted text") << "1"
                                                          << "%.1f"
                                                          << ""
                                                          << "" << states << "en" << 4 << "4.0";
    // The unit is not added when the option text already ends with it, compared without case, so
    // 230v stays 230v rather than becoming 230vV.
    QTest::newRow("option text already ends with the unit") << "1"
                                                            << "%d"
                                                            << ""
                                                            << "V"
                                                            << "230:230V:230V|"
                                                            << "en" << 230 << "230V";
    QTest::newRow("unit ending compared without case") << "1"
                                                       << "%d"
                                                       << ""
                                                       << "V"
                                                       << "230:230v:230v|"
                                                       << "en" << 230 << "230v";
    // An entry whose text splits into more than three fields is skipped, so the later entry
    // 1:one:One supplies the match.
    QTest::newRow("option with a colon in its text is no option") << "1"
                                                                  << "%d"
                                                                  << ""
                                                                  << ""
                                                                  << "1:a:b:c|1:one:One|"
                                                                  << "en" << 1 << "One";
    QTest::newRow("option list without separators") << "1"
                                                    << "%d"
                                                    << ""
                                                    << ""
                                                    << "garbage"
                                                    << "en" << 1 << "1";
    // A rejected format such as %s is not passed on to printf. The scaled value is printed plainly
    // and the unit is still appended.
    QTest::newRow("invalid format shows the plain value with its unit") << "0.1"
                                                                        << "%s"
                                                                        << ""
                                                                        << "V"
                                                                        << ""
                                                                        << "en" << 2301 << "230.1V";
}

void TestRegisterDecoder::displayText()
{
    QFETCH(QString, rate);
    QFETCH(QString, format);
    QFETCH(QString, signedFlag);
    QFETCH(QString, unit);
    QFETCH(QString, options);
    QFETCH(QString, language);
    QFETCH(int, raw);
    QFETCH(QString, text);

    const RegisterDecoder decoder(rate, format, signedFlag, unit, options);
    QCOMPARE(decoder.displayText(raw, language), text);
}

void TestRegisterDecoder::formats_data()
{
    // conversionOf classifies a format before print uses it. The enum is carried in the table and
    // compared as int.
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("conversion");
    QTest::addColumn<QString>("text");

    const int invalid = int(RegisterDecoder::Conversion::Invalid);
    const int integer = int(RegisterDecoder::Conversion::Integer);
    const int floating = int(RegisterDecoder::Conversion::Floating);

    // Accepted formats hold one d or i conversion, with optional flags, width and precision, or
    // one f, e or G conversion, with any literal text and %% around it. Integer conversions cut
    // toward zero: 12.9 gives 12 and -12.9 gives -12.
    QTest::newRow("%d") << "%d" << 12.9 << integer << "12";
    QTest::newRow("%i") << "%i" << -12.9 << integer << "-12";
    QTest::newRow("padded integer") << "%05d" << 42.0 << integer << "00042";
    QTest::newRow("width without %d is still an integer") << "%3d" << 7.0 << integer << "  7";
    QTest::newRow("%.1f") << "%.1f" << 3.45 << floating << "3.5";
    QTest::newRow("%e") << "%.2e" << 1234.0 << floating << "1.23e+03";
    QTest::newRow("%G") << "%G" << 0.5 << floating << "0.5";
    QTest::newRow("text around the number") << "T=%.1f ℃" << 21.24 << floating << "T=21.2 ℃";
    QTest::newRow("literal percent") << "%d%%" << 55.0 << integer << "55%";
    // Rejected formats fall back to a plain number. These include conversions for other argument
    // types, more than one conversion, length modifiers, a star width, a very large width or
    // precision, a trailing lone percent, and formats with no conversion at all.
    QTest::newRow("%s must not reach printf") << "%s" << 3.5 << invalid << "3.5";
    QTest::newRow("%n must not reach printf") << "%n" << 3.5 << invalid << "3.5";
    QTest::newRow("%p") << "%p" << 3.5 << invalid << "3.5";
    QTest::newRow("%x") << "%x" << 255.0 << invalid << "255";
    QTest::newRow("%c") << "%c" << 65.0 << invalid << "65";
    QTest::newRow("two conversions") << "%d %d" << 1.0 << invalid << "1";
    QTest::newRow("number then string") << "%d%s" << 1.0 << invalid << "1";
    QTest::newRow("length modifier") << "%ld" << 1.0 << invalid << "1";
    QTest::newRow("long double") << "%Lf" << 1.5 << invalid << "1.5";
    QTest::newRow("star width") << "%*d" << 1.0 << invalid << "1";
    QTest::newRow("huge width") << "%999999999d" << 1.0 << invalid << "1";
    QTest::newRow("huge precision") << "%.500f" << 1.0 << invalid << "1";
    QTest::newRow("lone percent at the end") << "%.1f%" << 1.0 << invalid << "1";
    QTest::newRow("no conversion") << "volts" << 230.0 << invalid << "230";
    QTest::newRow("only a percent") << "%" << 230.0 << invalid << "230";
    QTest::newRow("escaped percent only") << "%%" << 230.0 << invalid << "230";
    // These stay classified as Integer yet print in the plain form, since 1e12 does not fit an int
    // and NaN has no integer value.
    QTest::newRow("integer out of range") << "%d" << 1e12 << integer << "1e+12";
    QTest::newRow("not a number") << "%d" << std::nan("") << integer << "nan";
    // 0.1f * 19 carries float rounding error once widened to double, yet the plain form must still
    // read 1.9.
    QTest::newRow("plain value keeps float digits")
        << "bad" << double(0.1f * 19) << invalid << "1.9";
}

void TestRegisterDecoder::formats()
{
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(int, conversion);
    QFETCH(QString, text);

    // Both the class and the printed text are checked, so a format that prints correctly through
    // the fallback is still caught if it is classified wrongly.
    QCOMPARE(int(RegisterDecoder::conversionOf(format)), conversion);
    QCOMPARE(RegisterDecoder::print(format, value), text);
}

void TestRegisterDecoder::fromLabel()
{
    // fromLabel reads the decoder settings from the dynamic properties rate, format, signed, unit
    // and sel.
    QLabel label;
    label.setProperty("rate", QStringLiteral("0.1"));
    label.setProperty("format", QStringLiteral("%.1f"));
    label.setProperty("signed", QStringLiteral("S"));
    label.setProperty("unit", QStringLiteral("A"));
    label.setProperty("sel", QStringLiteral("0.0:无:None|"));
    const RegisterDecoder decoder = RegisterDecoder::fromLabel(&label);
    // Read as signed, 65536 - 307 is -307, which times 0.1 gives -30.7, followed by the unit A.
    // Raw 0 prints as 0.0 and matches the entry key, so cn shows the option text with A appended,
    // since that text does not already end in A.
    QCOMPARE(decoder.displayText(65536 - 307, QStringLiteral("en")), QStringLiteral("-30.7A"));
    QCOMPARE(decoder.displayText(0, QStringLiteral("cn")), QStringLiteral("无A"));

    // A label nobody described shows nothing.
    QLabel bare;
    // Without properties there is no format, so the text is empty, and a null label gives the same
    // empty result.
    QCOMPARE(RegisterDecoder::fromLabel(&bare).displayText(5, QStringLiteral("en")), QString());
    QCOMPARE(RegisterDecoder::fromLabel(nullptr).displayText(5, QStringLiteral("en")), QString());
}

void TestRegisterDecoder::deviceText_data()
{
    // Registers are passed as a QVariantList so that rows can include negative, too large, string
    // and null entries, which both conversions skip.
    QTest::addColumn<QVariantList>("registers");
    QTest::addColumn<QString>("pairs");
    QTest::addColumn<QString>("lowBytes");

    // pairText takes each register's high byte, then its low byte: 0x4B56 gives K, then V.
    // lowByteText keeps only the low byte, so the same four registers give V084.
    QTest::newRow("serial number") << QVariantList{0x4B56, 0x3530, 0x3438, 0x3234} << "KV504824"
                                   << "V084";
    // Zero bytes are dropped rather than ending the text, so text after a zero register still
    // appears, and 0x4300 adds only C.
    QTest::newRow("zero registers add nothing") << QVariantList{0x4B56, 0, 0x3530, 0} << "KV50"
                                                << "V0";
    QTest::newRow("odd length padded with a zero byte") << QVariantList{0x4142, 0x4300} << "ABC"
                                                        << "B";
    QTest::newRow("one character in the low byte") << QVariantList{0x0041, 0x0042} << "AB"
                                                   << "AB";
    QTest::newRow("build time digits") << QVariantList{50, 48, 0, 50} << "202"
                                       << "202";
    // The control bytes 0x0A, 0x0D and 0x7F are left out, while bytes above 0x7F, such as 0xE9 and
    // 0xE8, are read as Latin-1 characters.
    QTest::newRow("control bytes are skipped") << QVariantList{0x0A41, 0x420D, 0x7F43} << "ABC"
                                               << "AC";
    QTest::newRow("Latin-1 above 0x7F") << QVariantList{0xE9E8} << "éè"
                                        << "è";
    QTest::newRow("out of range and garbage entries")
        << QVariantList{-1, 70000, QString("x"), QVariant(), 0x4F4B} << "OK"
        << "K";
    QTest::newRow("nothing") << QVariantList{} << ""
                             << "";
}

void TestRegisterDecoder::deviceText()
{
    QFETCH(QVariantList, registers);
    QFETCH(QString, pairs);
    QFETCH(QString, lowBytes);

    const QString text = RegisterDecoder::pairText(registers);
    QCOMPARE(text, pairs);
    // Every row must also come out free of zero characters, whatever text it expects.
    QVERIFY(!text.contains(QChar(0)));
    QCOMPARE(RegisterDecoder::lowByteText(registers), lowBytes);
}

// The Q_OBJECT class is declared in this source file, so its meta code comes from the generated
// moc file included last. Without that include, the private slots would not be registered as
// tests.
KARVEL_TEST_MAIN(TestRegisterDecoder)
#include "tst_registerdecoder.moc"
