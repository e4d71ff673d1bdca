/*
 * Exercises DeviceDescription, which reads the widgets' information.xml and the app.xml settings
 * from the xml folder under AppFolder's path and reports a Status such as Ok, Empty, Missing or
 * Malformed. init gives each test function a fresh temporary folder with an empty xml subfolder
 * and points AppFolder at it; cleanup clears the path and deletes the folder, so a file written by
 * one case is never seen by the next. readInformation and readApp read from that folder, while
 * parseInformation and parseApp take the bytes directly, which installedDescriptions uses on the
 * deployed files of the source tree. The other cases cover the helpers that turn items into label
 * properties, frame lengths and register addresses.
 */
#include "appfolder.h"
#include "devicedescription.h"
#include "registerdecoder.h"
#include "testmessages.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using Status = DeviceDescription::Status;
// Declaring the enum as a metatype lets it serve as a QTest column type and be read back with
// QFETCH.
Q_DECLARE_METATYPE(DeviceDescription::Status)

namespace {

// Wraps item elements in an XML declaration and the information root, so each case writes only the
// items it cares about.
QByteArray information(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<information>" + items + "</information>";
}

} // namespace

// The description files as the widgets read them: what a good file yields, and what broken,
// truncated, oversized or hostile files do.
class TestDeviceDescription : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void brokenInformation_data();
    void brokenInformation();
    void missingFolderAndFile();
    void items();
    void registerProperties();
    void frames();
    void hexAddress_data();
    void hexAddress();
    void appSettings_data();
    void appSettings();
    void brokenApp_data();
    void brokenApp();
    void installedDescriptions();

private:
    void writeFile(const QString &name, const QByteArray &content);

    // Held by pointer so init can put a new folder in place for every test function and cleanup
    // can delete it before the next one.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDeviceDescription::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("xml")));
    AppFolder::setPath(m_dir->path());
}

void TestDeviceDescription::cleanup()
{
    AppFolder::setPath(QString());
    m_dir.reset();
}

