// The device main page without a line: its binding to the description, the settings it
// publishes, and what it makes of results handed to it the way the device link hands them.
#include "appfolder.h"
#include "batteryprogress.h"
#include "curvesink.h"
#include "deviceinformation.h"
#include "devicemainpage.h"
#include "devicestatuspanel.h"
#include "eventcount.h"
#include "karvelresources.h"
#include "meteorlinecontrol.h"
#include "modbus.h"
#include "noticeboard.h"
#include "ringprogress.h"
#include "screen.h"
#include "selectionpublisher.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "windowquiet.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// A description of one made-up model that reaches every rule of the page: a frame that
// holds most items, one item that ends outside it, a frame over the log text and the fault
// codes, options, signs, scale factors, units, a format that must not reach printf, hidden
// and doubly claimed labels.
const QByteArray Items = R"(
    <item><address>0x0200</address><maxLen>40</maxLen></item>
    <item><address>0x0240</address><maxLen>20</maxLen></item>
    <item><ctl>lblNameTempI</ctl><address>0x0201</address><visible>1</visible>
        <cname>逆变器温度</cname><ename>Inverter temp.</ename>
        <unit>℃</unit><rate>0.1</rate><format>%.1f</format><signed>s</signed></item>
    <item><ctl>lblNameTempT</ctl><address>0x0202</address><visible>1</visible>
        <cname>变压器温度</cname><ename>Transformer temp.</ename>
        <unit>V</unit><rate>0.1</rate><format>%.1f</format></item>
    <item><ctl>lblNameTempM</ctl><address>0x0203</address><visible>1</visible>
        <ename>MPPT temp.</ename><unit>A</unit><rate>0.1</rate><format>%s</format></item>
    <item><ctl>lblNameMachineState</ctl><address>0x0210</address><visible>1</visible>
        <cname>工作状态</cname><ename>Machine state</ename><rate>0.1</rate><format>%d</format>
        <sel>
            <o><no>3</no><cname>电池模式</cname><ename>Battery mode</ename></o>
            <o><no>4</no><cname>市电模式</cname><ename>Line mode</ename></o>
        </sel></item>
    <item><ctl>lblNameOutputPriority</ctl><address>0x0211</address><visible>1</visible>
        <ename>Output voltage</ename><unit>V</unit><format>%d</format>
        <sel>
            <o><no>0</no><cname>230V</cname><ename>230V</ename></o>
            <o><no>1</no><cname>230v</cname><ename>230v</ename></o>
        </sel></item>
    <item><ctl>lblNameBatteryChargeStep</ctl><address>0x0212</address><visible>1</visible>
        <ename>Charge step</ename></item>
    <item><ctl>lblNameLineV</ctl><address>0x0213</address><visible>1</visible>
        <cname>市电电压</cname><ename>Line voltage</ename>
        <unit>V</unit><rate>0.1</rate><format>%d</format><signed>S</signed></item>
    <item><ctl>lblNamePVP</ctl><address>0x021C</address><visible>1</visible>
        <ename>PV power</ename><unit>W</unit><format>%d</format></item>
    <item><ctl>lblNameBatteryCurrent</ctl><address>0x021E</address><visible>1</visible>
        <ename>Battery current</ename><unit>A</unit><rate>0.1</rate><format>%.1f</format>
        <signed>S</signed></item>
    <item><ctl>lblNameLoadActive</ctl><address>0x0218</address><visible>1</visible>
        <ename>Load active power</ename><unit>W</unit><format>%d</format></item>
    <item><ctl>lblNameLoadApparent</ctl><address>0x0226</address><len>2</len><visible>1</visible>
        <ename>Load apparent power</ename><unit>VA</unit><format>%d</format></item>
    <item><ctl>lblNameLineF</ctl><address>0x0227</address><len>2</len><visible>1</visible>
        <ename>Line frequency</ename><unit>Hz</unit><rate>0.01</rate><format>%.2f</format></item>
    <item><ctl>lblNameBatterySOC</ctl><address>0x021F</address>
        <cname>电池电量</cname><ename>Battery SOC</ename></item>
    <item><ctl>lblNameLoadRatio</ctl><address>0x0219</address><ename>Load ratio</ename></item>
    <item><ctl>pvStatus</ctl><address>0x021C</address></item>
    <item><ctl>batteryStatus</ctl><address>0x021E</address></item>
    <item><ctl>loadStatus</ctl><address>0x0218</address></item>
    <item><ctl>lblNameTotal1</ctl><address>0x0230</address><visible>1</visible>
        <cname>累计发电量</cname><ename>Total PV energy</ename><unit>kWh</unit><format>%d</format></item>
    <item><ctl>lblNameTotal2</ctl><address>0x0231</address><visible>1</visible>
        <ename>Total load energy</ename><rate>0.1</rate><format>%.1f</format></item>
    <item><ctl>lblNameTotal3</ctl><address>0x0232</address><visible>0</visible>
        <ename>Hidden total</ename><format>%d</format></item>
    <item><ctl>lblNameTotal3</ctl><address>0x0233</address><visible>1</visible>
        <ename>Claims a taken label</ename><format>%d</format></item>
    <item><ctl>txtLog</ctl><address>0x0240</address><len>4</len></item>
    <item><ctl>faultStatus</ctl><address>0x0250</address><len>4</len></item>
    <item><ctl>lblNameSoftVer1</ctl><address>0x0014</address><visible>1</visible>
        <ename>Firmware</ename></item>
)";

// Default settings written by init: a probe register and a 20 ms frame interval. appSettings
// overwrites this file for each of its rows.
const QByteArray App = R"(<node><deviceAddress>E201</deviceAddress>
    <frameInterval>20</frameInterval></node>)";

// Stands in for the device tree's entry of the selected device.
// Stands in for the curve panel of the library above: records what the page hands it.
class RecordingCurve : public CurveSink
{
public:
    // Answers from the set the test fills, so only registers listed in tracked should reach
    // appendValue from the page.
    bool isTracked(int address) const override { return tracked.contains(address); }
    // Each call is stored as a server, address and number triple. Converting to double lets
    // curvePanelFed compare a decoded 41.2 within a tolerance and a raw 76 as 76.0.
    void appendValue(int server, int address, const QVariant &value) override
    {
        appended.append({server, address, value.toDouble()});
    }
    // Counts calls, so a test can check the page forwards a language switch exactly once.
    void translate() override { ++translations; }
    void readDeviceCurveFromDb() override { ++reloads; }

    // Filled by the test before setCurvePanel. appended keeps call order, so index 0 holds the
    // first tracked reading the page handed over.
    QSet<int> tracked;
    QList<QVariantList> appended;
    int translations = 0;
    int reloads = 0;
};

