/*
 * Exercises the parameter page (Configure) and its conversion helpers without a device. Each page
 * test writes its own parameter.xml into a temporary app folder through makePage, builds a page
 * that binds labels and inputs from that file, and checks the bound lists, widget properties and
 * on-screen behaviour. Conversion tests skip the page: makeInput builds a lone widget carrying the
 * rate and format properties a bound input would have, and passes it to ParameterValue or
 * ParameterCell. init and cleanup reset the language, the screen height and the xml folder between
 * tests, so no page reads another test's file.
 */
#include "appfolder.h"
#include "configure.h"
#include "importplan.h"
#include "karvelresources.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "noticeboard.h"
#include "parametercell.h"
#include "parameterinputs.h"
#include "parametertestkit.h"
#include "parametervalue.h"
#include "parameterworkbook.h"
#include "screen.h"
#include "testmessages.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

using namespace ParameterTestKit;

// Registers Verdict with the meta-type system so it can be a QTest data column and travel through
// QFETCH in cellValue_data and cellValue.
Q_DECLARE_METATYPE(ParameterCell::Verdict)

namespace {

// Wraps parameter entries in an XML declaration and the "parameters" root, so each test writes
// only the entries it is about.
QByteArray document(const QByteArray &entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<parameters>\n" + entries +
           "\n</parameters>\n";
}

// A decimal parameter on lblName09/inputValue09 at address E014. Rate 0.1 with format "%.1f" makes
// register 145 show as 14.5, and unit V gives the English caption "Bulk voltage(V):".
const QByteArray BulkVoltage = "<parameter><ctl>lblName09</ctl><cname>恒压充电电压</cname>"
                               "<ename>Bulk voltage</ename><unit>V</unit><address>E014</address>"
                               "<rate>0.1</rate><format>%.1f</format></parameter>";

// A choice parameter on inputValue06 with options numbered 0 to 2. The middle option has only an
// English name, so it shows "Solar first" even in Chinese (choices, translate).
const QByteArray ChargePriority =
    "<parameter><ctl>lblName06</ctl><cname>充电源优先级</cname><ename>Charger priority</ename>"
    "<address>E012</address><sel>"
    "<option><no>0</no><cname>市电优先</cname><ename>Utility first</ename></option>"
    "<option><no>1</no><ename>Solar first</ename></option>"
    "<option><no>2</no><cname>光伏和市电</cname><ename>Solar and utility</ename></option>"
    "</sel></parameter>";

// A null string clears the property instead of storing an empty one; the "language not set is
// Chinese" row of labels relies on this.
void setLanguage(const QString &language)
{
    qApp->setProperty("language", language.isNull() ? QVariant() : QVariant(language));
}

// A stand-alone input of a kind, carrying the description the page would give it.
std::unique_ptr<QWidget> makeInput(const QString &kind, const QString &rate,
                                   const QString &format = QString())
{
    // Callers pass one of the five kinds handled below, because rate and format are set on the
    // result after the branches without a check.
    std::unique_ptr<QWidget> input;
    if (kind == QLatin1String("double")) {
        // A wide range with two decimals lets the conversion, not the spin box's limits, decide
        // each result. For example, 99999.99 at rate 0.01 is accepted by the widget and refused
        // only because 9999999 does not fit a register.
        auto *spin = new QDoubleSpinBox;
        spin->setRange(-100000, 100000);
        spin->setDecimals(2);
        input.reset(spin);
    } else if (kind == QLatin1String("spin")) {
        auto *spin = new QSpinBox;
        spin->setRange(-100000, 100000);
        input.reset(spin);
    } else if (kind == QLatin1String("text")) {
        input.reset(new QLineEdit);
    } else if (kind == QLatin1String("choice")) {
        auto *combo = new QComboBox;
        // Options numbered 0, 1, 2 and 5 sit at indexes 0 to 3. The gap at 5 separates an option's
        // number from its index: " 5 " picks index 3, and index 3 at rate 0.1 writes 50.
        const QStringList nos = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                 QStringLiteral("5")};
        for (const QString &no : nos) {
            combo->addItem(QStringLiteral("option ") + no, QVariantMap{{QStringLiteral("no"), no}});
        }
        // Indexes 4 to 6 are the malformed options: a map without "no", a "no" that is not a
        // number, and an item with no data at all. registersOf expects no register for any of
        // them.
        combo->addItem(QStringLiteral("without no"),
                       QVariantMap{{QStringLiteral("cname"), QString()}});
        combo->addItem(QStringLiteral("not a number"),
                       QVariantMap{{QStringLiteral("no"), QStringLiteral("x")}});
        combo->addItem(QStringLiteral("without map"));
        input.reset(combo);
    } else if (kind == QLatin1String("date")) {
        auto *edit = new QDateTimeEdit;
        // The cell parser reads text in this display format: "2025/03/14 09:30" is accepted and
        // "14.03.2025 09:30" is not. The upper date puts "2100/01/01 00:00" out of range. The
        // range matches the packed year byte, which holds year minus 2000 (0x18 for 2024, 0x63 for
        // 2099).
        edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd hh:mm"));
        edit->setDateRange(QDate(2000, 1, 1), QDate(2099, 12, 31));
        input.reset(edit);
    }
    // The properties are strings, as the page stores them, so ParameterValue parses them the same
    // way it would on a bound input. An empty format means none.
    input->setProperty("rate", rate);
    input->setProperty("format", format);
    return input;
}

} // namespace

// The parameter page without a device: binding "parameter.xml", the conversions between
// inputs and registers, workbook cells, and the page's own behaviour.
class TestParameterModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // File binding: captions, input properties, choices, decimals and ranges read from
    // parameter.xml, and what a broken file leaves behind.
    void labels_data();
    void labels();
    void inputProperties_data();
    void inputProperties();
    void labelWithoutInput();
    void labelWithoutInputLeavesTheOtherNames();
    void choices();
    void choiceFromRegister_data();
    void choiceFromRegister();
    void decimals_data();
    void decimals();
    void ranges_data();
    void ranges();
    void fileProblems_data();
    void fileProblems();
    void deployedFileBindsEveryCell();
    void boundInputsStartEmpty();

    // Conversions between input values, registers and workbook cells, tried on stand-alone inputs
    // or on the deployed description.
    void registersOf_data();
    void registersOf();
    void showRegister_data();
    void showRegister();
    void dateTimeRegisters_data();
    void dateTimeRegisters();
    void cellValue_data();
    void cellValue();
    void passwordRule_data();
    void passwordRule();
    void refusedWorkbooks_data();
    void refusedWorkbooks();

    // The page's own behaviour: layout by screen height, the hidden key chord, the logo gesture,
    // the wheel, focus tracking, resizing and language switching.
    void layout_data();
    void layout();
    void keyChord();
    void logoGesture_data();
    void logoGesture();
    void wheelStaysAway();
    void lastFocusedInput();
    void resizeLowersMaximum();
    void translate();

private:
    // Returns null when the file cannot be written; every caller checks with QVERIFY(page) before
    // using it. The page reads the file as it is constructed.
    std::unique_ptr<Configure> makePage(const QByteArray &entries);

    // Root of the app folder for the whole run. Its xml subfolder is removed after each test.
    QTemporaryDir m_dir;
    // Holds every refused workbook, laid once in initTestCase; refusedWorkbooks looks each one up
    // by data tag.
    QTemporaryDir m_workbooks;
    // The bus singleton, fetched once and deleted in cleanupTestCase.
    ModBus *m_bus = nullptr;
};

void TestParameterModel::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_dir.isValid());
    // The app folder must point at the temporary directory before any page is built, because
    // makePage and fileProblems write parameter.xml under it and the page reads from there.
    AppFolder::setPath(m_dir.path());
    // openpyxl writes every refused workbook in one run: a run per row took longer than the
    // rest of the test together.
    QVERIFY(m_workbooks.isValid());
    // An empty result means every workbook was laid. Otherwise it carries the reason, which
    // QVERIFY2 prints.
    const QString laid = layRefusedWorkbooks(m_workbooks.path());
    QVERIFY2(laid.isEmpty(), qPrintable(laid));
    m_bus = ModBus::instance();
}

void TestParameterModel::cleanupTestCase()
{
    delete m_bus;
    // Clears the folder path so nothing left after the run points into the temporary directory,
    // which is removed with m_dir.
    AppFolder::setPath(QString());
}

