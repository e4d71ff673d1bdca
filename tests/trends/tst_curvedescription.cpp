// "curve.xml" as its three readers see it: the shared parser with missing, truncated,
// oversized and garbage files, the polling worker's frames, single items, pause and save
// timers, and the save worker's items and "dbInterval".
#include "curvedescription.h"
#include "curvefolder.h"
#include "modbus.h"
#include "readadddevicethread.h"
#include "savecurvethread.h"
#include "testmessages.h"
#include "testtime.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// Lets rows give the address as a plain C string; extra holds further child elements of that item,
// such as maxLen, rate or signed, which the poller reads for that address.
QByteArray item(const char *address, const QByteArray &extra = QByteArray())
{
    return curveItem(QString::fromLatin1(address), extra);
}

// The first group's item at 0x215 with maxLen 11 reads registers 0x215 to 0x21F in one frame, so
// 0x218, 0x21C and 0x21E all fall inside it and the "installed layout" row expects no single
// reads.
const QByteArray ThreeGroups = curveXml({
    "<cname>负载</cname><ename>Load</ename><showInterval>5000</showInterval><items>" +
        item("0x0215", "<maxLen>11</maxLen><rate>0.1</rate><ename>Output voltage</ename>") +
        item("0x0218") + "</items>",
    "<ename>PV</ename><items>" + item("0x021C") + "</items>",
    "<ename>Battery</ename><items>" + item("0x021E", "<signed>S</signed>") + "</items>",
});

} // namespace

class TestCurveDescription : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();

    void parse_data();
    void parse();
    void itemsKeepTheirPositions();
    void firstElementOfATagWins();
    void missingFileOrFolder();
    void oversizedFile();
    void entityExpansionStaysBounded();
    void hexAddress_data();
    void hexAddress();

    void pollerConfig_data();
    void pollerConfig();
    void pollerWithoutFile();

    void saveWorkerItems();
    void saveInterval_data();
    void saveInterval();
};

// Frees the ModBus instance once every test has run.
void TestCurveDescription::cleanupTestCase()
{
    delete ModBus::instance();
}

void TestCurveDescription::parse_data()
{
    // complete is expected true only for ThreeGroups; an empty root, a group lacking items, an
    // items element with no children or a comment ahead of the first group each leave it false
    // while status stays Ok.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("groups");
    QTest::addColumn<bool>("complete");

    const int ok = int(CurveDescription::Status::Ok);
    const int malformed = int(CurveDescription::Status::Malformed);
    QTest::newRow("three groups") << ThreeGroups << ok << 3 << true;
    QTest::newRow("empty root") << QByteArray("<curve/>") << ok << 0 << false;
    // Three groups are written but two are expected, and complete turns false at the group without
    // items.
    QTest::newRow("second group without items")
        << curveXml({"<items>" + item("1") + "</items>", "<ename>PV</ename>",
                     "<items>" + item("2") + "</items>"})
        << ok << 2 << false;
    // An empty items element still counts as a group: two groups, but incomplete.
    QTest::newRow("items element without children")
        << curveXml({"<items>" + item("1") + "</items>", "<items/>"}) << ok << 2 << false;
    // The comment node does not stop the one group from being found, yet complete stays false.
    QTest::newRow("comment first under the root")
        << QByteArray("<curve><!-- load --><group><items>" + item("1") + "</items></group></curve>")
        << ok << 1 << false;
    QTest::newRow("garbage") << QByteArray("\x01\x02 not xml \xff\xfe") << malformed << 0 << false;
    // Half of a valid file is Malformed with zero groups, so nothing read before the cut is kept.
    QTest::newRow("truncated") << ThreeGroups.left(ThreeGroups.size() / 2) << malformed << 0
                               << false;
    // The group and item structure below it is right, but a root other than curve makes the whole
    // file Malformed.
    QTest::newRow("other root") << QByteArray("<node><group><items><item/></items></group></node>")
                                << malformed << 0 << false;
    // Empty content is Malformed; only a file that is not there gives Missing, as
    // missingFileOrFolder checks.
    QTest::newRow("empty file") << QByteArray() << malformed << 0 << false;
}