// Scoped selection of one device. While it lives, the page takes results from this server address
// as its own. resultsOfOtherDevices reads the published entry back through the application's
// device property.
class SelectedDevice
{
public:
    explicit SelectedDevice(int address)
    {
        m_entry.setProperty("address", address);
        // resultsOfOtherDevices checks that this 'G' is still published after a failed exchange,
        // so the selection survives it.
        m_entry.setProperty("itemType", QVariant::fromValue('G'));
        SelectionPublisher::publish(QVariant::fromValue<QObject *>(&m_entry));
    }
    // Publishing an empty variant withdraws the selection before m_entry is destroyed. cleanup
    // publishes an empty variant again, so no selection leaks into the next test.
    ~SelectedDevice() { SelectionPublisher::publish(QVariant()); }

private:
    // The published pointer refers to this member, so the selection is valid only as long as the
    // SelectedDevice object lives.
    QObject m_entry;
};

// Searches every descendant by object name and returns null when none matches. Callers that
// dereference the result rely on the label existing in the page's form.
QLabel *label(const QWidget &page, const QString &name)
{
    return page.findChild<QLabel *>(name);
}

// Returns a placeholder that names the missing label instead of an empty string. A missing label
// then fails comparisons with a readable value instead of matching an expected empty text.
QString text(const QWidget &page, const QString &name)
{
    const QLabel *found = label(page, name);
    return found ? found->text() : QStringLiteral("<no label %1>").arg(name);
}

// The rich text expected in a total's value label: the number in 20pt bold orange followed by a
// non-breaking space, then the unit in 10pt grey. For 1841 and kWh the spans hold 1841&nbsp; and
// kWh. An empty unit leaves the second span empty.
QString totalText(const QString &number, const QString &unit)
{
    return QStringLiteral("<span style=\"font-size:20pt;font-weight:600; color:#e18116;\">%1&nbsp;"
                          "</span><span style=\"font-size:10pt; color:#999999;\">%2</span>")
        .arg(number, unit);
}

// Builds a result as the device link hands it: count values for registers first to first+count-1,
// each taken from values or else 0. For example, registers(0x0200, 40, {{0x0201, 412}}) gives 40
// entries, with 412 at index 1 and zero everywhere else.
QVariantList registers(int first, int count, const QMap<int, int> &values)
{
    QVariantList list;
    for (int reg = first; reg < first + count; ++reg) {
        list.append(values.value(reg, 0));
    }
    return list;
}

// Writes relative to the current app folder and replaces any earlier content. It returns true only
// when the open succeeds and every byte was written.
bool writeFile(const QString &relative, const QByteArray &content)
{
    QFile file(AppFolder::filePath(relative));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(content) == content.size();
}

// Wraps the item elements in an XML declaration and the information root. unreadableDescription
// shows that another root, or an empty one, is reported instead of bound.
QByteArray information(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><information>" + items + "</information>";
}

// One reportFault emission: the level and the text the window's fault and alarm lines receive.
struct Report
{
    int level;
    QString text;
};

// Reads each recorded emission in order, taking argument 0 as the level and argument 1 as the
// text.
QList<Report> reports(const QSignalSpy &spy)
{
    QList<Report> list;
    for (const QList<QVariant> &args : spy) {
        list.append({args.at(0).toInt(), args.at(1).toString()});
    }
    return list;
}

} // namespace

// Lets FlowState serve as a QTest data column and be fetched with QFETCH in flowStates.
Q_DECLARE_METATYPE(FlowState)

class TestDeviceMainPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void binding_data();
    void binding();
    void appSettings_data();
    void appSettings();
    void decoding_data();
    void decoding();
    void resultsOfOtherDevices();
    void machineState_data();
    void machineState();
    void flowStates_data();
    void flowStates();
    void curvePanelFed();
    void gaugesFromSingleResults();
    void frameSplitting();
    void repeatedReadingsRedrawNothing();
    void frameWithLogAndFaults();
    void logText();
    void faultTexts_data();
    void faultTexts();
    void unreadableFaultTableStillTellsCodes();
    void unreadableDescription_data();
    void unreadableDescription();
    void smallScreen_data();
    void smallScreen();

private:
    // The database TestDatabase::build creates in the temporary folder. Tests open it through
    // FixtureConnection to see what the page stored.
    QString dbPath() const { return AppFolder::filePath(QStringLiteral("data.db3")); }

    // Recreated for every test function and data row. Resetting it in cleanup deletes the folder
    // together with the description, the settings and the database.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDeviceMainPage::initTestCase()
{
    // Runs once, before the first test function.
    initKarvelResources();
}

void TestDeviceMainPage::cleanupTestCase()
{
    // Deleted once after all test functions, not in cleanup, so every page in the run meets the
    // same instance.
    delete ModBus::instance();
}

void TestDeviceMainPage::init()
{
    // A fresh folder for each row, so files changed or removed by one row never reach the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("xml")));
    // Set before writing, because writeFile and the page both resolve their paths through
    // AppFolder.
    AppFolder::setPath(m_dir->path());
    QVERIFY(writeFile(QStringLiteral("xml/information.xml"), information(Items)));
    QVERIFY(writeFile(QStringLiteral("xml/app.xml"), App));
    // build returns an error text, empty on success, and QVERIFY2 prints that text when the build
    // fails.
    const QString built = TestDatabase::build(m_dir->path());
    QVERIFY2(built.isEmpty(), qPrintable(built));
    // The page reads language and publishes deviceAddress and frame. Clearing them keeps values
    // published by an earlier row from passing as this row's.
    qApp->setProperty("language", "en");
    qApp->setProperty("deviceAddress", QVariant());
    qApp->setProperty("frame", QVariant());
    // 1080 keeps the wide layout, with info width 530 and curve height 350, which curvePanelFed
    // expects. smallScreen overrides it per row.
    Screen::setAvailableHeightForTesting(1080);
}

void TestDeviceMainPage::cleanup()
{
    // Clears any selection a failed test left behind.
    SelectionPublisher::publish(QVariant());
    // Undoes the testing height set in init.
    Screen::setAvailableHeightForTesting(0);
    AppFolder::setPath(QString());
    m_dir.reset();
}

void TestDeviceMainPage::binding_data()
{
    // Columns: the language set before construction, the expected inverter temperature name, the
    // line voltage name with its colon, and the inverter name expected after switching language.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("tempName");
    QTest::addColumn<QString>("panelName");
    QTest::addColumn<QString>("otherTempName");

    QTest::newRow("English") << "en"
                             << "Inverter temp."
                             << "Line voltage:"
                             << "逆变器温度";
    // The Chinese panel name ends with a full-width colon and the English one with ':'. The end of
    // binding checks the colon follows the new language after a switch.
    QTest::newRow("Chinese") << "cn"
                             << "逆变器温度"
                             << "市电电压："
                             << "Inverter temp.";
}