void TestParameterModel::init()
{
    // Each test starts in English; rows that need another language set it after this.
    setLanguage(QStringLiteral("en"));
    // 1080 is above the 1000-pixel line that layout tests, so pages get the roomy layout unless a
    // row lowers the height.
    Screen::setAvailableHeightForTesting(1080);
}

void TestParameterModel::cleanup()
{
    // Sets the testing height back to 0 after each test, pairing with init.
    Screen::setAvailableHeightForTesting(0);
    // Removing the xml folder keeps the next page from reading this test's file, and leaves
    // fileProblems' "no folder xml" row with no folder.
    QDir(m_dir.filePath(QStringLiteral("xml"))).removeRecursively();
}

std::unique_ptr<Configure> TestParameterModel::makePage(const QByteArray &entries)
{
    // A failed write yields null instead of a page built from whatever file is left.
    if (!writeParameterXml(m_dir.path(), document(entries))) {
        return nullptr;
    }
    return std::make_unique<Configure>();
}

void TestParameterModel::labels_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");

    // The Chinese caption ends in a full-width colon (U+FF1A) and the English one in an ASCII
    // colon. Both put the unit in parentheses.
    const QString chinese = QStringLiteral("恒压充电电压(V)\uFF1A");
    // The form's own caption for lblName09, which stays whenever the entry binds nothing.
    const QString formText = QStringLiteral("Batt. boost charge voltage(V):");
    QTest::newRow("Chinese with unit: the tool tip repeats the text")
        << "cn" << BulkVoltage << true << chinese << chinese;
    QTest::newRow("English with unit: no tool tip")
        << "en" << BulkVoltage << true << "Bulk voltage(V):"
        << "";
    // A <no> element becomes the tool tip in both languages, replacing the Chinese copy of the
    // text.
    QByteArray numbered = BulkVoltage;
    numbered.replace("<unit>", "<no>P25</no><unit>");
    QTest::newRow("number as tool tip in Chinese") << "cn" << numbered << true << chinese << "P25";
    QTest::newRow("number as tool tip in English") << "en" << numbered << true << "Bulk voltage(V):"
                                                   << "P25";
    QByteArray blankUnit = BulkVoltage;
    // A unit of only blanks counts as none, so no "()" is added.
    blankUnit.replace("<unit>V</unit>", "<unit>  </unit>");
    QTest::newRow("blank unit") << "en" << blankUnit << true << "Bulk voltage:"
                                << "";
    // A null language, which setLanguage stores as no property, counts as Chinese.
    QTest::newRow("language not set is Chinese")
        << QString() << BulkVoltage << true << chinese << chinese;
    // The language check is case-sensitive: "CN" gets the English captions.
    QTest::newRow("language CN is not Chinese") << "CN" << BulkVoltage << true << "Bulk voltage(V):"
                                                << "";
    QByteArray nameless = BulkVoltage;
    // With both names gone the caption is empty, even with a unit, and the pair is still bound.
    nameless.replace("<cname>恒压充电电压</cname><ename>Bulk voltage</ename>", "");
    QTest::newRow("no names") << "cn" << nameless << true << ""
                              << "";
    QByteArray blankCtl = BulkVoltage;
    // A blank, padded, missing or unknown ctl skips the entry: nothing is bound and the form
    // caption stays. Unlike address and rate, ctl is not trimmed, so " lblName09 " matches no
    // label.
    blankCtl.replace("<ctl>lblName09</ctl>", "<ctl>   </ctl>");
    QTest::newRow("blank ctl is skipped") << "en" << blankCtl << false << formText << "";
    QByteArray paddedCtl = BulkVoltage;
    paddedCtl.replace("<ctl>lblName09</ctl>", "<ctl> lblName09 </ctl>");
    QTest::newRow("ctl with blanks names no label") << "en" << paddedCtl << false << formText << "";
    QByteArray missingCtl = BulkVoltage;
    missingCtl.replace("<ctl>lblName09</ctl>", "");
    QTest::newRow("no ctl is skipped") << "en" << missingCtl << false << formText << "";
    QByteArray unknown = BulkVoltage;
    unknown.replace("lblName09", "lblNameNothing");
    QTest::newRow("unknown label") << "en" << unknown << false << formText << "";
}

void TestParameterModel::labels()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, entry);
    QFETCH(bool, bound);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);

    setLanguage(language);
    const auto page = makePage(entry);
    QVERIFY(page);
    // lblName09 exists in the form in every row, bound or not, so its text and tool tip are
    // checked even for skipped entries.
    const auto *label = page->findChild<QLabel *>(QStringLiteral("lblName09"));
    QCOMPARE(label->text(), text);
    QCOMPARE(label->toolTip(), toolTip);
    // A bound label brings exactly one bound input, the one with the same suffix.
    QCOMPARE(page->boundLabels().size(), bound ? 1 : 0);
    QCOMPARE(page->boundInputs().size(), bound ? 1 : 0);
    if (bound) {
        QCOMPARE(page->boundInputs().first(), input(*page, QStringLiteral("09")));
    }
}

void TestParameterModel::inputProperties_data()
{
    QTest::addColumn<QByteArray>("elements");
    QTest::addColumn<QVariant>("address");
    QTest::addColumn<QVariant>("len");
    QTest::addColumn<QVariant>("rate");
    QTest::addColumn<QVariant>("format");

    // Blanks around each element are trimmed, and the values stay strings.
    QTest::newRow("all given, trimmed")
        << QByteArray("<address> E030 </address><len> 3 </len><rate> 0.1 </rate>"
                      "<format> %.1f </format>")
        << QVariant("E030") << QVariant("3") << QVariant("0.1") << QVariant("%.1f");
    // Without elements, address and len are left unset, rate defaults to "1" and format to an
    // empty string. Blank elements count as missing.
    QTest::newRow("defaults") << QByteArray() << QVariant() << QVariant() << QVariant("1")
                              << QVariant("");
    QTest::newRow("blank elements")
        << QByteArray("<address> </address><len></len><rate>  </rate><format> </format>")
        << QVariant() << QVariant() << QVariant("1") << QVariant("");
    // An address that does not parse as hexadecimal, or is negative, leaves the property unset
    // instead of storing the text.
    QTest::newRow("address that is not hexadecimal")
        << QByteArray("<address>E03G</address>") << QVariant() << QVariant() << QVariant("1")
        << QVariant("");
    QTest::newRow("negative address") << QByteArray("<address>-1</address>") << QVariant()
                                      << QVariant() << QVariant("1") << QVariant("");
}

void TestParameterModel::inputProperties()
{
    QFETCH(QByteArray, elements);
    QFETCH(QVariant, address);
    QFETCH(QVariant, len);
    QFETCH(QVariant, rate);
    QFETCH(QVariant, format);

    // The entry names only ctl and an English name, plus the row's elements, so any other property
    // comes from the defaults.
    const auto page =
        makePage("<parameter><ctl>lblName13</ctl><ename>Delay</ename>" + elements + "</parameter>");
    QVERIFY(page);
    const QWidget *spin = input(*page, QStringLiteral("13"));
    QCOMPARE(spin->property("address"), address);
    QCOMPARE(spin->property("len"), len);
    QCOMPARE(spin->property("rate"), rate);
    QCOMPARE(spin->property("format"), format);
}

void TestParameterModel::labelWithoutInput()
{
    // The debug label has no "inputValue" partner: the lists no longer pair up, and Get all
    // refuses to guess which input belongs to which label.
    const auto page = makePage(
        "<parameter><ctl>lblModbusAddr</ctl><ename>Debug</ename></parameter>" + BulkVoltage);
    QVERIFY(page);
    // Two labels but one input: lblModbusAddr takes its caption from the file without binding an
    // input.
    QCOMPARE(page->boundLabels().size(), 2);
    QCOMPARE(page->boundInputs().size(), 1);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("lblModbusAddr"))->text(),
             QStringLiteral("Debug:"));

    // Records the message boxes shown while it lives, so the click below can be checked for
    // silence.
    MessageWatcher watcher;
    button(*page, "btnGetAllParm")->click();
    // A box would have shown inside the click; what the click queued is handled here.
    QCoreApplication::processEvents();
    // No message, and the button is left enabled: the mismatched lists make Get all stop without a
    // report.
    QCOMPARE(watcher.messages, QStringList());
    QVERIFY(button(*page, "btnGetAllParm")->isEnabled());
}