void TestCurveDescription::parse()
{
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    QFETCH(int, groups);
    QFETCH(bool, complete);

    // parse works on bytes; read below takes the same bytes from xml/curve.xml in the folder, and
    // both must agree on status and group count, even for an empty file.
    const CurveDescription description = CurveDescription::parse(content);
    QCOMPARE(int(description.status), status);
    QCOMPARE(description.groups.size(), groups);
    QCOMPARE(description.complete, complete);

    // The file on disk reads the same.
    CurveFolder folder;
    // A non-empty error() means the folder could not be set up; its text becomes the failure
    // message.
    QVERIFY2(folder.error().isEmpty(), qPrintable(folder.error()));
    QVERIFY(folder.writeXml(QStringLiteral("curve.xml"), content));
    const CurveDescription fromFile = CurveDescription::read();
    QCOMPARE(int(fromFile.status), status);
    QCOMPARE(fromFile.groups.size(), groups);
}

void TestCurveDescription::itemsKeepTheirPositions()
{
    // A comment between items and a childless item each take a slot as an empty entry, so two
    // addressed items give four entries and the second address sits at index 2.
    const CurveDescription description =
        CurveDescription::parse(curveXml({"<ename>Load</ename><items>" + item("0x10") +
                                          "<!-- spare -->" + item("0x11") + "<item/></items>"}));
    QCOMPARE(description.groups.size(), 1);
    const CurveDescription::Group &group = description.groups.first();
    QCOMPARE(group.text(QStringLiteral("ename")), QStringLiteral("Load"));
    QVERIFY(!group.has(QStringLiteral("cname")));
    QCOMPARE(group.items.size(), 4);
    QCOMPARE(group.items.at(0).value(QStringLiteral("address")).toString(), QStringLiteral("0x10"));
    QVERIFY(group.items.at(1).isEmpty());
    QCOMPARE(group.items.at(2).value(QStringLiteral("address")).toString(), QStringLiteral("0x11"));
    QVERIFY(group.items.at(3).isEmpty());
}

void TestCurveDescription::firstElementOfATagWins()
{
    // Duplicate tags, in the group and in an item: the first one counts, and its blanks are kept;
    // trimming is left to readers such as hexAddress.
    const CurveDescription description = CurveDescription::parse(
        curveXml({"<ename> Load </ename><ename>Other</ename><items>"
                  "<item><address> 0x20 </address><address>0x30</address></item></items>"}));
    const CurveDescription::Group &group = description.groups.first();
    QCOMPARE(group.text(QStringLiteral("ename")), QStringLiteral(" Load "));
    QCOMPARE(group.items.first().value(QStringLiteral("address")).toString(),
             QStringLiteral(" 0x20 "));
}

void TestCurveDescription::missingFileOrFolder()
{
    CurveFolder folder;
    QVERIFY2(folder.error().isEmpty(), qPrintable(folder.error()));
    // A fresh folder holds no curve.xml; removing the whole xml folder still reads as Missing.
    QCOMPARE(CurveDescription::read().status, CurveDescription::Status::Missing);
    QVERIFY(QDir(folder.filePath(QStringLiteral("xml"))).removeRecursively());
    QCOMPARE(CurveDescription::read().status, CurveDescription::Status::Missing);
    // A folder where the file should be is no description.
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("xml/curve.xml")));
    QCOMPARE(CurveDescription::read().status, CurveDescription::Status::Malformed);
}