void TestDeviceMainPage::binding()
{
    QFETCH(QString, language);
    QFETCH(QString, tempName);
    QFETCH(QString, panelName);
    QFETCH(QString, otherTempName);

    // Set before construction, because the page binds and labels itself while it is being built.
    qApp->setProperty("language", language);
    DeviceMainPage page;

    QCOMPARE(text(page, "lblNameTempI"), tempName);
    QCOMPARE(text(page, "lblNameLineV"), panelName);
    // The item gives signed as lowercase s, yet the label carries S. The page evidently normalises
    // the flag it stores.
    QCOMPARE(label(page, "lblValueTempI")->property("signed").toString(), QStringLiteral("S"));
    // len is copied from the item as text. lblValueTempI, whose item gives no len, gets 1.
    QCOMPARE(label(page, "lblValueLoadApparent")->property("len").toString(), QStringLiteral("2"));
    QCOMPARE(label(page, "lblValueTempI")->property("len").toString(), QStringLiteral("1"));

    // Hidden: both labels emptied and the value label left without a register, so it is
    // never read; the later item naming the same label is not taken.
    QCOMPARE(text(page, "lblNameTotal3"), QString());
    // The value label of a hidden item is emptied too, not just its name label.
    QCOMPARE(text(page, "lblValueTotal3"), QString());
    QVERIFY(!label(page, "lblValueTotal3")->property("address").isValid());
    // A bound value shows nothing until the device answers; a pair that no item names
    // keeps its name, but never the form's sample number.
    QCOMPARE(text(page, "lblValueTotal1"), QString());
    QCOMPARE(text(page, "lblNameTotal4"), QStringLiteral("Load consum energy total"));
    QCOMPARE(text(page, "lblValueTotal4"), QString());
    // The information dialog's labels belong to the dialog, which the window builds after
    // its first paint.
    QVERIFY(page.statusPanel()->informationDialog());
    // The description names lblNameSoftVer1 with the text Firmware, yet the dialog's label keeps
    // its own text and its value label gets no address. Items aimed at the dialog's labels are not
    // bound.
    QCOMPARE(text(page, "lblNameSoftVer1"), QStringLiteral("Software Version 1:"));
    QVERIFY(!label(page, "lblValueSoftVer1")->property("address").isValid());

    // valueLabels follows the description's item order. The SOC and load-ratio items, which have
    // no visible element, add no entry, while lblValueTotal3 stays listed.
    QStringList names;
    for (const QLabel *value : page.valueLabels()) {
        names.append(value->objectName());
    }
    QCOMPARE(names,
             QStringList({"lblValueTempI", "lblValueTempT", "lblValueTempM", "lblValueMachineState",
                          "lblValueOutputPriority", "lblValueBatteryChargeStep", "lblValueLineV",
                          "lblValuePVP", "lblValueBatteryCurrent", "lblValueLoadActive",
                          "lblValueLoadApparent", "lblValueLineF", "lblValueTotal1",
                          "lblValueTotal2", "lblValueTotal3"}));
    // These addresses come from the pvStatus, batteryStatus and loadStatus items, which share
    // registers with the PV power, battery current and load active power readings.
    QCOMPARE(page.statusPanel()->pvStatusAddress(), 0x021C);
    QCOMPARE(page.statusPanel()->batteryStatusAddress(), 0x021E);
    QCOMPARE(page.statusPanel()->loadStatusAddress(), 0x0218);

    // A language switch relabels from the stored names, not from the file.
    QVERIFY(QFile::remove(AppFolder::filePath(QStringLiteral("xml/information.xml"))));
    // Switches to the other language than the row's, so both directions are covered across the two
    // rows.
    qApp->setProperty("language", language == QLatin1String("en") ? "cn" : "en");
    page.translate();
    QCOMPARE(text(page, "lblNameTempI"), otherTempName);
    QCOMPARE(text(page, "lblNameTotal4"), QStringLiteral("Load consum energy total"));
    QVERIFY(text(page, "lblNameLineV") != panelName);
    // A row that started in English now expects the full-width colon, and a Chinese row expects
    // ':'.
    QVERIFY(text(page, "lblNameLineV").endsWith(language == QLatin1String("en") ? u'：' : u':'));
}

void TestDeviceMainPage::appSettings_data()
{
    // withInformation false deletes information.xml. An empty app deletes app.xml. An invalid
    // QVariant in deviceAddress or frame means nothing was published.
    QTest::addColumn<bool>("withInformation");
    QTest::addColumn<QByteArray>("app");
    QTest::addColumn<QVariant>("deviceAddress");
    QTest::addColumn<QVariant>("frame");
    QTest::addColumn<int>("valuesInterval");
    QTest::addColumn<int>("logInterval");

    // An invalid QVariant, equal to what qApp->property returns for a property never set.
    const QVariant none;
    // The spaces around the device address are trimmed. frame is published from frameInterval,
    // infoInterval sets the values timer and logInterval sets the log timer.
    QTest::newRow("all given") << true
                               << QByteArray("<node><deviceAddress> E201 </deviceAddress>"
                                             "<infoInterval>500</infoInterval>"
                                             "<logInterval>3000</logInterval>"
                                             "<frameInterval>50</frameInterval></node>")
                               << QVariant("E201") << QVariant(50) << 500 << 3000;
    // Without frameInterval, frame is published as 100. Both timers keep their 1000 ms default.
    QTest::newRow("no frame interval")
        << true << QByteArray("<node><deviceAddress>E201</deviceAddress></node>")
        << QVariant("E201") << QVariant(100) << 1000 << 1000;
    // A frameInterval that is not a number publishes 0, not the default 100.
    QTest::newRow("frame interval not a number")
        << true
        << QByteArray("<node><deviceAddress>E201</deviceAddress>"
                      "<frameInterval>fast</frameInterval></node>")
        << QVariant("E201") << QVariant(0) << 1000 << 1000;
    // A negative frameInterval is also published as 0.
    QTest::newRow("negative frame interval is no pause")
        << true
        << QByteArray("<node><deviceAddress>E201</deviceAddress>"
                      "<frameInterval>-200</frameInterval></node>")
        << QVariant("E201") << QVariant(0) << 1000 << 1000;
    // 0 and 999999 are both refused, and each timer falls back to 1000.
    QTest::newRow("intervals out of range")
        << true
        << QByteArray("<node><deviceAddress>E201</deviceAddress><infoInterval>0</infoInterval>"
                      "<logInterval>999999</logInterval></node>")
        << QVariant("E201") << QVariant(100) << 1000 << 1000;
    // 1 and 999998 are taken as given, so the accepted range is 1 to 999998 inclusive.
    QTest::newRow("interval limits")
        << true
        << QByteArray("<node><deviceAddress>E201</deviceAddress><infoInterval>1</infoInterval>"
                      "<logInterval>999998</logInterval></node>")
        << QVariant("E201") << QVariant(100) << 1 << 999998;
    // Without deviceAddress, neither property is published. The infoInterval of 500 is not applied
    // either, so the values timer stays at 1000.
    QTest::newRow("no probe register, nothing read")
        << true
        << QByteArray("<node><infoInterval>500</infoInterval>"
                      "<frameInterval>50</frameInterval></node>")
        << none << none << 1000 << 1000;
    // A file cut off inside an element publishes nothing and leaves the default intervals.
    QTest::newRow("malformed") << true << QByteArray("<node><deviceAddress>E2") << none << none
                               << 1000 << 1000;
    QTest::newRow("no app.xml") << true << QByteArray() << none << none << 1000 << 1000;
    // A valid app.xml is not read when the description is missing, so nothing is published.
    QTest::newRow("no information.xml") << false << App << none << none << 1000 << 1000;
}