void TestParameterModel::labelWithoutInputLeavesTheOtherNames()
{
    // A caption without an input beside it must not lend its name to the next parameter:
    // the workbook names each row by the parameter's own caption.
    const auto page = makePage(
        "<parameter><ctl>lblModbusAddr</ctl><ename>Debug</ename></parameter>" + BulkVoltage);
    QVERIFY(page);
    auto *bulk = inputAs<QDoubleSpinBox>(*page, QStringLiteral("09"));
    QVERIFY(bulk);
    // Typing through key events gives the spin box a value that the export must carry into the
    // workbook.
    QTest::keyClicks(bulk, QStringLiteral("12.5"));
    QCOMPARE(bulk->text(), QStringLiteral("12.5"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("lblName09"))->text(),
             QStringLiteral("Bulk voltage(V):"));

    MessageWatcher watcher;
    const QString file = m_dir.filePath(QStringLiteral("captions.xlsx"));
    page->exportWorkbook(file);
    // Export reports through a message, recorded as "title|text". QTRY_COMPARE waits until it
    // arrives.
    QTRY_COMPARE(watcher.messages,
                 QStringList{QStringLiteral("Export parameter|Export complete.")});

    QList<ParameterWorkbook::Row> rows;
    QCOMPARE(ParameterWorkbook::load(file, 10, &rows), ParameterWorkbook::Status::Ok);
    // One row only: the debug caption adds no row, and the bound row is named by its own caption
    // without the trailing colon.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().address, QStringLiteral("E014"));
    QCOMPARE(rows.first().name, QStringLiteral("Bulk voltage(V)"));
    QCOMPARE(rows.first().value.toString(), QStringLiteral("12.5"));
}

void TestParameterModel::choices()
{
    QByteArray entry = ChargePriority;
    // Only elements are options; a comment in the list is no choice.
    entry.replace("<sel>", "<sel><!-- from firmware 2.1 on -->");
    // A trailing option without "no" still becomes an item; its data map simply has no "no" key.
    entry.replace("</sel>",
                  "<option><cname>未编号</cname><ename>Unnumbered</ename></option></sel>");
    // Chinese makes the fallback to the English name visible for the option without cname.
    setLanguage(QStringLiteral("cn"));
    const auto page = makePage(entry);
    QVERIFY(page);
    const auto *combo = inputAs<QComboBox>(*page, QStringLiteral("06"));
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts.append(combo->itemText(i));
    }
    QCOMPARE(texts, QStringList({QStringLiteral("市电优先"), QStringLiteral("Solar first"),
                                 QStringLiteral("光伏和市电"), QStringLiteral("未编号")}));
    // Each item's data is a map of the option's elements. A missing cname reads back as an empty
    // string.
    const QVariantMap second = combo->itemData(1).toMap();
    QCOMPARE(second.value(QStringLiteral("no")).toString(), QStringLiteral("1"));
    QCOMPARE(second.value(QStringLiteral("cname")).toString(), QString());
    QCOMPARE(second.value(QStringLiteral("ename")).toString(), QStringLiteral("Solar first"));
    QVERIFY(!combo->itemData(3).toMap().contains(QStringLiteral("no")));
}

void TestParameterModel::choiceFromRegister_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<uint>("raw");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("index");

    // start is the index before the call and index the one expected after it: register 1 at rate 1
    // matches "no" 1 at index 1.
    QTest::newRow("register 1 selects no 1") << 0 << 1u << "1" << 1;
    // 7 matches no option, so the combo keeps its starting index 2.
    QTest::newRow("register 7 leaves the choice") << 2 << 7u << "1" << 2;
    // 50 at rate 0.1 is 5, which matches the option numbered 5 at index 3.
    QTest::newRow("scaled register") << 0 << 50u << "0.1" << 3;
    // 0 matches "no" 0 at index 0, the first option that stands for 0.
    QTest::newRow("register 0 selects no 0 first") << 2 << 0u << "1" << 0;
    // A rate that is not a number reads any register as 0, so index 0 is chosen. Writing differs:
    // a bad rate counts as 1 there.
    QTest::newRow("rate not a number reads 0") << 3 << 2u << "fast" << 0;
}

void TestParameterModel::choiceFromRegister()
{
    QFETCH(int, start);
    QFETCH(uint, raw);
    QFETCH(QString, rate);
    QFETCH(int, index);

    const auto combo = makeInput(QStringLiteral("choice"), rate);
    // The starting index is set first so a row with no match can show that the selection is left
    // alone.
    static_cast<QComboBox *>(combo.get())->setCurrentIndex(start);
    ParameterValue::showRegister(combo.get(), raw);
    QCOMPARE(static_cast<QComboBox *>(combo.get())->currentIndex(), index);

    // An option without "no" stands for 0 when nothing before it does.
    QComboBox unnumbered;
    // "one" is numbered 1 and "none" has an empty map, so register 0 can only match the unnumbered
    // option, index 1.
    unnumbered.addItem(QStringLiteral("one"),
                       QVariantMap{{QStringLiteral("no"), QStringLiteral("1")}});
    unnumbered.addItem(QStringLiteral("none"), QVariantMap());
    unnumbered.setProperty("rate", QStringLiteral("1"));
    ParameterValue::showRegister(&unnumbered, 0);
    QCOMPARE(unnumbered.currentIndex(), 1);
}

void TestParameterModel::decimals_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("decimals");

    // The form gives inputValue09 one decimal.
    QTest::newRow("%.3f") << "%.3f" << 3;
    QTest::newRow("%d") << "%d" << 0;
    // The case of the conversion letter does not matter: %D and %.2F count like %d and %.2f.
    QTest::newRow("%D") << "%D" << 0;
    QTest::newRow("%.2F") << "%.2F" << 2;
    // A two-digit precision does not give 10 decimals; the input ends up with 0.
    QTest::newRow("%.10f reads one digit") << "%.10f" << 0;
    // A width before the dot, %s, or a dot without a digit leave the format unrecognised, so the
    // form's one decimal stays.
    QTest::newRow("%5.1f keeps the form's") << "%5.1f" << 1;
    QTest::newRow("%s keeps the form's") << "%s" << 1;
    QTest::newRow("%.f keeps the form's") << "%.f" << 1;
    QTest::newRow("no format") << "" << 1;
}

void TestParameterModel::decimals()
{
    QFETCH(QString, format);
    QFETCH(int, decimals);

    // The entry gives only ctl and format, so the rate is the default and the decimals come from
    // the format alone.
    const auto page = makePage("<parameter><ctl>lblName09</ctl><format>" + format.toUtf8() +
                               "</format></parameter>");
    QVERIFY(page);
    QCOMPARE(inputAs<QDoubleSpinBox>(*page, QStringLiteral("09"))->decimals(), decimals);
}

void TestParameterModel::ranges_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("elements");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    QTest::newRow("48 V battery") << "09" << QByteArray("<min>48.0</min><max>60.0</max>") << 48.0
                                  << 60.0;
    // Both bounds must be numbers, with min not above max, and both must be present. Otherwise the
    // form's 9.0 to 15.5 stays.
    QTest::newRow("not numbers keep the form's")
        << "09" << QByteArray("<min>low</min><max>60</max>") << 9.0 << 15.5;
    QTest::newRow("reversed keeps the form's")
        << "09" << QByteArray("<min>60</min><max>48</max>") << 9.0 << 15.5;
    QTest::newRow("one bound keeps the form's")
        << "09" << QByteArray("<max>60</max>") << 9.0 << 15.5;
    // inputValue10 is an integer spin box: 0.5 becomes 1 and 10.5 becomes 10, so the range stays
    // inside the one given.
    QTest::newRow("whole numbers inside fractions")
        << "10" << QByteArray("<min>0.5</min><max>10.5</max>") << 1.0 << 10.0;
    // A bound that does not fit an int leaves the form's 10 to 600.
    QTest::newRow("beyond int keeps the form's")
        << "10" << QByteArray("<min>0</min><max>1e12</max>") << 10.0 << 600.0;
}

void TestParameterModel::ranges()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, elements);
    QFETCH(double, minimum);
    QFETCH(double, maximum);

    const auto page = makePage("<parameter><ctl>lblName" + suffix.toUtf8() + "</ctl>" + elements +
                               "</parameter>");
    QVERIFY(page);
    QWidget *spin = input(*page, suffix);
    // The suffix picks the widget kind: 09 is a decimal spin box and 10 an integer one, so both
    // branches are exercised.
    if (auto *decimal = qobject_cast<QDoubleSpinBox *>(spin)) {
        QCOMPARE(decimal->minimum(), minimum);
        QCOMPARE(decimal->maximum(), maximum);
    } else {
        auto *integer = qobject_cast<QSpinBox *>(spin);
        QVERIFY(integer);
        QCOMPARE(double(integer->minimum()), minimum);
        QCOMPARE(double(integer->maximum()), maximum);
    }
}