void TestCurveDescription::oversizedFile()
{
    CurveFolder folder;
    QVERIFY2(folder.error().isEmpty(), qPrintable(folder.error()));
    // The ename alone is MaxFileSize bytes, so with the tags around it the content is over the
    // limit.
    QByteArray big = "<curve><group><ename>";
    big += QByteArray(int(CurveDescription::MaxFileSize), 'x');
    big += "</ename><items>" + item("1") + "</items></group></curve>";
    QVERIFY(folder.writeXml(QStringLiteral("curve.xml"), big));
    QCOMPARE(CurveDescription::read().status, CurveDescription::Status::Malformed);
    // parse is held to the same size limit as read, so the check is on the bytes and not only on
    // the file.
    QCOMPARE(CurveDescription::parse(big).status, CurveDescription::Status::Malformed);
}

void TestCurveDescription::entityExpansionStaysBounded()
{
    // Each entity from b to j is ten references to the one before and a is ten characters, so b
    // expands to 100 characters and j to 10^10.
    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE curve [<!ENTITY a \"aaaaaaaaaa\">";
    // Nine entities, b through j.
    for (char c = 'b'; c <= 'j'; ++c) {
        const char prev = char(c - 1);
        bomb += QByteArray("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) {
            bomb += QByteArray("&") + prev + ";";
        }
        bomb += "\">";
    }
    bomb += "]><curve><group><ename>&j;</ename><items>" + item("1") + "</items></group></curve>";
    QElapsedTimer timer;
    timer.start();
    const CurveDescription description = CurveDescription::parse(bomb);
    QVERIFY(timer.elapsed() < TestTime::scaled(10000));
    // The parser may reject the file or keep it; when it keeps it, the ename must come out below
    // 10^8 characters, far short of the full 10^10.
    if (description.status == CurveDescription::Status::Ok) {
        QVERIFY(description.groups.first().text(QStringLiteral("ename")).size() < 100000000);
    }
}

void TestCurveDescription::hexAddress_data()
{
    // An address is hex with or without 0x or 0X, blanks around it are dropped, and it must fit 0
    // to 0xFFFF; each failure returns 0.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("ok");
    QTest::newRow("0x prefix") << "0x0215" << 0x215 << true;
    QTest::newRow("bare hex") << "21F" << 0x21F << true;
    QTest::newRow("blanks and upper X") << " 0X21f " << 0x21F << true;
    QTest::newRow("highest register") << "FFFF" << 0xFFFF << true;
    QTest::newRow("beyond the registers") << "0x10000" << 0 << false;
    QTest::newRow("not hex") << "zz" << 0 << false;
    QTest::newRow("empty") << "" << 0 << false;
    QTest::newRow("negative") << "-1" << 0 << false;
}

void TestCurveDescription::hexAddress()
{
    QFETCH(QString, text);
    QFETCH(int, address);
    QFETCH(bool, ok);
    // Starting the flag at the opposite of the expected value proves that hexAddress set it.
    bool parsed = !ok;
    QCOMPARE(CurveDescription::hexAddress(text, &parsed), address);
    QCOMPARE(parsed, ok);
}

void TestCurveDescription::pollerConfig_data()
{
    // frameStarts and frameLengths are the keys and values of readFrames; in every row passPause
    // equals the largest save timer, or 5000 when there is none.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<int>>("frameStarts");
    QTest::addColumn<QList<int>>("frameLengths");
    QTest::addColumn<QList<int>>("singles");
    QTest::addColumn<QList<int>>("timers");
    QTest::addColumn<int>("passPause");

    QTest::newRow("installed layout") << ThreeGroups << QList<int>{0x215} << QList<int>{11}
                                      << QList<int>{} << QList<int>{5000} << 5000;
    // maxLen 4 at 0x100 covers 0x100 to 0x103: 0x103 is read in the frame, while 0x104 just past
    // it, 0x0FF just before it and 0x200 in the next group are single reads, in file order.
    QTest::newRow("frame edges")
        << curveXml({"<showInterval>1000</showInterval><items>" +
                         item("0x100", "<maxLen>4</maxLen>") + item("0x103") + item("0x104") +
                         item("0x0FF") + "</items>",
                     "<showInterval>3000</showInterval><items>" + item("0x200") + "</items>"})
        << QList<int>{0x100} << QList<int>{4} << QList<int>{0x104, 0x0FF, 0x200}
        << QList<int>{1000, 3000} << 3000;
    // The second frame at 0x10 sets the length to 5, covering 0x10 to 0x14, so 0x14 needs no
    // single read.
    QTest::newRow("a later frame at the same start replaces the length")
        << curveXml({"<items>" + item("0x10", "<maxLen>2</maxLen>") +
                     item("0x10", "<maxLen>5</maxLen>") + item("0x14") + "</items>"})
        << QList<int>{0x10} << QList<int>{5} << QList<int>{} << QList<int>{} << 5000;
    // Lengths 0, 126 and abc make no frame, nor does 4 at 0xFFFE, which would run past 0xFFFF;
    // those items become single reads, and 125 is kept as a frame.
    QTest::newRow("frames the link cannot read are ignored")
        << curveXml({"<items>" + item("0x10", "<maxLen>0</maxLen>") +
                     item("0x20", "<maxLen>126</maxLen>") + item("0x30", "<maxLen>abc</maxLen>") +
                     item("0xFFFE", "<maxLen>4</maxLen>") + item("0x40", "<maxLen>125</maxLen>") +
                     "</items>"})
        << QList<int>{0x40} << QList<int>{125} << QList<int>{0x10, 0x20, 0x30, 0xFFFE}
        << QList<int>{} << 5000;
    // A showInterval that is not a number and a negative one each still add a 5000 ms timer for
    // their group.
    QTest::newRow("an interval that is no number saves every 5 s")
        << curveXml({"<showInterval>abc</showInterval><items>" + item("1") + "</items>",
                     "<showInterval>-20</showInterval><items>" + item("2") + "</items>"})
        << QList<int>{} << QList<int>{} << QList<int>{1, 2} << QList<int>{5000, 5000} << 5000;
    // The group with 2000 and no items ends the walk: the 9000 ms timer and 0x40 after it never
    // appear.
    QTest::newRow("a group without items ends the walk")
        << curveXml({"<items>" + item("0x10", "<maxLen>2</maxLen>") + item("0x30") + "</items>",
                     "<showInterval>2000</showInterval>",
                     "<showInterval>9000</showInterval><items>" + item("0x40") + "</items>"})
        << QList<int>{0x10} << QList<int>{2} << QList<int>{} << QList<int>{2000} << 2000;
}

void TestCurveDescription::pollerConfig()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, frameStarts);
    QFETCH(QList<int>, frameLengths);
    QFETCH(QList<int>, singles);
    QFETCH(QList<int>, timers);
    QFETCH(int, passPause);

    CurveFolder folder;
    QVERIFY2(folder.error().isEmpty(), qPrintable(folder.error()));
    QVERIFY(folder.writeXml(QStringLiteral("curve.xml"), content));
    ReadAddDeviceThread worker;
    // loadCurveConfig reads the curve.xml just written; the accessors are checked only after it.
    worker.loadCurveConfig();
    QCOMPARE(worker.readFrames().keys(), frameStarts);
    QCOMPARE(worker.readFrames().values(), frameLengths);
    QCOMPARE(worker.singleItemAddresses(), singles);
    QCOMPARE(worker.saveTimerIntervals(), timers);
    QCOMPARE(worker.passPause(), passPause);
}