void TestDeviceMainPage::appSettings()
{
    QFETCH(bool, withInformation);
    QFETCH(QByteArray, app);
    QFETCH(QVariant, deviceAddress);
    QFETCH(QVariant, frame);
    QFETCH(int, valuesInterval);
    QFETCH(int, logInterval);

    if (!withInformation) {
        QVERIFY(QFile::remove(AppFolder::filePath(QStringLiteral("xml/information.xml"))));
    }
    if (app.isEmpty()) {
        QVERIFY(QFile::remove(AppFolder::filePath(QStringLiteral("xml/app.xml"))));
    } else {
        QVERIFY(writeFile(QStringLiteral("xml/app.xml"), app));
    }
    // Construction alone reads both files. No show or device answer is needed for the properties
    // and intervals.
    DeviceMainPage page;
    QCOMPARE(qApp->property("deviceAddress"), deviceAddress);
    QCOMPARE(qApp->property("frame"), frame);
    QCOMPARE(page.valuesTimer()->interval(), valuesInterval);
    QVERIFY(page.logTimer());
    QCOMPARE(page.logTimer()->interval(), logInterval);
    // A page that has only been constructed runs neither timer. frameWithLogAndFaults shows the
    // values timer starting only once the page is on screen and an answer arrives.
    QVERIFY(!page.valuesTimer()->isActive());
    QVERIFY(!page.logTimer()->isActive());
}

void TestDeviceMainPage::decoding_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("address");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");

    // 65535 read as signed is -1. Multiplied by the rate 0.1 this gives -0.1, which %.1f and the
    // unit turn into -0.1℃.
    QTest::newRow("signed, negative") << "en" << 0x0201 << QVariantList{65535} << "lblValueTempI"
                                      << "-0.1℃";
    QTest::newRow("signed, positive") << "en" << 0x0201 << QVariantList{412} << "lblValueTempI"
                                      << "41.2℃";
    // Without the signed flag, 65535 × 0.1 = 6553.5.
    QTest::newRow("unsigned keeps the high range")
        << "en" << 0x0202 << QVariantList{65535} << "lblValueTempT"
        << "6553.5V";
    // 19 × 0.1 = 1.9, and %d shows 1.
    QTest::newRow("%d truncates") << "en" << 0x0213 << QVariantList{19} << "lblValueLineV"
                                  << "1V";
    // 65517 read as signed is -19, and -19 × 0.1 = -1.9. %d cuts this to -1, toward zero, not down
    // to -2.
    QTest::newRow("%d truncates toward zero")
        << "en" << 0x0213 << QVariantList{65517} << "lblValueLineV"
        << "-1V";
    // The item's %s is never handed to the formatter. 123 × 0.1 is shown as the plain number 12.3
    // with its unit.
    QTest::newRow("unsafe format shows the plain number")
        << "en" << 0x0203 << QVariantList{123} << "lblValueTempM"
        << "12.3A";
    // 40 × 0.1 = 4, which matches option 4, and the text is taken in the page's language.
    QTest::newRow("option, English") << "en" << 0x0210 << QVariantList{40} << "lblValueMachineState"
                                     << "Line mode";
    QTest::newRow("option, Chinese") << "cn" << 0x0210 << QVariantList{40} << "lblValueMachineState"
                                     << "市电模式";
    // 39 × 0.1 = 3.9, truncated to 3, which selects option 3.
    QTest::newRow("option after truncation")
        << "en" << 0x0210 << QVariantList{39} << "lblValueMachineState"
        << "Battery mode";
    // 90 × 0.1 = 9 has no option, so the number is shown, and this item has no unit.
    QTest::newRow("no option keeps the number")
        << "en" << 0x0210 << QVariantList{90} << "lblValueMachineState"
        << "9";
    // The item has no rate, so the register is used as is. Option 0's text already ends with V, so
    // no second V is added.
    QTest::newRow("option already ends with the unit")
        << "en" << 0x0211 << QVariantList{0} << "lblValueOutputPriority"
        << "230V";
    QTest::newRow("unit ending compared ignoring case")
        << "en" << 0x0211 << QVariantList{1} << "lblValueOutputPriority"
        << "230v";
    // 2 has no option. %d gives 2, and the unit V is appended.
    QTest::newRow("unit appended") << "en" << 0x0211 << QVariantList{2} << "lblValueOutputPriority"
                                   << "2V";
    // Without a format the label is left empty, even though a value arrived.
    QTest::newRow("no format shows nothing")
        << "en" << 0x0212 << QVariantList{3} << "lblValueBatteryChargeStep"
        << "";
    // The item spans two registers, but only the first, 1500, is shown. The 7 is ignored.
    QTest::newRow("multi-register item shows its first register")
        << "en" << 0x0226 << QVariantList{1500, 7} << "lblValueLoadApparent"
        << "1500VA";
    // An empty list leaves the text the test placed there.
    QTest::newRow("empty result changes nothing")
        << "en" << 0x0218 << QVariantList{} << "lblValueLoadActive"
        << "stale";
    // Totals go into their labels as rich text built like totalText.
    QTest::newRow("total as rich text")
        << "en" << 0x0230 << QVariantList{1841} << "lblValueTotal1" << totalText("1841", "kWh");
    // 123 × 0.1 = 12.3 with %.1f. With no unit, the unit span stays empty.
    QTest::newRow("total without unit")
        << "en" << 0x0231 << QVariantList{123} << "lblValueTotal2" << totalText("12.3", "");
}

void TestDeviceMainPage::decoding()
{
    QFETCH(QString, language);
    QFETCH(int, address);
    QFETCH(QVariantList, values);
    QFETCH(QString, label);
    QFETCH(QString, shown);

    qApp->setProperty("language", language);
    DeviceMainPage page;
    SelectedDevice device(1);
    ::label(page, label)->setText(QStringLiteral("stale"));
    // The address is that of the result's first register, as the device link passes it.
    page.readDeviceValue(1, address, QVariant(values));
    QCOMPARE(text(page, label), shown);
}