void TestParameterModel::fileProblems_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QByteArray>("content");

    // The deployed description gives a realistic file to cut in half in the "truncated" row.
    const QByteArray deployed = deployedParameterXml();
    // folder false means no xml folder at all, so the content is unused.
    QTest::newRow("no folder xml") << false << QByteArray();
    // The folder exists but no file is written; fileProblems skips the write by this tag.
    QTest::newRow("no file") << true << QByteArray();
    QTest::newRow("empty file") << true << QByteArray("");
    QTest::newRow("garbage") << true << QByteArray("lblName09 = 12 V\n\x01\x02");
    // The explicit length keeps the embedded zero bytes, which would otherwise end the literal.
    QTest::newRow("binary") << true << QByteArray("\x00\xff\xfe<\x00p\x00", 7);
    QTest::newRow("truncated") << true << deployed.left(deployed.size() / 2);
    QTest::newRow("wrong root") << true
                                << QByteArray("<?xml version=\"1.0\"?><information>" + BulkVoltage +
                                              "</information>");
    // The right root with no parameter children binds nothing, like the broken files.
    QTest::newRow("root without parameters") << true << QByteArray("<parameters> </parameters>");
    QByteArray oversized = document(BulkVoltage);
    // A 5 MiB comment goes in just before the root element, after the declaration. The XML stays
    // well formed, so the size alone makes the page refuse it.
    oversized.insert(oversized.indexOf("<parameters>"),
                     "<!--" + QByteArray(5 * 1024 * 1024, 'x') + "-->");
    QTest::newRow("oversized") << true << oversized;
}

void TestParameterModel::fileProblems()
{
    QFETCH(bool, folder);
    QFETCH(QByteArray, content);

    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (folder) {
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("xml")));
        // Matched by tag so the "no file" row creates the folder but writes nothing.
        if (tag != QLatin1String("no file")) {
            QFile file(m_dir.filePath(QStringLiteral("xml/parameter.xml")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
    }
    // Built directly, because makePage would overwrite the row's file with a valid document.
    Configure page;
    // With any broken file nothing is bound, the form caption stays, no address is set, and the
    // choice input 01 has no options, since options come only from the file.
    QVERIFY(page.boundLabels().isEmpty());
    QVERIFY(page.boundInputs().isEmpty());
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("lblName09"))->text(),
             QStringLiteral("Batt. boost charge voltage(V):"));
    QVERIFY(!input(page, QStringLiteral("09"))->property("address").isValid());
    QCOMPARE(inputAs<QComboBox>(page, QStringLiteral("01"))->count(), 0);

    // The file is named in the notice the window shows.
    const QString path = m_dir.filePath(QStringLiteral("xml/parameter.xml"));
    bool named = false;
    // At least one posted notice must contain the full path, so the user can see which file
    // failed.
    for (const NoticeBoard::Notice &notice : NoticeBoard::notices()) {
        named = named || notice.text.contains(path);
    }
    QVERIFY2(named, qPrintable(path));
    // No sample value of the form passes for the device's (11.5, 9.0, 14.4 V).
    const QList<QAbstractSpinBox *> spins = page.findChildren<QAbstractSpinBox *>();
    int numbers = 0;
    for (const QAbstractSpinBox *spin : spins) {
        // inputValue39 is the date and time edit (see refusedWorkbooks), whose text is always a
        // date, so it is left out of the empty-text check.
        if (spin->objectName().startsWith(QLatin1String("inputValue")) &&
            spin->objectName() != QLatin1String("inputValue39")) {
            QVERIFY2(spin->text().isEmpty(), qPrintable(spin->objectName() + ": " + spin->text()));
            ++numbers;
        }
    }
    // Requiring at least 20 keeps the loop from passing by finding no spin boxes.
    QVERIFY(numbers >= 20);
}

void TestParameterModel::deployedFileBindsEveryCell()
{
    QVERIFY(writeParameterXml(m_dir.path(), deployedParameterXml()));
    Configure page;
    // Every label and input pair of the form, the debug pair aside.
    QCOMPARE(page.boundLabels().size(), 46);
    QCOMPARE(page.boundInputs().size(), 46);
    QSet<int> addresses;
    for (QWidget *bound : page.boundInputs()) {
        // address returns a negative number for an input without one, so each bound input must
        // have an address, and no two may share it.
        const int address = ParameterValue::address(bound);
        QVERIFY2(address >= 0, qPrintable(bound->objectName()));
        QVERIFY2(!addresses.contains(address), qPrintable(bound->objectName()));
        addresses.insert(address);
        // Every bound choice must offer at least two options.
        if (auto *combo = qobject_cast<QComboBox *>(bound)) {
            QVERIFY2(combo->count() >= 2, qPrintable(bound->objectName()));
        }
        if (auto *spin = qobject_cast<QDoubleSpinBox *>(bound)) {
            // A value at either end of the range fits one register.
            for (const double value : {spin->minimum(), spin->maximum()}) {
                quint16 reg = 0;
                QVERIFY2(
                    ParameterValue::scaledRegister(value, ParameterValue::writeRate(spin), &reg),
                    qPrintable(bound->objectName()));
            }
        }
    }
    // The date and time input reads three registers, the count packDateTime produces.
    QCOMPARE(ParameterValue::readCount(input(page, QStringLiteral("39"))), 3);
    // The password is written first, so it is the first row of a workbook.
    QCOMPARE(page.boundInputs().first(), input(page, QStringLiteral("R01")));
}

void TestParameterModel::boundInputsStartEmpty()
{
    const auto page = makePage(BulkVoltage);
    QVERIFY(page);
    auto *bulk = inputAs<QDoubleSpinBox>(*page, QStringLiteral("09"));
    // Bound, with its decimals set from the file, and still not showing the form's sample.
    QCOMPARE(bulk->text(), QString());
    // 145 at rate 0.1 is 14.5, shown with one decimal from "%.1f"; showRegister reports Shown::Yes
    // once it has shown it.
    QCOMPARE(ParameterValue::showRegister(bulk, 145), ParameterValue::Shown::Yes);
    QCOMPARE(bulk->text(), QStringLiteral("14.5"));
}