// Writes into xml/ under AppFolder's path, so init must have set that path first; a short write is
// recorded as a failure, and empty content leaves an empty file.
void TestDeviceDescription::writeFile(const QString &name, const QByteArray &content)
{
    QFile file(AppFolder::filePath(QStringLiteral("xml/") + name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

void TestDeviceDescription::brokenInformation_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Status>("status");

    // One item is enough: a good file must give Ok and a non-empty list.
    const QByteArray good = information("<i><ctl>lblNamePVV</ctl><address>21A</address></i>");
    QTest::newRow("empty file") << QByteArray() << Status::Malformed;
    QTest::newRow("garbage bytes")
        << QByteArray("\x00\xff\xfe<<>>\x01\x02", 10) << Status::Malformed;
    // Cutting at half leaves open elements, which must count as Malformed rather than yield the
    // items read so far.
    QTest::newRow("truncated") << good.left(good.size() / 2) << Status::Malformed;
    // Dropping the last three bytes leaves "</informati", so only the root's end tag is broken.
    QTest::newRow("truncated before the root closes")
        << good.left(good.size() - 3) << Status::Malformed;
    QTest::newRow("other root") << QByteArray("<node><i><ctl>x</ctl></i></node>")
                                << Status::Malformed;
    // A correct root with no items is reported as Empty rather than Malformed.
    QTest::newRow("root without children") << QByteArray("<information/>") << Status::Empty;
    // Content after the root must not be ignored.
    QTest::newRow("two roots") << good + "<information/>" << Status::Malformed;
    // Each entity a1 to a9 repeats the one before it ten times, so &a9; would grow "boom" to 4 ×
    // 10^9 characters; the file must be reported Malformed.
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE information [\n<!ENTITY a0 \"boom\">\n";
    for (int i = 1; i < 10; ++i) {
        bomb += QStringLiteral("<!ENTITY a%1 \"").arg(i).toLatin1() +
                QStringLiteral("&a%1;").arg(i - 1).toLatin1().repeated(10) + "\">\n";
    }
    bomb += "]>\n<information><i><ctl>&a9;</ctl></i></information>";
    QTest::newRow("entity expansion bomb") << bomb << Status::Malformed;
    // The item text is 19 bytes, repeated MaxFileSize / 18 + 1 times, so the items alone exceed
    // MaxFileSize whatever its value.
    QTest::newRow("oversized") << information(
                                      QByteArray("<i><ctl>x</ctl></i>")
                                          .repeated(int(DeviceDescription::MaxFileSize / 18) + 1))
                               << Status::Malformed;
    QTest::newRow("good") << good << Status::Ok;
}

void TestDeviceDescription::brokenInformation()
{
    QFETCH(QByteArray, content);
    QFETCH(Status, status);

    writeFile(QStringLiteral("information.xml"), content);
    QList<DeviceDescription::Item> items;
    // A stale entry placed in the list must be gone after every status other than Ok, so a failed
    // read leaves no old items behind.
    items.append(DeviceDescription::Item());
    QCOMPARE(DeviceDescription::readInformation(&items), status);
    QCOMPARE(items.isEmpty(), status != Status::Ok);
}

void TestDeviceDescription::missingFolderAndFile()
{
    QList<DeviceDescription::Item> items;
    // An empty xml folder gives Missing for both files, and readApp still leaves its defaults: a
    // frame interval of 100 and no device address.
    QCOMPARE(DeviceDescription::readInformation(&items), Status::Missing);
    DeviceDescription::AppSettings settings;
    QCOMPARE(DeviceDescription::readApp(&settings), Status::Missing);
    QCOMPARE(settings.frameInterval, 100);
    QVERIFY(settings.deviceAddress.isEmpty());

    // rmdir only removes an empty folder, and nothing was written here; with xml gone, both files
    // still read as Missing, just as a missing file does.
    QVERIFY(QDir(m_dir->path()).rmdir(QStringLiteral("xml")));
    QCOMPARE(DeviceDescription::readInformation(&items), Status::Missing);
    QCOMPARE(DeviceDescription::readApp(&settings), Status::Missing);

    // A folder in place of the file is no description.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("xml/information.xml")));
    QCOMPARE(DeviceDescription::readInformation(&items), Status::Malformed);
}

void TestDeviceDescription::items()
{
    // Every element under the root is an item whatever its tag, and the text and comment between
    // items are skipped. value() trims while raw() keeps blanks, only the first of a repeated
    // element counts, and options keep their texts as written.
    writeFile(QStringLiteral("information.xml"), information(R"(
        some text
        <!-- a comment -->
        <first>
            <ctl> lblNameBatteryType </ctl>
            <address>0x0226</address>
            <visible> 1 </visible>
            <cname> 电池类型 </cname>
            <ename></ename>
            <ctl>ignored second ctl</ctl>
            <sel>
                <option><no>0</no><cname>铅酸</cname><ename> AGM </ename></option>
                <option><no>1</no><ename>Flooded</ename></option>
                text between options
            </sel>
        </first>
        <second><address>0x210</address><maxLen>32</maxLen></second>
        <third><ctl>lblNamePVV</ctl><visible>true</visible><sel/></third>
        <fourth><ctl>lblNamePVC</ctl><visible>0</visible></fourth>
        <fifth><ctl>lblNamePVP</ctl></fifth>
    )"));

    QList<DeviceDescription::Item> items;
    QCOMPARE(DeviceDescription::readInformation(&items), Status::Ok);
    // The five children first to fifth give five items; the stray text and the comment add none.
    QCOMPARE(items.size(), 5);

    const DeviceDescription::Item &battery = items.at(0);
    QCOMPARE(battery.value("ctl"), QStringLiteral("lblNameBatteryType"));
    // raw keeps the blanks that value strips.
    QCOMPARE(battery.raw("cname"), QStringLiteral(" 电池类型 "));
    // has is true for a present but empty element, isSet only for one with text.
    QVERIFY(battery.has("ename"));
    QVERIFY(!battery.isSet("ename"));
    QVERIFY(!battery.has("unit"));
    // Visibility comes from the visible element: " 1 " counts after trimming, while "true", "0"
    // and a missing element all leave the item hidden.
    QVERIFY(battery.isVisible());
    QCOMPARE(battery.options.size(), 2);
    // Each option becomes "no:cname:ename|" with raw texts, so the blanks around AGM stay and the
    // option without cname gives "1::Flooded|"; the text between options adds nothing.
    QCOMPARE(battery.optionsProperty(), QStringLiteral("0:铅酸: AGM |1::Flooded|"));

    const DeviceDescription::Item &frame = items.at(1);
    QVERIFY(!frame.has("ctl"));
    QCOMPARE(frame.value("maxLen"), QStringLiteral("32"));

    // An empty sel element gives no options property at all.
    QVERIFY(!items.at(2).isVisible());
    QVERIFY(items.at(2).optionsProperty().isEmpty());
    QVERIFY(!items.at(3).isVisible());
    QVERIFY(!items.at(4).isVisible());
}

void TestDeviceDescription::registerProperties()
{
    DeviceDescription::Item full;
    // Texts are trimmed before they become properties, and signed is also upper-cased, so " s "
    // becomes "S".
    full.texts = {{"ctl", "lblNameLineV"}, {"address", " 0x0213 "}, {"rate", "0.1"},
                  {"format", " %.1f"},     {"unit", "V "},          {"signed", " s "},
                  {"len", " 2 "}};
    full.options = {{"0", "无", "None"}};
    QLabel fullLabel;
    DeviceDescription::setRegisterProperties(&fullLabel, full);
    QCOMPARE(fullLabel.property("address").toString(), QStringLiteral("0x0213"));
    QCOMPARE(fullLabel.property("rate").toString(), QStringLiteral("0.1"));
    QCOMPARE(fullLabel.property("format").toString(), QStringLiteral("%.1f"));
    QCOMPARE(fullLabel.property("unit").toString(), QStringLiteral("V"));
    QCOMPARE(fullLabel.property("signed").toString(), QStringLiteral("S"));
    QCOMPARE(fullLabel.property("len").toString(), QStringLiteral("2"));
    QCOMPARE(fullLabel.property("sel").toString(), QStringLiteral("0:无:None|"));

    // What the item does not name stays unset, so the decoder's defaults apply.
    DeviceDescription::Item bare;
    // A blank rate counts as unset just like a missing one, while signed is copied upper-cased
    // without being checked, so "yes" becomes "YES".
    bare.texts = {{"ctl", "lblNameLineV"}, {"rate", "  "}, {"signed", "yes"}};
    QLabel bareLabel;
    DeviceDescription::setRegisterProperties(&bareLabel, bare);
    for (const char *name : {"address", "rate", "format", "unit", "sel"}) {
        QVERIFY2(!bareLabel.property(name).isValid(), name);
    }
    QCOMPARE(bareLabel.property("signed").toString(), QStringLiteral("YES"));
    // len alone falls back to "1" when the item names none.
    QCOMPARE(bareLabel.property("len").toString(), QStringLiteral("1"));

    // A null label must be accepted; the case only passes if this call returns.
    DeviceDescription::setRegisterProperties(nullptr, full);
}

void TestDeviceDescription::frames()
{
    QList<DeviceDescription::Item> items;
    // c and d use decimal-looking texts, and a and e share "0x100", to show that readFrames keys
    // on the address text as written.
    QCOMPARE(DeviceDescription::parseInformation(information(R"(
        <a><address>0x100</address><maxLen>20</maxLen></a>
        <b><address>0x0200</address><maxLen>10</maxLen></b>
        <c><address>100</address><maxLen>5</maxLen></c>
        <d><address>20</address><maxLen>7</maxLen></d>
        <e><address>0x100</address><maxLen>25</maxLen></e>
        <f><address>0x300</address></f>
        <g><maxLen>4</maxLen></g>
        <h><address>0x400</address><maxLen>many</maxLen></h>
    )"),
                                                 &items),
             Status::Ok);
    // Only items that set both address and maxLen become frames, so f and g are dropped; a later
    // duplicate address replaces the earlier length, and a maxLen that is no number becomes 0.
    const QMap<QString, int> frames = DeviceDescription::readFrames(items);
    // QMap orders the keys as strings, not as numbers: "0x0200" sorts before "0x100" because '0' <
    // '1', and "100" comes before "20".
    QCOMPARE(frames.keys(), QStringList({"0x0200", "0x100", "0x400", "100", "20"}));
    QCOMPARE(frames.value("0x100"), 25);
    QCOMPARE(frames.value("0x400"), 0);
}

void TestDeviceDescription::hexAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("address");

    // The text is read as hexadecimal after trimming blanks, with or without 0x or 0X: "  210 "
    // gives 0x210, which is 528.
    QTest::newRow("plain") << "DF01" << 0xDF01;
    QTest::newRow("prefixed") << "0xDF01" << 0xDF01;
    QTest::newRow("upper-case prefix") << "0XE201" << 0xE201;
    QTest::newRow("blanks") << "  210 " << 0x210;
    // A text that does not parse, is negative or lies above the int range yields 0, so 0 also
    // marks a failed parse.
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("prefix only") << "0x" << 0;
    QTest::newRow("not hexadecimal") << "0x21G" << 0;
    QTest::newRow("negative") << "-10" << 0;
    QTest::newRow("too large") << "0x1FFFFFFFFF" << 0;
}

void TestDeviceDescription::hexAddress()
{
    QFETCH(QString, text);
    QFETCH(int, address);
    QCOMPARE(DeviceDescription::hexAddress(text), address);
}

void TestDeviceDescription::appSettings_data()
{
    QTest::addColumn<QByteArray>("elements");
    QTest::addColumn<QString>("deviceAddress");
    QTest::addColumn<int>("infoInterval");
    QTest::addColumn<int>("logInterval");
    QTest::addColumn<int>("frameInterval");

    // Each interval is parsed as a whole number and kept only from 1 to 999998; anything else,
    // such as "10s", leaves 0.
    QTest::newRow("everything") << QByteArray("<deviceAddress> E201 </deviceAddress>"
                                              "<infoInterval>1500</infoInterval>"
                                              "<logInterval>3000</logInterval>"
                                              "<frameInterval>50</frameInterval>")
                                << "E201" << 1500 << 3000 << 50;
    QTest::newRow("without frame interval")
        << QByteArray("<deviceAddress>E201</deviceAddress>") << "E201" << 0 << 0 << 100;
    // A frameInterval that is present but not a number gives 0, not the default 100 that a missing
    // one keeps.
    QTest::newRow("frame interval not a number")
        << QByteArray("<deviceAddress>E201</deviceAddress><frameInterval>fast</frameInterval>")
        << "E201" << 0 << 0 << 0;
    // 1 and 999998 are the smallest and largest intervals kept; 0 and 999999 in the next row both
    // fall to 0.
    QTest::newRow("interval limits accepted")
        << QByteArray("<infoInterval>1</infoInterval><logInterval>999998</logInterval>") << "" << 1
        << 999998 << 100;
    QTest::newRow("interval limits refused")
        << QByteArray("<infoInterval>0</infoInterval><logInterval>999999</logInterval>") << "" << 0
        << 0 << 100;
    QTest::newRow("interval with a letter")
        << QByteArray("<infoInterval>10s</infoInterval>") << "" << 0 << 0 << 100;
    // Blanks alone count as no device address.
    QTest::newRow("empty probe register")
        << QByteArray("<deviceAddress>  </deviceAddress>") << "" << 0 << 0 << 100;
}

void TestDeviceDescription::appSettings()
{
    QFETCH(QByteArray, elements);
    QFETCH(QString, deviceAddress);
    QFETCH(int, infoInterval);
    QFETCH(int, logInterval);
    QFETCH(int, frameInterval);

    // Every row adds the same faultInterval and faultHisAddress elements, so the root is never
    // empty and the trimmed fault history address "0800" is checked in all rows.
    writeFile(QStringLiteral("app.xml"), "<node>" + elements + "<faultInterval>9</faultInterval>" +
                                             "<faultHisAddress> 0800 </faultHisAddress></node>");
    DeviceDescription::AppSettings settings;
    QCOMPARE(DeviceDescription::readApp(&settings), Status::Ok);
    QCOMPARE(settings.deviceAddress, deviceAddress);
    QCOMPARE(settings.infoInterval, infoInterval);
    QCOMPARE(settings.logInterval, logInterval);
    QCOMPARE(settings.frameInterval, frameInterval);
    QCOMPARE(settings.faultHisAddress, QStringLiteral("0800"));
}

void TestDeviceDescription::brokenApp_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Status>("status");

    // Every broken app.xml must give a non-Ok status and still leave the settings at their
    // defaults.
    QTest::newRow("empty file") << QByteArray() << Status::Malformed;
    QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << Status::Malformed;
    QTest::newRow("truncated") << QByteArray("<node><deviceAddress>E2") << Status::Malformed;
    QTest::newRow("other root") << QByteArray("<information><deviceAddress>E201</deviceAddress>"
                                              "</information>")
                                << Status::Malformed;
    // app.xml's root must be node; an empty one is Empty.
    QTest::newRow("empty root") << QByteArray("<node/>") << Status::Empty;
    // MaxFileSize blanks plus the root's tags exceed the limit by the tags' length.
    QTest::newRow("oversized") << QByteArray("<node>") +
                                      QByteArray(int(DeviceDescription::MaxFileSize), ' ') +
                                      "</node>"
                               << Status::Malformed;
}

void TestDeviceDescription::brokenApp()
{
    QFETCH(QByteArray, content);
    QFETCH(Status, status);

    writeFile(QStringLiteral("app.xml"), content);
    DeviceDescription::AppSettings settings;
    // The stale address must be cleared: on each of these statuses readApp resets the settings, so
    // the caller keeps nothing of an earlier file.
    settings.deviceAddress = QStringLiteral("stale");
    QCOMPARE(DeviceDescription::readApp(&settings), status);
    QVERIFY(settings.deviceAddress.isEmpty());
    QCOMPARE(settings.frameInterval, 100);
}

void TestDeviceDescription::installedDescriptions()
{
    // The deployed files come from the source tree named by KARVEL_SOURCE_DIR; without that
    // variable the case fails at once.
    const QString source = qEnvironmentVariable("KARVEL_SOURCE_DIR");
    QVERIFY(!source.isEmpty());
    QFile informationFile(source + QStringLiteral("/deploy/xml/information.xml"));
    QVERIFY(informationFile.open(QIODevice::ReadOnly));
    QList<DeviceDescription::Item> items;
    QCOMPARE(DeviceDescription::parseInformation(informationFile.readAll(), &items), Status::Ok);

    // Every name an item may bind: the labels of the page, the panel and the dialog, the
    // gauges, the buttons and the keywords.
    QStringList known = {"txtLog",           "faultStatus", "pvStatus",
                         "batteryStatus",    "loadStatus",  "lblNameBatterySOC",
                         "lblNameLoadRatio", "btnSwitch",   "btnReset"};
    // The known names are the fixed ones above plus lblName followed by each suffix here.
    for (const char *suffix : {"PVV",
                               "PVC",
                               "PVP",
                               "LineV",
                               "LineC",
                               "LineF",
                               "BatteryType",
                               "BatteryVoltage",
                               "BatteryCurrent",
                               "BatteryChg",
                               "LoadVoltage",
                               "LoadCurrent",
                               "LoadActive",
                               "LoadApparent",
                               "TempI",
                               "TempT",
                               "TempM",
                               "OutputPriority",
                               "BatteryChargeStep",
                               "MachineState",
                               "Total1",
                               "Total2",
                               "Total3",
                               "Total4",
                               "SoftVer1",
                               "SoftVer2",
                               "Bulid",
                               "Rate",
                               "Sn"}) {
        known.append(QStringLiteral("lblName") + QLatin1String(suffix));
    }
    QSet<QString> bound;
    for (const DeviceDescription::Item &item : qAsConst(items)) {
        const QString ctl = item.value("ctl");
        // The length check runs before the ctl check, so items without a ctl are checked as well;
        // each must ask for 1 to 125 registers.
        if (item.isSet("maxLen")) {
            const int count = item.value("maxLen").toInt();
            QVERIFY2(count >= 1 && count <= 125, qPrintable(item.value("address")));
        }
        if (ctl.isEmpty()) {
            continue;
        }
        // Each ctl must be a known name, bound only once, with an address that parses to a
        // positive value.
        QVERIFY2(known.contains(ctl), qPrintable(ctl));
        QVERIFY2(!bound.contains(ctl), qPrintable(ctl));
        bound.insert(ctl);
        QVERIFY2(DeviceDescription::hexAddress(item.value("address")) > 0, qPrintable(ctl));
        // format is optional, but when set the decoder must accept it.
        if (item.isSet("format")) {
            QVERIFY2(RegisterDecoder::conversionOf(item.value("format")) !=
                         RegisterDecoder::Conversion::Invalid,
                     qPrintable(ctl));
        }
        // "::" appears when an option has no cname, as "1::Flooded|" shows in items(), so every
        // deployed option must name its cname.
        QVERIFY2(!item.optionsProperty().contains(QLatin1String("::")), qPrintable(ctl));
    }
    // Every bound name is known and unique, so equal sizes mean each known name is bound exactly
    // once.
    QCOMPARE(bound.size(), known.size());

    QFile appFile(source + QStringLiteral("/deploy/xml/app.xml"));
    QVERIFY(appFile.open(QIODevice::ReadOnly));
    DeviceDescription::AppSettings settings;
    QCOMPARE(DeviceDescription::parseApp(appFile.readAll(), &settings), Status::Ok);
    // The deployed device address must parse to 0xE201, and every interval, the fault history
    // address and the firmware upgrade path must be set.
    QCOMPARE(DeviceDescription::hexAddress(settings.deviceAddress), 0xE201);
    QVERIFY(settings.infoInterval > 0);
    QVERIFY(settings.logInterval > 0);
    QVERIFY(settings.frameInterval > 0);
    QVERIFY(settings.curveInterval > 0);
    QVERIFY(DeviceDescription::hexAddress(settings.faultHisAddress) > 0);
    QVERIFY(!settings.firmwareUpgradePath.isEmpty());
}

KARVEL_TEST_MAIN(TestDeviceDescription)
#include "tst_devicedescription.moc"