void TestDeviceMainPage::resultsOfOtherDevices()
{
    DeviceMainPage page;
    ::label(page, "lblValueTempI")->setText(QStringLiteral("stale"));

    // No device selected.
    page.readDeviceValue(1, 0x0201, QVariant(QVariantList{412}));
    QCOMPARE(text(page, "lblValueTempI"), QStringLiteral("stale"));

    SelectedDevice device(1);
    // In turn: another server's single result, another server's frame, a null result, and a
    // register that no item names. None of them may touch the label.
    page.readDeviceValue(2, 0x0201, QVariant(QVariantList{412}));
    page.readDeviceValue(2, 0x0200, QVariant(registers(0x0200, 40, {{0x0201, 412}})));
    page.readDeviceValue(1, 0x0201, QVariant());
    page.readDeviceValue(1, 0x0205, QVariant(QVariantList{412}));
    QCOMPARE(text(page, "lblValueTempI"), QStringLiteral("stale"));
    // One failed exchange is ignored: a refused register is no silent device.
    page.readDeviceValue(1, -1, QVariant(QVariantList()));
    QCOMPARE(text(page, "lblValueTempI"), QStringLiteral("stale"));
    // The failed exchange leaves the published selection in place.
    QCOMPARE(qApp->property("device").value<QObject *>()->property("itemType").value<char>(), 'G');

    // A valid result from the selected device is finally shown, so the earlier silence came from
    // filtering, not from a broken label.
    page.readDeviceValue(1, 0x0201, QVariant(QVariantList{412}));
    QCOMPARE(text(page, "lblValueTempI"), QStringLiteral("41.2℃"));
}

void TestDeviceMainPage::machineState_data()
{
    QTest::addColumn<bool>("withOptions");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("grid");

    // grid is 1 when the scaled value, truncated to a whole number, equals the line-mode option's
    // number. Both 40 and 49 give 4, while 39 gives 3 and 50 gives 5.
    QTest::newRow("4 is line mode") << true << 40 << 1;
    QTest::newRow("4.9 is line mode") << true << 49 << 1;
    QTest::newRow("3.9 is not") << true << 39 << 0;
    QTest::newRow("5 is not") << true << 50 << 0;
    // Without options, 40 still decodes to 4, but grid stays 0.
    QTest::newRow("without options never") << false << 40 << 0;
}

void TestDeviceMainPage::machineState()
{
    QFETCH(bool, withOptions);
    QFETCH(int, raw);
    QFETCH(int, grid);

    // A description holding only the machine state item, with or without an option numbered 4.
    QByteArray items = R"(<item><ctl>lblNameMachineState</ctl><address>0x0210</address>
        <visible>1</visible><ename>Machine state</ename><rate>0.1</rate><format>%d</format>)";
    if (withOptions) {
        items += "<sel><o><no>4</no><cname>市电</cname><ename>Line</ename></o></sel>";
    }
    items += "</item>";
    QVERIFY(writeFile(QStringLiteral("xml/information.xml"), information(items)));
    DeviceMainPage page;
    SelectedDevice device(1);
    DeviceStatusPanel *panel = page.statusPanel();

    // From line mode (where there is one) to the state under test.
    page.readDeviceValue(1, 0x0210, QVariant(QVariantList{40}));
    QCOMPARE(panel->flowState().grid, withOptions ? 1 : 0);
    page.readDeviceValue(1, 0x0210, QVariant(QVariantList{raw}));
    QCOMPARE(panel->flowState().grid, grid);
    // The control gets the register itself, not the scaled value.
    QCOMPARE(panel->informationDialog()->control()->machineState(), raw);
}

void TestDeviceMainPage::flowStates_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("raw");
    QTest::addColumn<FlowState>("flow");

    // Builds the expected state from pv, battery and load. grid keeps its default, since no
    // machine state reading comes in these rows.
    auto flow = [](int pv, int battery, int load) {
        FlowState state;
        state.pv = pv;
        state.battery = battery;
        state.load = load;
        return state;
    };
    // Positive PV power sets pv to 1. A later 0 brings it back to 0.
    QTest::newRow("PV power") << 0x021C << 0 << 1520 << flow(1, 0, 0);
    QTest::newRow("no PV power") << 0x021C << 1520 << 0 << flow(0, 0, 0);
    // The battery current is signed. 25 gives 1, and 65511, which is -25, gives -1.
    QTest::newRow("battery discharging") << 0x021E << 0 << 25 << flow(0, 1, 0);
    QTest::newRow("battery charging") << 0x021E << 0 << 65511 << flow(0, -1, 0);
    QTest::newRow("battery idle") << 0x021E << 25 << 0 << flow(0, 0, 0);
    // Positive load active power sets load to 1, and 0 clears it.
    QTest::newRow("load") << 0x0218 << 0 << 800 << flow(0, 0, 1);
    QTest::newRow("no load") << 0x0218 << 800 << 0 << flow(0, 0, 0);
}

void TestDeviceMainPage::flowStates()
{
    QFETCH(int, address);
    QFETCH(int, before);
    QFETCH(int, raw);
    QFETCH(FlowState, flow);

    DeviceMainPage page;
    SelectedDevice device(1);
    // A prior reading makes each row also check the fall back from a non-zero state, not only the
    // rise from the start.
    page.readDeviceValue(1, address, QVariant(QVariantList{before}));
    page.readDeviceValue(1, address, QVariant(QVariantList{raw}));
    QCOMPARE(page.statusPanel()->flowState(), flow);
}

void TestDeviceMainPage::curvePanelFed()
{
    DeviceMainPage page;
    SelectedDevice device(1);
    // The page parents the panel, as findChildren finds it below the page, so the test never
    // deletes it.
    auto *curve = new RecordingCurve;
    curve->tracked = {0x0201, 0x021F};
    page.setCurvePanel(curve);
    // Exactly one widget carries the widgetCurve name afterwards, so the panel takes the form's
    // place instead of sitting beside a second one.
    QCOMPARE(page.findChildren<QWidget *>(QStringLiteral("widgetCurve")), QList<QWidget *>{curve});
    // 350 follows from the 1080 available height set in init.
    QCOMPARE(curve->maximumHeight(), 350);

    page.readDeviceValue(1, 0x0201, QVariant(QVariantList{412}));
    page.readDeviceValue(1, 0x0202, QVariant(QVariantList{5}));
    page.readDeviceValue(1, 0x021F, QVariant(QVariantList{76}));
    page.readDeviceValue(2, 0x0201, QVariant(QVariantList{300}));
    // Decoded values as numbers, the gauge's register raw; untracked and other devices' never.
    QCOMPARE(curve->appended.size(), 2);
    QCOMPARE(curve->appended.at(0).mid(0, 2), (QVariantList{1, 0x0201}));
    // A tolerance, because 412 × 0.1 is not exactly 41.2 as a double.
    QVERIFY(qAbs(curve->appended.at(0).at(2).toDouble() - 41.2) < 1e-4);
    // The SOC item has no rate, so the curve receives the raw register 76.
    QCOMPARE(curve->appended.at(1), (QVariantList{1, 0x021F, 76.0}));

    // Selecting a device reloads the curve from the database once. A language switch of the page
    // is forwarded once.
    emit page.selectOneDevice();
    QCOMPARE(curve->reloads, 1);
    page.translate();
    QCOMPARE(curve->translations, 1);
}