void TestParameterModel::registersOf_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariantList>("registers");

    const QVariantList none;
    // Writing divides by the rate: 23.5 / 0.1 = 235.
    QTest::newRow("decimal at 0.1") << "double"
                                    << "0.1" << QVariant(23.5) << QVariantList{235};
    // 1.05 is stored just below 1.05, so 1.05 / 0.1 lands just below 10.5 and rounds to 10. The
    // value is rounded to nearest, not cut off.
    QTest::newRow("just below a half rounds down") << "double"
                                                   << "0.1" << QVariant(1.05) << QVariantList{10};
    QTest::newRow("integer") << "spin"
                             << "1" << QVariant(120) << QVariantList{120};
    // 125 / 10 = 12.5 rounds up to 13.
    QTest::newRow("integer at 10") << "spin"
                                   << "10" << QVariant(125) << QVariantList{13};
    // A rate that is zero, not a number, or infinite makes writing use 1, so 12.0 writes 12.
    QTest::newRow("rate 0 writes at 1") << "double"
                                        << "0" << QVariant(12.0) << QVariantList{12};
    QTest::newRow("rate not a number writes at 1") << "double"
                                                   << "abc" << QVariant(12.0) << QVariantList{12};
    QTest::newRow("rate inf writes at 1") << "double"
                                          << "inf" << QVariant(12.0) << QVariantList{12};
    // Negative values become two's complement: -1 gives 0xFFFF and -32768 gives 0x8000. Unsigned
    // values up to 65535 are accepted too, so one register covers -32768 to 65535.
    QTest::newRow("minus one in two's complement") << "spin"
                                                   << "1" << QVariant(-1) << QVariantList{65535};
    QTest::newRow("lowest signed") << "spin"
                                   << "1" << QVariant(-32768) << QVariantList{32768};
    QTest::newRow("highest register") << "spin"
                                      << "1" << QVariant(65535) << QVariantList{65535};
    // Values outside that span give no register: 65536, -32769, and 99999.99 at rate 0.01, which
    // is 9999999.
    QTest::newRow("beyond one register") << "spin"
                                         << "1" << QVariant(65536) << none;
    QTest::newRow("beyond one register after scaling") << "double"
                                                       << "0.01" << QVariant(99999.99) << none;
    QTest::newRow("below the signed range") << "spin"
                                            << "1" << QVariant(-32769) << none;
    // Text is parsed as a number and then scaled like the spin boxes: "12.5" at rate 0.1 gives
    // 125.
    QTest::newRow("text") << "text"
                          << "1" << QVariant("1234") << QVariantList{1234};
    QTest::newRow("text scaled") << "text"
                                 << "0.1" << QVariant("12.5") << QVariantList{125};
    // Text that is not a plain number, empty text, and text above a register's range give no
    // register.
    QTest::newRow("text not a number") << "text"
                                       << "1" << QVariant("12a") << none;
    QTest::newRow("empty text") << "text"
                                << "1" << QVariant("") << none;
    QTest::newRow("text too large") << "text"
                                    << "1" << QVariant("70000") << none;
    // A choice writes its option's number scaled by the rate: index 2 writes 2, and index 3
    // (number 5) at rate 0.1 writes 50.
    QTest::newRow("choice") << "choice"
                            << "1" << QVariant(2) << QVariantList{2};
    QTest::newRow("choice scaled") << "choice"
                                   << "0.1" << QVariant(3) << QVariantList{50};
    // Indexes 4 to 6 are the malformed options from makeInput, and -1 means nothing is selected;
    // none of them writes.
    QTest::newRow("choice without no") << "choice"
                                       << "1" << QVariant(4) << none;
    QTest::newRow("choice with no not a number") << "choice"
                                                 << "1" << QVariant(5) << none;
    QTest::newRow("choice without map") << "choice"
                                        << "1" << QVariant(6) << none;
    QTest::newRow("choice without current option") << "choice"
                                                   << "1" << QVariant(-1) << none;
    // Dates ignore the rate. Each register packs two bytes, high byte first: (year - 2000, month),
    // (day, hour), (minute, second). So 2024-05-06 07:08:09 gives 0x1805, 0x0607, 0x0809.
    QTest::newRow("date and time, not scaled")
        << "date"
        << "0.1" << QVariant(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)))
        << QVariantList{0x1805, 0x0607, 0x0809};
    // 2099-12-31 23:59:59 gives 0x63 = 99 and 0x0C = 12, 0x1F = 31 and 0x17 = 23, then 0x3B = 59
    // twice. 99 is the largest year two decimal digits can hold.
    QTest::newRow("last date two digits can tell")
        << "date"
        << "1" << QVariant(QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)))
        << QVariantList{0x630C, 0x1F17, 0x3B3B};
}

void TestParameterModel::registersOf()
{
    QFETCH(QString, kind);
    QFETCH(QString, rate);
    QFETCH(QVariant, value);
    QFETCH(QVariantList, registers);

    const auto input = makeInput(kind, rate);
    // For a choice the row's value is the index to select; every other kind takes the value
    // through setValue.
    if (kind == QLatin1String("choice")) {
        static_cast<QComboBox *>(input.get())->setCurrentIndex(value.toInt());
    } else {
        ParameterValue::setValue(input.get(), value);
    }
    QVariantList actual;
    // A refused value yields no registers, so the rows marked none compare against an empty list.
    for (const quint16 reg : ParameterValue::registersOf(input.get())) {
        actual.append(int(reg));
    }
    QCOMPARE(actual, registers);
}

void TestParameterModel::showRegister_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("format");
    QTest::addColumn<uint>("raw");
    QTest::addColumn<QString>("shown");

    // Reading multiplies by the rate: 235 × 0.1 = 23.5, shown with the spin box's two decimals as
    // "23.50".
    QTest::newRow("decimal at 0.1") << "double"
                                    << "0.1"
                                    << "" << 235u << "23.50";
    // An integer spin box cuts 23.5 down to 23.
    QTest::newRow("integer at 0.1 truncates") << "spin"
                                              << "0.1"
                                              << "" << 235u << "23";
    // A rate that is not a number reads the register as 0, shown as "0.00".
    QTest::newRow("rate not a number reads 0") << "double"
                                               << "x"
                                               << "" << 235u << "0.00";
    // Registers are read unsigned: 65535 shows as 65535, not -1, even though writing -1 gives
    // 65535.
    QTest::newRow("negative device value shows its two's complement") << "spin"
                                                                      << "1"
                                                                      << "" << 65535u << "65535";
    QTest::newRow("text without format") << "text"
                                         << "1"
                                         << "" << 1234u << "1234";
    // With "%d" the scaled 12.5 is cut to 12; with "%.1f" it shows as 12.5.
    QTest::newRow("text %d truncates") << "text"
                                       << "0.1"
                                       << "%d" << 125u << "12";
    QTest::newRow("text %.1f") << "text"
                               << "0.1"
                               << "%.1f" << 125u << "12.5";
    // A text input shows 0 as empty text, replacing the earlier "old".
    QTest::newRow("text 0 is empty") << "text"
                                     << "1"
                                     << "%d" << 0u << "";
    // Formats from the file that are not a recognised decimal form, such as %s, %n or a huge
    // width, are not used as printf formats; the value shows as it would with no format.
    QTest::newRow("text %s from the file is not printf'd") << "text"
                                                           << "1"
                                                           << "%s" << 1234u << "1234";
    QTest::newRow("text %n from the file is not printf'd") << "text"
                                                           << "1"
                                                           << "%n%n" << 7u << "7";
    QTest::newRow("text huge width") << "text"
                                     << "1"
                                     << "%999999999d" << 7u << "7";
}

void TestParameterModel::showRegister()
{
    QFETCH(QString, kind);
    QFETCH(QString, rate);
    QFETCH(QString, format);
    QFETCH(uint, raw);
    QFETCH(QString, shown);

    const auto input = makeInput(kind, rate, format);
    if (auto *edit = qobject_cast<QLineEdit *>(input.get())) {
        // Starting the line edit at "old" shows that showRegister replaces the text, even with an
        // empty string.
        edit->setText(QStringLiteral("old"));
    }
    ParameterValue::showRegister(input.get(), raw);
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(input.get())) {
        QCOMPARE(spin->text(), shown);
    } else {
        QCOMPARE(static_cast<QLineEdit *>(input.get())->text(), shown);
    }
}

void TestParameterModel::dateTimeRegisters_data()
{
    QTest::addColumn<QVariantList>("registers");
    QTest::addColumn<QDateTime>("dateTime");

    QTest::newRow("2024-05-06 07:08:09")
        << QVariantList{0x1805, 0x0607, 0x0809} << QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
    // Only the first three registers count: 0x1903 is 25 and 3, 0x0E09 is 14 and 9, 0x1E00 is 30
    // and 0; the trailing 0xFFFF is ignored.
    QTest::newRow("further values are ignored") << QVariantList{0x1903, 0x0E09, 0x1E00, 0xFFFF}
                                                << QDateTime(QDate(2025, 3, 14), QTime(9, 30, 0));
    // Month 13, February 30 (0x1E), a byte of 100 (0x64), hour 24 (0x18), fewer than three
    // registers, and all zeros all unpack to an invalid QDateTime.
    QTest::newRow("month 13") << QVariantList{0x180D, 0x0607, 0x0809} << QDateTime();
    QTest::newRow("February 30") << QVariantList{0x1802, 0x1E07, 0x0809} << QDateTime();
    QTest::newRow("byte above 99") << QVariantList{0x6405, 0x0607, 0x0809} << QDateTime();
    QTest::newRow("hour 24") << QVariantList{0x1805, 0x0618, 0x0809} << QDateTime();
    QTest::newRow("two registers") << QVariantList{0x1805, 0x0607} << QDateTime();
    QTest::newRow("all zero") << QVariantList{0, 0, 0} << QDateTime();
}

void TestParameterModel::dateTimeRegisters()
{
    QFETCH(QVariantList, registers);
    QFETCH(QDateTime, dateTime);

    QCOMPARE(ParameterValue::unpackDateTime(registers), dateTime);

    const auto edit = makeInput(QStringLiteral("date"), QStringLiteral("1"));
    // A different starting value shows that a refused unpack leaves the edit unchanged.
    const QDateTime before(QDate(2020, 1, 2), QTime(3, 4));
    static_cast<QDateTimeEdit *>(edit.get())->setDateTime(before);
    // showDateTime returns true only when the registers unpack to a valid date and time, and only
    // then sets the edit.
    QCOMPARE(ParameterValue::showDateTime(edit.get(), registers), dateTime.isValid());
    QCOMPARE(static_cast<QDateTimeEdit *>(edit.get())->dateTime(),
             dateTime.isValid() ? dateTime : before);
    if (dateTime.isValid()) {
        // The round trip compares only the first three registers, since packing always produces
        // three and the extra row carries a fourth.
        QVector<quint16> packed;
        for (int i = 0; i < 3; ++i) {
            packed.append(quint16(registers.at(i).toUInt()));
        }
        QCOMPARE(ParameterValue::packDateTime(dateTime), packed);
    }
}