void TestCurveDescription::pollerWithoutFile()
{
    CurveFolder folder;
    QVERIFY2(folder.error().isEmpty(), qPrintable(folder.error()));
    // A null array stands for no file; the other two are a truncated file and one with a different
    // root.
    for (const QByteArray &content :
         {QByteArray(), QByteArray("<curve><group>"), QByteArray("<node/>")}) {
        if (content.isNull()) {
            folder.removeXml(QStringLiteral("curve.xml"));
        } else {
            QVERIFY(folder.writeXml(QStringLiteral("curve.xml"), content));
        }
        ReadAddDeviceThread worker;
        worker.loadCurveConfig();
        QVERIFY(worker.readFrames().isEmpty());
        QVERIFY(worker.singleItemAddresses().isEmpty());
        QVERIFY(worker.saveTimerIntervals().isEmpty());
        // With no usable description nothing is polled and the pause stays at 5000.
        QCOMPARE(worker.passPause(), 5000);
    }
}

void TestCurveDescription::saveWorkerItems()
{
    CurveFolder folder;
    QVERIFY2(folder.error().isEmpty(), qPrintable(folder.error()));
    QVERIFY(folder.writeXml(
        QStringLiteral("curve.xml"),
        curveXml({"<items>" + item(" 0x215 ") + "<item><address>  </address></item>" + item("21C") +
                      "</items>",
                  "<items><!-- none --></items>", "<items>" + item("0x21E") + "</items>"})));
    QCOMPARE(SaveCurveThread().itemAddresses(), (QList<int>{0x215, 0x21C, 0x21E}));

    folder.removeXml(QStringLiteral("curve.xml"));
    QVERIFY(SaveCurveThread().itemAddresses().isEmpty());
    // A truncated file gives no addresses, just as a missing one does.
    QVERIFY(folder.writeXml(QStringLiteral("curve.xml"), "<curve><items>"));
    QVERIFY(SaveCurveThread().itemAddresses().isEmpty());
}