void TestDeviceMainPage::gaugesFromSingleResults()
{
    // The SOC and load-ratio items have neither a visible element nor a format, yet a single
    // result of either still moves its gauge. Another server's result does not.
    DeviceMainPage page;
    SelectedDevice device(1);
    DeviceStatusPanel *panel = page.statusPanel();
    page.readDeviceValue(1, 0x021F, QVariant(QVariantList{76}));
    page.readDeviceValue(1, 0x0219, QVariant(QVariantList{28}));
    QCOMPARE(panel->batteryGauge()->percentValue(), 76);
    QCOMPARE(panel->loadRatioGauge()->value(), 28);

    page.readDeviceValue(2, 0x021F, QVariant(QVariantList{12}));
    QCOMPARE(panel->batteryGauge()->percentValue(), 76);
}

void TestDeviceMainPage::frameSplitting()
{
    DeviceMainPage page;
    SelectedDevice device(1);
    ::label(page, "lblValueLineF")->setText(QStringLiteral("stale"));

    // Forty registers from 0x0200 cover 0x0200 to 0x0227. Registers not listed here are zero.
    const QVariantList frame = registers(0x0200, 40,
                                         {{0x0201, 412},
                                          {0x0210, 40},
                                          {0x0213, 2301},
                                          {0x0218, 900},
                                          {0x0219, 31},
                                          {0x021C, 1520},
                                          {0x021E, 65486},
                                          {0x021F, 76},
                                          {0x0226, 1100},
                                          {0x0227, 5000}});
    page.readDeviceValue(1, 0x0200, QVariant(frame));

    QCOMPARE(text(page, "lblValueTempI"), QStringLiteral("41.2℃"));
    QCOMPARE(text(page, "lblValueMachineState"), QStringLiteral("Line mode"));
    // 2301 × 0.1 = 230.1, and %d shows 230.
    QCOMPARE(text(page, "lblValueLineV"), QStringLiteral("230V"));
    QCOMPARE(text(page, "lblValuePVP"), QStringLiteral("1520W"));
    // 65486 read as signed is -50, and -50 × 0.1 gives -5.0.
    QCOMPARE(text(page, "lblValueBatteryCurrent"), QStringLiteral("-5.0A"));
    // The two-register item at 0x0226 ends on 0x0227, the frame's last register, so it is inside.
    QCOMPARE(text(page, "lblValueLoadApparent"), QStringLiteral("1100VA"));
    // Ends one register past the frame: left for its own request.
    QCOMPARE(text(page, "lblValueLineF"), QStringLiteral("stale"));
    QCOMPARE(page.statusPanel()->batteryGauge()->percentValue(), 76);
    QCOMPARE(page.statusPanel()->loadRatioGauge()->value(), 31);
    const FlowState flow = page.statusPanel()->flowState();
    QCOMPARE(flow.pv, 1);
    // grid comes from the machine state register 0x0210 = 40 in the same frame.
    QCOMPARE(flow.grid, 1);
    QCOMPARE(flow.battery, -1);
    QCOMPARE(flow.load, 1);

    // A frame of the wrong length still feeds what lies inside what came.
    page.readDeviceValue(1, 0x0200, QVariant(registers(0x0200, 2, {{0x0201, 250}})));
    // 250 × 0.1 = 25.0. The line voltage lies outside the two registers that came, so it keeps
    // 230V.
    QCOMPARE(text(page, "lblValueTempI"), QStringLiteral("25.0℃"));
    QCOMPARE(text(page, "lblValueLineV"), QStringLiteral("230V"));
}