void TestParameterModel::cellValue_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("cell");
    QTest::addColumn<ParameterCell::Verdict>("verdict");
    QTest::addColumn<QVariant>("value");

    using V = ParameterCell::Verdict;
    // The decimal input holds 48.0 to 60.0 with one decimal, the integer one 10 to 600.
    QTest::newRow("decimal as text") << "double" << QVariant("56.4") << V::Ok << QVariant(56.4);
    QTest::newRow("decimal as number") << "double" << QVariant(56.4) << V::Ok << QVariant(56.4);
    // A whole number in a decimal input comes back as the double 57.0.
    QTest::newRow("decimal as whole number") << "double" << QVariant(57) << V::Ok << QVariant(57.0);
    // 60.04 is rounded to the input's one decimal, giving 60.0, before the range check, so it is
    // accepted.
    QTest::newRow("decimal rounds into the range")
        << "double" << QVariant(60.04) << V::Ok << QVariant(60.0);
    QTest::newRow("decimal above the range")
        << "double" << QVariant(60.1) << V::OutOfRange << QVariant();
    QTest::newRow("decimal below the range")
        << "double" << QVariant("47.9") << V::OutOfRange << QVariant();
    QTest::newRow("decimal text") << "double" << QVariant("fifty") << V::NotANumber << QVariant();
    // A value with a unit, empty text, no value, a bool, inf, nan or a date are all NotANumber,
    // not OutOfRange.
    QTest::newRow("decimal with unit")
        << "double" << QVariant("56.4 V") << V::NotANumber << QVariant();
    QTest::newRow("decimal empty") << "double" << QVariant("") << V::NotANumber << QVariant();
    QTest::newRow("decimal missing") << "double" << QVariant() << V::NotANumber << QVariant();
    QTest::newRow("decimal true") << "double" << QVariant(true) << V::NotANumber << QVariant();
    QTest::newRow("decimal inf") << "double" << QVariant("inf") << V::NotANumber << QVariant();
    QTest::newRow("decimal nan") << "double" << QVariant("nan") << V::NotANumber << QVariant();
    QTest::newRow("decimal date") << "double" << QVariant(QDate(2024, 1, 1)) << V::NotANumber
                                  << QVariant();
    // An integer input cuts 120.9 to 120, and trims the blanks around " 300 ".
    QTest::newRow("integer truncates") << "spin" << QVariant(120.9) << V::Ok << QVariant(120);
    QTest::newRow("integer as text") << "spin" << QVariant(" 300 ") << V::Ok << QVariant(300);
    QTest::newRow("integer above the range")
        << "spin" << QVariant(601) << V::OutOfRange << QVariant();
    // 1e300 is reported as OutOfRange rather than wrapping around an int.
    QTest::newRow("integer far beyond int")
        << "spin" << QVariant(1e300) << V::OutOfRange << QVariant();
    QTest::newRow("integer text") << "spin" << QVariant("12a") << V::NotANumber << QVariant();
    // The value returned for a choice is an index: 1 matches the option numbered 1 at index 1, and
    // " 5 " the option numbered 5 at index 3.
    QTest::newRow("choice by number") << "choice" << QVariant(1) << V::Ok << QVariant(1);
    QTest::newRow("choice by text") << "choice" << QVariant(" 5 ") << V::Ok << QVariant(3);
    // Only an option's number selects it: an unoffered number, the option's text, or a fraction
    // all give NoSuchOption.
    QTest::newRow("choice not offered") << "choice" << QVariant(7) << V::NoSuchOption << QVariant();
    QTest::newRow("choice by name")
        << "choice" << QVariant("option 1") << V::NoSuchOption << QVariant();
    QTest::newRow("choice fraction") << "choice" << QVariant(1.5) << V::NoSuchOption << QVariant();
    const QDateTime clock(QDate(2025, 3, 14), QTime(9, 30));
    // Text must use the edit's display format. A bare date gets midnight.
    QTest::newRow("date as text") << "date" << QVariant("2025/03/14 09:30") << V::Ok
                                  << QVariant(clock);
    QTest::newRow("date as date and time") << "date" << QVariant(clock) << V::Ok << QVariant(clock);
    QTest::newRow("date as date") << "date" << QVariant(QDate(2025, 3, 14)) << V::Ok
                                  << QVariant(QDateTime(QDate(2025, 3, 14), QTime(0, 0)));
    QTest::newRow("date in another format")
        << "date" << QVariant("14.03.2025 09:30") << V::NotADateTime << QVariant();
    QTest::newRow("date as number") << "date" << QVariant(45730) << V::NotADateTime << QVariant();
    // A date past the edit's 2099 limit parses but is OutOfRange.
    QTest::newRow("date after 2099")
        << "date" << QVariant("2100/01/01 00:00") << V::OutOfRange << QVariant();
    // A text input takes a password: a number cell turns into the text "1234", a missing cell is
    // an empty password and is accepted, a word is NotANumber, and 70000 is DoesNotFit.
    QTest::newRow("password") << "text" << QVariant("1234") << V::Ok << QVariant("1234");
    QTest::newRow("password as number") << "text" << QVariant(1234) << V::Ok << QVariant("1234");
    QTest::newRow("password empty") << "text" << QVariant() << V::Ok << QVariant("");
    QTest::newRow("password text") << "text" << QVariant("secret") << V::NotANumber << QVariant();
    QTest::newRow("password too large")
        << "text" << QVariant("70000") << V::DoesNotFit << QVariant();
}

void TestParameterModel::cellValue()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, cell);
    QFETCH(ParameterCell::Verdict, verdict);
    QFETCH(QVariant, value);

    // Rate 1 keeps values unscaled, so expected values are plain input values.
    const auto input = makeInput(kind, QStringLiteral("1"));
    // These ranges match the ones the data rows assume: 48.0 to 60.0 with one decimal, and 10 to
    // 600.
    if (auto *decimal = qobject_cast<QDoubleSpinBox *>(input.get())) {
        decimal->setDecimals(1);
        decimal->setRange(48.0, 60.0);
    } else if (auto *integer = qobject_cast<QSpinBox *>(input.get())) {
        integer->setRange(10, 600);
    }
    QVariant actual;
    QCOMPARE(ParameterCell::cellValue(input.get(), cell, &actual), verdict);
    if (verdict == ParameterCell::Verdict::Ok) {
        // Doubles are compared fuzzily because a value rounded to one decimal need not equal the
        // literal exactly.
        if (value.userType() == QMetaType::Double) {
            QVERIFY(qFuzzyCompare(actual.toDouble(), value.toDouble()));
        } else {
            QCOMPARE(actual, value);
        }
    }
}

void TestParameterModel::passwordRule_data()
{
    QTest::addColumn<QString>("typed"); // in a password input, or a workbook cell's text
    QTest::addColumn<int>("written");   // the register sent; -1: refused

    QTest::newRow("number") << "1234" << 1234;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("largest") << "65535" << 65535;
    QTest::newRow("blanks around") << " 42 " << 42;
    // Leading zeros are accepted up to five characters, but "000001" is refused for its length,
    // even though its value is 1.
    QTest::newRow("leading zeros") << "00042" << 42;
    // Empty is no password: the page and the import send none for it, without a message.
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("blanks only") << "   " << -1;
    QTest::newRow("beyond a register") << "70000" << -1;
    QTest::newRow("six digits") << "000001" << -1;
    QTest::newRow("letters") << "abc" << -1;
    QTest::newRow("word") << "secret" << -1;
    // Only plain decimal digits pass: a sign, a decimal point, an exponent, a hexadecimal prefix
    // or a blank inside refuse the text.
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("fraction") << "1.5" << -1;
    QTest::newRow("fraction from a number cell") << "12.5" << -1;
    QTest::newRow("exponent") << "1e3" << -1;
    QTest::newRow("plus sign") << "+5" << -1;
    QTest::newRow("hexadecimal") << "0x10" << -1;
    QTest::newRow("blank inside") << "12 34" << -1;
}

void TestParameterModel::passwordRule()
{
    QFETCH(QString, typed);
    QFETCH(int, written);

    // A sentinel value shows that a refused password leaves the register untouched.
    quint16 reg = 0xBEEF;
    QCOMPARE(ParameterValue::passwordRegister(typed, &reg), written >= 0);
    QCOMPARE(int(reg), written >= 0 ? written : 0xBEEF);
}