void TestCurveDescription::saveInterval_data()
{
    // dbInterval comes from app.xml under a node root; after trimming, 1 to 999998 are kept and
    // everything else gives 0.
    QTest::addColumn<QByteArray>("curve");
    QTest::addColumn<QByteArray>("app");
    QTest::addColumn<int>("interval");

    const QByteArray good = curveXml({"<items>" + item("1") + "</items>"});
    // Wraps a value in the node root that saveInterval expects.
    const auto app = [](const QByteArray &value) {
        return "<node><dbInterval>" + value + "</dbInterval></node>";
    };
    QTest::newRow("blanks around") << good << app(" 2000 ") << 2000;
    QTest::newRow("lowest") << good << app("1") << 1;
    QTest::newRow("highest") << good << app("999998") << 999998;
    QTest::newRow("zero") << good << app("0") << 0;
    QTest::newRow("too long") << good << app("999999") << 0;
    QTest::newRow("not a number") << good << app("abc") << 0;
    QTest::newRow("empty") << good << app("") << 0;
    QTest::newRow("other root") << good << QByteArray("<app><dbInterval>2000</dbInterval></app>")
                                << 0;
    QTest::newRow("garbage app.xml") << good << QByteArray("\xff\xfe<node") << 0;
    QTest::newRow("no app.xml") << good << QByteArray() << 0;
    // app.xml holds a valid 2000, yet a curve.xml whose walk stops at a group without items gives
    // 0.
    QTest::newRow("walk stopped before app.xml")
        << curveXml({"<items>" + item("1") + "</items>", "<ename>PV</ename>"}) << app("2000") << 0;
}

void TestCurveDescription::saveInterval()
{
    QFETCH(QByteArray, curve);
    QFETCH(QByteArray, app);
    QFETCH(int, interval);

    CurveFolder folder;
    QVERIFY2(folder.error().isEmpty(), qPrintable(folder.error()));
    QVERIFY(folder.writeXml(QStringLiteral("curve.xml"), curve));
    // A null app leaves app.xml unwritten; app("") is not null and writes an empty dbInterval.
    if (!app.isNull()) {
        QVERIFY(folder.writeXml(QStringLiteral("app.xml"), app));
    }
    SaveCurveThread worker;
    QCOMPARE(worker.saveInterval(), interval);
}

KARVEL_TEST_GUILESS_MAIN(TestCurveDescription)
#include "tst_curvedescription.moc"