void TestDeviceMainPage::repeatedReadingsRedrawNothing()
{
    DeviceMainPage page;
    SelectedDevice device(1);
    // Shown at a fixed size, so paints happen and can be counted.
    page.resize(1280, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Nothing flows, so no blinking repaints the panel on its own.
    const QVariantList frame = registers(
        0x0200, 40, {{0x0201, 412}, {0x0213, 2301}, {0x0219, 31}, {0x021F, 76}, {0x0226, 1100}});
    page.readDeviceValue(1, 0x0200, QVariant(frame));
    QCOMPARE(text(page, "lblValueTempI"), QStringLiteral("41.2℃"));
    // The first values change the labels' sizes; the rows below them move once the layouts
    // above have taken the new sizes, a turn or two after the values were first drawn.
    {
        // Waits until the window stops repainting, so the first values' layout work is not counted
        // later.
        WindowQuiet drawn(&page);
        QTRY_VERIFY(drawn.settled());
    }

    // One paint counter for each value label and each gauge picture. painted sums them.
    QList<std::shared_ptr<EventCount>> paints;
    auto watch = [&paints](QWidget *widget) {
        paints.append(std::make_shared<EventCount>(widget, QEvent::Paint));
    };
    for (QLabel *value : page.valueLabels()) {
        watch(value);
    }
    // Kept for its cache key. An unchanged key after the repeat shows the gauge did not set a new
    // picture.
    const QPixmap battery = page.statusPanel()
                                ->batteryGauge()
                                ->findChild<QLabel *>(QStringLiteral("lblPic"))
                                ->pixmap(Qt::ReturnByValue);
    watch(page.statusPanel()->batteryGauge()->findChild<QLabel *>(QStringLiteral("lblPic")));
    watch(page.statusPanel()->loadRatioGauge()->findChild<QLabel *>(QStringLiteral("lblPic")));
    auto painted = [&paints]() {
        int count = 0;
        for (const auto &watched : qAsConst(paints)) {
            count += watched->count;
        }
        return count;
    };

    // The same frame again: every label, gauge and picture already shows it.
    page.readDeviceValue(1, 0x0200, QVariant(frame));
    {
        WindowQuiet drawn(&page);
        QTRY_VERIFY(drawn.settled());
    }
    // Not one watched widget repainted for the identical frame.
    QCOMPARE(painted(), 0);
    QCOMPARE(page.statusPanel()
                 ->batteryGauge()
                 ->findChild<QLabel *>(QStringLiteral("lblPic"))
                 ->pixmap(Qt::ReturnByValue)
                 .cacheKey(),
             battery.cacheKey());

    // One reading changed: its label is drawn again, with the new value, and only the label:
    // not the page beneath it, nor the page's containers (in the window, the page stack and
    // the window's framed borders under them).
    EventCount changed(::label(page, "lblValueTempI"), QEvent::Paint);
    // Every ancestor of the label, up to the top-level window, gets its own counter.
    QList<std::shared_ptr<EventCount>> beneath;
    for (QWidget *widget = ::label(page, "lblValueTempI")->parentWidget(); widget;
         widget = widget->parentWidget()) {
        beneath.append(std::make_shared<EventCount>(widget, QEvent::Paint));
    }
    page.readDeviceValue(
        1, 0x0200,
        QVariant(registers(
            0x0200, 40,
            {{0x0201, 413}, {0x0213, 2301}, {0x0219, 31}, {0x021F, 76}, {0x0226, 1100}})));
    QCOMPARE(text(page, "lblValueTempI"), QStringLiteral("41.3℃"));
    // Polled because paint events arrive through the event loop, not during readDeviceValue.
    QTRY_VERIFY(changed.count > 0);
    {
        WindowQuiet drawn(&page);
        QTRY_VERIFY(drawn.settled());
    }
    // The changed label repainted alone. None of its ancestors did.
    for (const auto &watched : qAsConst(beneath)) {
        QCOMPARE(watched->count, 0);
    }

    // A label cleared meanwhile shows the same reading again.
    ::label(page, "lblValueLineV")->clear();
    page.readDeviceValue(1, 0x0200, QVariant(frame));
    QCOMPARE(text(page, "lblValueLineV"), QStringLiteral("230V"));
}

void TestDeviceMainPage::frameWithLogAndFaults()
{
    DeviceMainPage page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // A guarded pointer, so the timer's later deletion can be observed.
    QPointer<QTimer> logTimer = page.logTimer();
    QVERIFY(logTimer);
    // No port was opened: there is nothing to read, and the cycle rests.
    QVERIFY(!logTimer->isActive());
    QVERIFY(!page.valuesTimer()->isActive());

    SelectedDevice device(1);
    QSignalSpy faults(&page, &DeviceMainPage::reportFault);
    // Twenty registers from 0x0240 run through 0x0253. They hold the log range at 0x0240 and the
    // fault range at 0x0250, four registers each.
    const QVariantList frame =
        registers(0x0240, 20, {{0x0240, 0x4F4B}, {0x0241, 0x2031}, {0x0250, 5}});
    page.readDeviceValue(1, 0x0240, QVariant(frame));

    // Four empty reports come before the one report for code 5, as in faultTexts.
    QCOMPARE(faults.count(), 5);
    QCOMPARE(faults.at(4).at(0).toInt(), 1);
    QCOMPARE(faults.at(4).at(1).toString(),
             QStringLiteral("05:The battery voltage is above its upper limit; the output was "
                            "switched off to protect the load."));
    {
        FixtureConnection db(dbPath(), QStringLiteral("check"));
        // The log text in the frame was stored for device 1.
        QCOMPARE(db.scalar(QStringLiteral("select log_text from Log where device=1")).toString(),
                 QStringLiteral("OK 1"));
    }
    // Both ranges come with the frame now; the log timer is gone for good.
    QVERIFY(!page.logTimer());
    // The timer is deleted a turn of the event loop later, so the guarded pointer is cleared only
    // after waiting.
    QTRY_VERIFY(!logTimer);
    // The answer woke the values timer of the page on screen; shown again, the page has
    // only that timer, and with no port open it rests.
    QVERIFY(page.valuesTimer()->isActive());
    page.hide();
    QVERIFY(!page.valuesTimer()->isActive());
    page.show();
    QVERIFY(!page.logTimer());
    QVERIFY(!page.valuesTimer()->isActive());
}

void TestDeviceMainPage::logText()
{
    DeviceMainPage page;
    SelectedDevice device(1);
    // Four registers, the length of the log range.
    const QVariantList fault{0x4641, 0x554C, 0x0054, 0};
    const QVariantList calm{0x4F4B, 0, 0, 0};

    // Expected rows show that a repeated text adds no row and that a result of only zeros adds no
    // row. The final fault is stored again because the last stored text was OK.
    page.readLogValueResult(1, 0x0240, QVariant(fault));
    page.readLogValueResult(1, 0x0240, QVariant(fault));
    page.readLogValueResult(1, 0x0240, QVariant(QVariantList{0, 0, 0, 0}));
    page.readLogValueResult(1, 0x0240, QVariant(calm));
    page.readLogValueResult(1, 0x0240, QVariant(fault));
    // Not the log range, not a result, and another device's text, which is kept too.
    page.readLogValueResult(1, 0x0241, QVariant(calm));
    page.readLogValueResult(1, 0x0240, QVariant());
    // A result for server 2 is stored under device 2, though that server is not selected.
    page.readLogValueResult(2, 0x0240, QVariant(calm));

    FixtureConnection db(dbPath(), QStringLiteral("check"));
    QSqlQuery query(db.db());
    QVERIFY(query.exec(QStringLiteral("select device, log_text, tm from Log order by rowid")));
    QStringList rows;
    while (query.next()) {
        rows.append(
            QStringLiteral("%1 %2").arg(query.value(0).toInt()).arg(query.value(1).toString()));
        // Every row also carries a 14-character time text.
        QCOMPARE(query.value(2).toString().size(), 14);
    }
    // The zero byte inside 0x0054 is padding: the stored text never holds a NUL.
    const QString faultText = QStringLiteral("FAULT");
    QCOMPARE(rows, QStringList({QStringLiteral("1 ") + faultText, QStringLiteral("1 OK"),
                                QStringLiteral("1 ") + faultText, QStringLiteral("2 OK")}));
}

void TestDeviceMainPage::faultTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("server");
    QTest::addColumn<QVariantList>("codes");
    // "level|text" of each report, as the window's fault and alarm lines get them.
    QTest::addColumn<QStringList>("expected");

    // Four empty reports, at levels 0, 0, 1 and 1, come before the codes of every complete
    // four-register fault result, including one with no fault.
    const QStringList resets{"0|", "0|", "1|", "1|"};
    const QString batteryOverVoltage =
        QStringLiteral("1|05:The battery voltage is above its upper limit; the output was "
                       "switched off to protect the load.");
    // Code 5 is padded to two digits and reported at level 1.
    QTest::newRow("fault that stops the output")
        << "en" << 1 << QVariantList{5, 0, 0, 0} << resets + QStringList{batteryOverVoltage};
    const QString fanLocked =
        QStringLiteral("0|22:A cooling fan has stopped or turns too slowly; the unit may derate.");
    QTest::newRow("two warnings")
        << "en" << 1 << QVariantList{4, 22, 0, 0}
        << resets +
               QStringList{QStringLiteral("0|04:The PV charger is too hot; PV charging is paused "
                                          "and the output is not affected."),
                           fanLocked};
    // Reports follow register order and skip zeros, so 22 comes before 1.
    QTest::newRow("order of the registers")
        << "en" << 1 << QVariantList{0, 22, 0, 1}
        << resets + QStringList{fanLocked,
                                QStringLiteral("1|01:The inverter power stage exceeded its "
                                               "temperature limit; the output was switched off.")};
    QTest::newRow("Chinese") << "cn" << 1 << QVariantList{7, 0, 0, 0}
                             << resets + QStringList{QStringLiteral(
                                             "0|07:电池电压接近放电截止电压，即将关闭输出。")};
    // A code without its text is told all the same.
    QTest::newRow("unknown code") << "en" << 1 << QVariantList{130, 0, 0, 0}
                                  << resets + QStringList{QStringLiteral("1|130:unknown fault")};
    QTest::newRow("no fault") << "en" << 1 << QVariantList{0, 0, 0, 0} << resets;
    // Three or five registers, or a result from another server, produce no reports at all, not
    // even the empty ones.
    QTest::newRow("three registers") << "en" << 1 << QVariantList{5, 0, 0} << QStringList();
    QTest::newRow("five registers") << "en" << 1 << QVariantList{5, 0, 0, 0, 0} << QStringList();
    QTest::newRow("another device") << "en" << 2 << QVariantList{5, 0, 0, 0} << QStringList();
}