void TestParameterModel::refusedWorkbooks_data()
{
    // The rows, each with a data tag and a "message" column, come from the test kit and match the
    // workbooks laid in initTestCase.
    addRefusedWorkbookRows();
}

// What the import checks before any write, on the shipped description's inputs: the plan is
// refused whole and says why. Through the window, one row of each kind shows that nothing is
// written then (tst_parameterworkbook).
void TestParameterModel::refusedWorkbooks()
{
    // Text the refusal must contain.
    QFETCH(QString, message);

    QVERIFY(writeParameterXml(m_dir.path(), deployedParameterXml()));
    Configure page;
    // The page's own binding, entry by entry: each input with the caption of its suffix.
    ParameterInputs::Special special;
    special.clock = inputAs<QDateTimeEdit>(page, QStringLiteral("39"));
    special.unitAddress = inputAs<QSpinBox>(page, QStringLiteral("30"));
    special.parallelMode = inputAs<QComboBox>(page, QStringLiteral("31"));
    special.password = inputAs<QLineEdit>(page, QStringLiteral("R01"));
    special.secondPassword = inputAs<QLineEdit>(page, QStringLiteral("R02"));
    ParameterInputs inputs(special);
    for (QWidget *bound : page.boundInputs()) {
        // The suffix is what follows "inputValue", for example "09" or "R01", and names the
        // caption label beside the input.
        const QString suffix = bound->objectName().mid(int(qstrlen("inputValue")));
        ParameterInputs::Entry entry;
        entry.label = page.findChild<QLabel *>(QStringLiteral("lblName") + suffix);
        entry.input = bound;
        // The register is the input's parsed address, as the page binds it.
        entry.reg = ParameterValue::address(bound);
        QVERIFY2(entry.label, qPrintable(suffix));
        inputs.append(entry);
    }
    // Every bound input must have become one entry, so the plan sees the same inputs as the page.
    QCOMPARE(inputs.inputs().size(), page.boundInputs().size());

    const QString file = refusedWorkbookFile(m_workbooks.path(), QTest::currentDataTag());
    QVERIFY(!file.isEmpty());
    ImportPlan plan(&inputs);
    QList<ParameterWrite> writes;
    QList<RowLine> skipped;
    QStringList problems;
    // make returns false for a refused plan and fills the problems with the reasons.
    QVERIFY(!plan.make(file, &writes, &skipped, &problems));
    const QString told = problems.join(QLatin1Char('\n'));
    // The header is prefixed so rows whose message begins with "Nothing was imported." still match
    // when the problems hold only the body.
    QVERIFY2((QStringLiteral("Nothing was imported.\n") + told).contains(message),
             qPrintable(told));
    // A refused plan must never also report completion.
    QVERIFY(!told.contains(QLatin1String("Import complete.")));
}

void TestParameterModel::layout_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("inputHeight");
    QTest::addColumn<int>("labelPoints");

    // Below 1000 px the page compacts: spacing 8, margin 5, input minimum height 20, and labels in
    // the application font at 10 pt in Chinese or 9 pt otherwise. "CN" counts as English here too.
    QTest::newRow("999 px, Chinese") << 999 << "cn" << 8 << 5 << 20 << 10;
    QTest::newRow("999 px, English") << 999 << "en" << 8 << 5 << 20 << 9;
    QTest::newRow("999 px, CN is not Chinese") << 999 << "CN" << 8 << 5 << 20 << 9;
    // At 1000 px the spacing and margins are 20, inputs are 25 px high, and labels keep the form's
    // font; -1 marks that case.
    QTest::newRow("1000 px keeps the label fonts") << 1000 << "cn" << 20 << 20 << 25 << -1;
}

void TestParameterModel::layout()
{
    QFETCH(int, height);
    QFETCH(QString, language);
    QFETCH(int, spacing);
    QFETCH(int, margin);
    QFETCH(int, inputHeight);
    QFETCH(int, labelPoints);

    Screen::setAvailableHeightForTesting(height);
    setLanguage(language);
    const auto page = makePage(BulkVoltage + ChargePriority);
    QVERIFY(page);
    // Both parameter grids follow the height rule, with horizontal spacing 15 and side margins 20
    // at any height.
    for (const char *name : {"widgetBattery", "widgetInverter"}) {
        auto *grid = qobject_cast<QGridLayout *>(page->findChild<QWidget *>(name)->layout());
        QCOMPARE(grid->verticalSpacing(), spacing);
        QCOMPARE(grid->horizontalSpacing(), 15);
        QCOMPARE(grid->contentsMargins(), QMargins(20, margin, 20, margin));
    }
    QCOMPARE(page->findChild<QWidget *>(QStringLiteral("widgetPwd"))->layout()->spacing(), spacing);
    QCOMPARE(page->findChild<QWidget *>(QStringLiteral("widgetDebug"))->layout()->contentsMargins(),
             QMargins(20, margin, 20, margin));
    // The minimum height applies to every bound input.
    for (QWidget *bound : page->boundInputs()) {
        QCOMPARE(bound->minimumHeight(), inputHeight);
    }
    const QFont font = page->boundLabels().first()->font();
    if (labelPoints < 0) {
        QCOMPARE(font.family(), QStringLiteral("微软雅黑"));
        QCOMPARE(font.pointSize(), 10);
    } else {
        QCOMPARE(font.family(), QApplication::font().family());
        QCOMPARE(font.pointSize(), labelPoints);
    }
    // Unbound labels and inputs keep the form's look.
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("lblName10"))->font().family(),
             QStringLiteral("微软雅黑"));
}