void TestDeviceMainPage::faultTexts()
{
    QFETCH(QString, language);
    QFETCH(int, server);
    QFETCH(QVariantList, codes);
    QFETCH(QStringList, expected);

    qApp->setProperty("language", language);
    DeviceMainPage page;
    SelectedDevice device(1);
    QSignalSpy spy(&page, &DeviceMainPage::reportFault);
    // The fault range sent on its own, as the log timer's read would deliver it.
    page.readLogValueResult(server, 0x0250, QVariant(codes));

    QStringList got;
    for (const Report &report : reports(spy)) {
        got.append(QStringLiteral("%1|%2").arg(report.level).arg(report.text));
    }
    QCOMPARE(got, expected);
}

void TestDeviceMainPage::unreadableFaultTableStillTellsCodes()
{
    {
        FixtureConnection db(dbPath(), QStringLiteral("check"));
        // The table is dropped before the page is built, so reading the fault texts fails during
        // construction.
        QVERIFY(db.exec(QStringLiteral("drop table fault")));
    }
    // Marks the expected warning as allowed, so it does not fail the test.
    TestMessages::allow(QStringLiteral("^LogReader: Read fault from db fail"));
    DeviceMainPage page;
    // The store told its failure, naming the database.
    QVERIFY(NoticeBoard::isTold(QStringLiteral("store:fault-read")));
    SelectedDevice device(1);
    QSignalSpy spy(&page, &DeviceMainPage::reportFault);
    // 5 and 41 are both reported as unknown faults at level 1, and the two zeros in between are
    // skipped.
    page.readLogValueResult(1, 0x0250, QVariant(QVariantList{5, 0, 0, 41}));
    QStringList got;
    for (const Report &report : reports(spy)) {
        got.append(QStringLiteral("%1|%2").arg(report.level).arg(report.text));
    }
    QCOMPARE(got,
             QStringList({"0|", "0|", "1|", "1|", "1|05:unknown fault", "1|41:unknown fault"}));
}

void TestDeviceMainPage::unreadableDescription_data()
{
    QTest::addColumn<QByteArray>("content"); // "-" for no file at all
    QTest::addColumn<QString>("told");

    // "-" only removes the file written by init.
    QTest::newRow("missing") << QByteArray("-") << QStringLiteral("is missing");
    QTest::newRow("not XML") << QByteArray("\x01\x02 no description")
                             << QStringLiteral("cannot be read");
    QTest::newRow("another root") << QByteArray("<parameters><item/></parameters>")
                                  << QStringLiteral("cannot be read");
    QTest::newRow("empty root") << QByteArray("<information/>")
                                << QStringLiteral("describes nothing");
}

void TestDeviceMainPage::unreadableDescription()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, told);

    const QString path = AppFolder::filePath(QStringLiteral("xml/information.xml"));
    // The result is not checked, since init always wrote the file.
    QFile::remove(path);
    if (content != "-") {
        QVERIFY(writeFile(QStringLiteral("xml/information.xml"), content));
    }
    DeviceMainPage page;

    // Named in the notice the window shows.
    bool named = false;
    for (const NoticeBoard::Notice &notice : NoticeBoard::notices()) {
        // A notice must carry both the file's path and the phrase for this kind of failure.
        named = named || (notice.text.contains(path) && notice.text.contains(told));
    }
    QVERIFY2(named, qPrintable(path));

    // No sample number of the form passes for a reading: 377.1V, 79.98Hz, 2000 kWh.
    const QList<QLabel *> labels =
        page.findChildren<QLabel *>(QRegularExpression(QStringLiteral("^lblValue")));
    // The form has at least 14 value labels, so the loop below cannot pass on an empty list.
    QVERIFY(labels.size() >= 14);
    for (const QLabel *label : labels) {
        QVERIFY2(label->text().isEmpty(), qPrintable(label->objectName() + ": " + label->text()));
    }

    // A readable file again clears what was told.
    QVERIFY(writeFile(QStringLiteral("xml/information.xml"), information(Items)));
    // A second page built after the file is restored. No notice may name the path any more.
    DeviceMainPage again;
    for (const NoticeBoard::Notice &notice : NoticeBoard::notices()) {
        QVERIFY2(!notice.text.contains(path), qPrintable(notice.text));
    }
}

void TestDeviceMainPage::smallScreen_data()
{
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<int>("infoWidth");
    QTest::addColumn<int>("curveHeight");

    // At 1000 and above, the info width is 530 and the curve height 350. Below 1000 they are 430
    // and 250.
    QTest::newRow("1080") << 1080 << 530 << 350;
    QTest::newRow("1000") << 1000 << 530 << 350;
    QTest::newRow("999") << 999 << 430 << 250;
    QTest::newRow("768") << 768 << 430 << 250;
}

void TestDeviceMainPage::smallScreen()
{
    QFETCH(int, screenHeight);
    QFETCH(int, infoWidth);
    QFETCH(int, curveHeight);

    Screen::setAvailableHeightForTesting(screenHeight);
    DeviceMainPage page;
    // Larger than both limits, so the maxima actually bound the widgets' sizes.
    page.resize(1300, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QWidget *info = page.findChild<QWidget *>(QStringLiteral("widgetInfo"));
    const QWidget *curve = page.findChild<QWidget *>(QStringLiteral("widgetCurve"));
    QVERIFY(info && curve);
    QCOMPARE(info->maximumWidth(), infoWidth);
    QCOMPARE(curve->maximumHeight(), curveHeight);
    // The laid-out sizes stay within the maxima, not just the stored limits.
    QVERIFY(info->width() <= infoWidth);
    QVERIFY(curve->height() <= curveHeight);
}

KARVEL_TEST_MAIN(TestDeviceMainPage)
#include "tst_devicemainpage.moc"