void TestParameterModel::keyChord()
{
    const auto page = makePage(BulkVoltage);
    QVERIFY(page);
    page->show();
    auto *factory = page->findChild<QWidget *>(QStringLiteral("widget_15"));
    auto *debug = page->findChild<QWidget *>(QStringLiteral("widget_16"));
    auto *spacer = page->findChild<QWidget *>(QStringLiteral("widgetPwdSpacer"));
    auto *password = page->findChild<QWidget *>(QStringLiteral("widget_10"));
    // The factory view: the factory and debug panels and widget_2 and widget_3 shown, with the
    // password spacer hidden.
    const auto factoryShown = [&] {
        return !factory->isHidden() && !debug->isHidden() && spacer->isHidden() &&
               !page->findChild<QWidget *>(QStringLiteral("widget_2"))->isHidden() &&
               !page->findChild<QWidget *>(QStringLiteral("widget_3"))->isHidden();
    };
    // The start view is the exact opposite on all five widgets.
    const auto startState = [&] {
        return factory->isHidden() && debug->isHidden() && !spacer->isHidden() &&
               page->findChild<QWidget *>(QStringLiteral("widget_2"))->isHidden() &&
               page->findChild<QWidget *>(QStringLiteral("widget_3"))->isHidden();
    };
    QVERIFY(startState());
    QVERIFY(!password->isHidden());

    // The page counts Ctrl+J key releases; each seventh release switches between the two views.
    const auto chord = [&](int times) {
        for (int i = 0; i < times; ++i) {
            QTest::keyRelease(page.get(), Qt::Key_J, Qt::ControlModifier);
        }
    };
    // Three, then three more after the ignored keys, then one: the seventh release shows the
    // factory view.
    chord(3);
    // Other keys and other modifiers neither count nor reset the count.
    QTest::keyRelease(page.get(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyRelease(page.get(), Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyRelease(page.get(), Qt::Key_J, Qt::NoModifier);
    chord(3);
    QVERIFY(startState());
    chord(1);
    QVERIFY(factoryShown());
    // The password panel stays visible in both views.
    QVERIFY(!password->isHidden());

    // Seven more releases switch back to the start view.
    chord(7);
    QVERIFY(startState());
    // Fourteen releases ended at the start state with the count at 0: six more do nothing.
    chord(6);
    QVERIFY(startState());
    chord(1);
    QVERIFY(factoryShown());
}

void TestParameterModel::logoGesture_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<int>("emitted");

    // Only Shift alone triggers the signal, with either button. Adding Ctrl, or no modifier at
    // all, emits nothing.
    QTest::newRow("shift") << int(Qt::ShiftModifier) << false << 1;
    QTest::newRow("shift, right button") << int(Qt::ShiftModifier) << false << 1;
    QTest::newRow("shift and ctrl") << int(Qt::ShiftModifier | Qt::ControlModifier) << false << 0;
    QTest::newRow("no modifier") << int(Qt::NoModifier) << false << 0;
    // A double click with Shift still emits once: the double-click event adds no second signal.
    QTest::newRow("double click with shift") << int(Qt::ShiftModifier) << true << 1;
}

void TestParameterModel::logoGesture()
{
    QFETCH(int, modifiers);
    QFETCH(bool, doubleClick);
    QFETCH(int, emitted);

    const auto page = makePage(BulkVoltage);
    QVERIFY(page);
    page->show();
    // Seven chords show the factory view, where lblFactParm lives, so the label is visible to
    // click.
    for (int i = 0; i < 7; ++i) {
        QTest::keyRelease(page.get(), Qt::Key_J, Qt::ControlModifier);
    }
    auto *label = page->findChild<QLabel *>(QStringLiteral("lblFactParm"));
    QVERIFY(label->isVisible());
    QSignalSpy spy(page.get(), &Configure::willChangeLogoInfo);

    // The mouse button is chosen from the data tag, so the "right button" row needs no column of
    // its own.
    const Qt::MouseButton button =
        QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("right"))
            ? Qt::RightButton
            : Qt::LeftButton;
    const auto mods = Qt::KeyboardModifiers(modifiers);
    const QPointF at(5, 5);
    // Events go straight to the label. A release reports no buttons held, as a real release does.
    const auto send = [&](QEvent::Type type) {
        QMouseEvent event(type, at, label->mapToGlobal(at.toPoint()), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button, mods);
        QApplication::sendEvent(label, &event);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    if (doubleClick) {
        send(QEvent::MouseButtonDblClick);
        send(QEvent::MouseButtonRelease);
    }
    QCOMPARE(spy.count(), emitted);
}

void TestParameterModel::wheelStaysAway()
{
    const auto page = makePage(
        "<parameter><ctl>lblName10</ctl><ename>Bulk time</ename></parameter>" + ChargePriority);
    QVERIFY(page);
    // A small height gives the scroll area room to scroll; otherwise an unchanged scroll bar would
    // prove nothing.
    page->resize(900, 300);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    const int scrolled = scroll->verticalScrollBar()->value();

    const auto turn = [](QWidget *target) {
        const QPoint at(target->width() / 3, target->height() / 2);
        // One wheel notch downward (-120), aimed inside the target.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    };
    auto *spin = inputAs<QSpinBox>(*page, QStringLiteral("10"));
    auto *combo = inputAs<QComboBox>(*page, QStringLiteral("06"));
    const int value = spin->value();
    combo->setCurrentIndex(0);
    turn(spin);
    turn(combo);
    // Bound inputs ignore the wheel, and the event does not pass on to scroll the page either.
    QCOMPARE(spin->value(), value);
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);

    // The debug value has no filter and takes the wheel as usual.
    for (int i = 0; i < 7; ++i) {
        QTest::keyRelease(page.get(), Qt::Key_J, Qt::ControlModifier);
    }
    auto *debugValue = page->findChild<QDoubleSpinBox *>(QStringLiteral("spModbusValue"));
    // Focus and a known value let a change show that the wheel reached the debug spin box.
    debugValue->setFocus();
    debugValue->setValue(10);
    turn(debugValue);
    QVERIFY(debugValue->value() != 10);
}

void TestParameterModel::lastFocusedInput()
{
    const auto page = makePage(
        "<parameter><ctl>lblName10</ctl></parameter><parameter><ctl>lblName38</ctl></parameter>" +
        BulkVoltage);
    QVERIFY(page);
    page->show();
    // The window must be active for clicks and setFocus to give focus, which the tracking below
    // depends on.
    QApplication::setActiveWindow(page.get());
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    // Nothing is tracked before any bound input has had focus.
    QCOMPARE(page->lastFocusedInput(), nullptr);

    QWidget *bulkTime = input(*page, QStringLiteral("10"));
    QTest::mouseClick(bulkTime, Qt::LeftButton, Qt::NoModifier, QPoint(10, bulkTime->height() / 2));
    QTRY_COMPARE(page->lastFocusedInput(), bulkTime);

    // The output voltage never takes the focus; the debug inputs are not watched.
    QWidget *outputVoltage = input(*page, QStringLiteral("38"));
    // Clicking inputValue38 must not change the tracked input, since it never takes focus.
    QTest::mouseClick(outputVoltage, Qt::LeftButton, Qt::NoModifier,
                      QPoint(10, outputVoltage->height() / 2));
    // Seven chords show the debug panel so its address field can take focus.
    for (int i = 0; i < 7; ++i) {
        QTest::keyRelease(page.get(), Qt::Key_J, Qt::ControlModifier);
    }
    QWidget *debugAddress = page->findChild<QWidget *>(QStringLiteral("txtModbusAddr"));
    debugAddress->setFocus();
    QTRY_VERIFY(debugAddress->hasFocus());
    // Lets the focus events be handled before checking that the tracked input is still
    // inputValue10.
    QCoreApplication::processEvents();
    QCOMPARE(page->lastFocusedInput(), bulkTime);

    QWidget *bulkVoltage = input(*page, QStringLiteral("09"));
    // Focus given in code counts as well, not only focus from a click.
    bulkVoltage->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(page->lastFocusedInput(), bulkVoltage);
}

void TestParameterModel::resizeLowersMaximum()
{
    const auto page = makePage(BulkVoltage);
    QVERIFY(page);
    page->show();
    // Once shown, the page's maximum is 1235 × 761.
    QTRY_COMPARE(page->maximumSize(), QSize(1235, 761));
    // Shrinking the page lowers its maximum to the new size.
    page->resize(1200, 700);
    QTRY_COMPARE(page->maximumSize(), QSize(1200, 700));
    // It does not grow again by itself...
    page->resize(1300, 800);
    QCoreApplication::processEvents();
    QCOMPARE(page->size(), QSize(1200, 700));
    QCOMPARE(page->maximumSize(), QSize(1200, 700));
    // ...only when its owner raises the limit, as the main window does.
    page->setMaximumSize(1400, 900);
    page->resize(1400, 900);
    QTRY_COMPARE(page->maximumSize(), QSize(1400, 900));
    QCOMPARE(page->size(), QSize(1400, 900));
}

void TestParameterModel::translate()
{
    setLanguage(QStringLiteral("en"));
    const auto page = makePage(BulkVoltage + ChargePriority);
    QVERIFY(page);
    auto *label = page->findChild<QLabel *>(QStringLiteral("lblName09"));
    auto *combo = inputAs<QComboBox>(*page, QStringLiteral("06"));
    QCOMPARE(label->text(), QStringLiteral("Bulk voltage(V):"));
    QCOMPARE(combo->itemText(0), QStringLiteral("Utility first"));

    setLanguage(QStringLiteral("cn"));
    // translate reads the language property again; switching to Chinese keeps the unit in the
    // caption.
    page->translate();
    // The unit stays after a switch.
    QCOMPARE(label->text(), QStringLiteral("恒压充电电压(V)\uFF1A"));
    QCOMPARE(combo->itemText(0), QStringLiteral("市电优先"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Solar first"));
    // In Chinese the write button's style sheet carries 10 px and 12 px left padding and the
    // wr1.png image.
    QVERIFY(
        button(*page, "btnWriteParm")->styleSheet().contains(QLatin1String("padding-left:10px;")));
    QVERIFY(
        button(*page, "btnWriteParm")->styleSheet().contains(QLatin1String("padding-left:12px;")));
    QVERIFY(button(*page, "btnWriteParm")->styleSheet().contains(QLatin1String("wr1.png")));

    // The same language again changes nothing.
    label->setText(QStringLiteral("marker"));
    page->translate();
    QCOMPARE(label->text(), QStringLiteral("marker"));

    setLanguage(QStringLiteral("en"));
    page->translate();
    QCOMPARE(label->text(), QStringLiteral("Bulk voltage(V):"));
    // The option without a Chinese name shows its English name in either language.
    QCOMPARE(combo->itemText(1), QStringLiteral("Solar first"));
    // Form text outside the bound pairs is translated too.
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("label_2"))->text(),
             QStringLiteral("Battery parameter"));
    // In English the Get all button's style sheet carries 20 px and 22 px left padding.
    QVERIFY(
        button(*page, "btnGetAllParm")->styleSheet().contains(QLatin1String("padding-left:20px;")));
    QVERIFY(
        button(*page, "btnGetAllParm")->styleSheet().contains(QLatin1String("padding-left:22px;")));
}

KARVEL_TEST_MAIN(TestParameterModel)
#include "tst_parametermodel.moc"
