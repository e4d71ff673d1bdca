// The statistics page on its own: reading "statistics.xml" (also broken and hostile ones),
// joining and showing totals, its texts in both languages, when it reads and when not.
#include "appfolder.h"
#include "karvelresources.h"
#include "modbus.h"
#include "noticeboard.h"
#include "pagetest.h"
#include "screen.h"
#include "statistics.h"
#include "statisticsbarpanel.h"
#include "statisticsseries.h"
#include "testmessages.h"
#include "testtime.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

using PageTest::Entry;
using PageTest::registers;
using PageTest::select;

// Tests the Statistics page, which reads xml/statistics.xml from the app folder as it is built.
// The total section binds up to six value labels, lblValue1 to lblValue6, to registers by each
// entry's no. The week and day sections fill the series chooser and the chart data, keyed by
// position. PageTest::Surroundings gives the run its own folder and resets it around each case, so
// every case writes its own file before building a page. Cases drive the page through
// readTotalValue, which emits ModBus requests for the selected device, and
// readStatisticTotalValueResult, which formats an answer into the bound card; QSignalSpy watches
// the shared ModBus instance.
QString text(const QWidget &page, const QString &name)
{
    const auto *label = page.findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<no label %1>").arg(name);
}

// Texts of the series chooser in item order, which is the order in which week entries were
// accepted.
QStringList chooserTexts(const Statistics &page)
{
    const auto *chooser = page.findChild<QComboBox *>(QStringLiteral("cmbStatistic"));
    QStringList texts;
    for (int i = 0; i < chooser->count(); ++i) {
        texts << chooser->itemText(i);
    }
    return texts;
}

// The int data of each chooser item, which holds that entry's key in its week section.
QList<int> chooserKeys(const Statistics &page)
{
    const auto *chooser = page.findChild<QComboBox *>(QStringLiteral("cmbStatistic"));
    QList<int> keys;
    for (int i = 0; i < chooser->count(); ++i) {
        keys << chooser->itemData(i).toInt();
    }
    return keys;
}

// Wraps the body in an XML declaration and the statistics root element.
QByteArray statistics(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<statistics>" + body + "</statistics>";
}

// One total entry. The no is written exactly as given, blanks included, and rest holds the entry's
// other elements.
QByteArray total(const QByteArray &no, const QByteArray &rest = QByteArray())
{
    return "<item><no>" + no + "</no>" + rest + "</item>";
}

// Week section shared by several cases. Keys are positions among the section's children, comment
// included: the comment is 0, pv is 1, the entry without ctl is 2 and is not accepted, and load is
// 3. The cname and unit blanks test trimming.
const QByteArray Series =
    "<week>"
    "<!-- energy -->"
    "<item><ctl>pv</ctl><cname> 光伏 </cname><ename>PV</ename><address>310</address>"
    "<len>7</len><unit> kWh </unit></item>"
    "<item><cname>no ctl</cname><address>318</address></item>"
    "<item><ctl>load</ctl><cname>负载</cname><ename>Load</ename><address>320</address>"
    "<unit>Ah</unit></item>"
    "</week>";

} // namespace

// Cases share one folder for the whole run; init and cleanup bring it back to its starting state
// around each case.
class TestStatistics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unreadableFileIsTold_data();
    void unreadableFileIsTold();
    void totalsBindByLastCharacter_data();
    void totalsBindByLastCharacter();
    void totalTexts();
    void seriesKeysArePositions();
    void seriesSectionsEmpty_data();
    void seriesSectionsEmpty();
    void convertToValue_data();
    void convertToValue();
    void totalShown_data();
    void totalShown();
    void firstCardOfAnAddressWins();
    void translate();
    void readsOnlyWhileVisible();
    void passWithPortClosed();
    void chooserMargins_data();
    void chooserMargins();

private:
    // Overwrites xml/statistics.xml in the app folder. It returns false if the file cannot be
    // opened or not every byte is written.
    bool writeStatistics(const QByteArray &content);

    PageTest::Surroundings m_surroundings;
};

void TestStatistics::initTestCase()
{
    initKarvelResources();
    // An empty string means success; anything else is the error that QVERIFY2 prints.
    const QString folder = m_surroundings.useOwnFolder();
    QVERIFY2(folder.isEmpty(), qPrintable(folder));
}

void TestStatistics::init()
{
    const QString ready = m_surroundings.begin();
    QVERIFY2(ready.isEmpty(), qPrintable(ready));
}

void TestStatistics::cleanup()
{
    m_surroundings.end();
}

bool TestStatistics::writeStatistics(const QByteArray &content)
{
    QFile file(AppFolder::filePath(QStringLiteral("xml/statistics.xml")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

void TestStatistics::unreadableFileIsTold_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QByteArray>("content");

    // A valid file, used only to build the truncated row; cut in half, it ends inside an element.
    const QByteArray valid =
        statistics(total("1", "<address>300</address><format>%d</format>") + Series + Series);
    // layout decides how the path is set up. "no folder" removes xml/, "no file" leaves the path
    // as init set it, "folder" puts a directory where the file goes, and "file" writes the
    // content.
    QTest::newRow("no folder xml") << "no folder" << QByteArray();
    QTest::newRow("no file") << "no file" << QByteArray();
    QTest::newRow("a folder named statistics.xml") << "folder" << QByteArray();
    QTest::newRow("empty file") << "file" << QByteArray();
    // sizeof counts the terminating zero, so 1 is subtracted. The embedded zero byte survives
    // because the QByteArray gets an explicit length.
    const char garbage[] = "\x00\xff\xfe garbage <<<";
    QTest::newRow("garbage") << "file" << QByteArray(garbage, sizeof(garbage) - 1);
    QTest::newRow("truncated") << "file" << valid.left(valid.size() / 2);
    // Well-formed, but with node as root instead of statistics.
    QTest::newRow("another root") << "file"
                                  << QByteArray("<node><total>" + total("1") + "</total></node>");
    // A valid document padded past 5 MiB with one comment, expected to be reported like the broken
    // files.
    QTest::newRow("oversized") << "file"
                               << statistics(Series + "<!--" + QByteArray(5 * 1024 * 1024, 'x') +
                                             "-->");
}

void TestStatistics::unreadableFileIsTold()
{
    QFETCH(QString, layout);
    QFETCH(QByteArray, content);

    if (layout == QLatin1String("no folder")) {
        QVERIFY(QDir(AppFolder::filePath(QStringLiteral("xml"))).removeRecursively());
    } else if (layout == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(AppFolder::filePath(QStringLiteral("xml/statistics.xml"))));
    } else if (layout == QLatin1String("file")) {
        QVERIFY(writeStatistics(content));
    }

    Statistics page;
    // Nothing from the file was used: the chooser is empty, and neither the page nor its series
    // object has week or day items.
    QCOMPARE(chooserTexts(page), QStringList());
    QVERIFY(page.weekItems().isEmpty());
    QVERIFY(page.dayItems().isEmpty());
    QVERIFY(page.series()->weekItems().isEmpty());
    // The cards keep the form's names, but no sample number passes for a reading, and
    // nothing is bound to a register.
    for (const char *value :
         {"lblValue1", "lblValue2", "lblValue3", "lblValue4", "lblValue5", "lblValue6"}) {
        QCOMPARE(text(page, value), QString());
    }
    QCOMPARE(text(page, "lblName2"), QStringLiteral("PV generate energy total"));
    QCOMPARE(text(page, "lblUnit3"), QStringLiteral("h"));
    for (const QLabel *label : page.findChildren<QLabel *>()) {
        QVERIFY2(!label->property("address").isValid(), qPrintable(label->objectName()));
    }
    // The file is named in the notice the window shows.
    const QString path = AppFolder::filePath(QStringLiteral("xml/statistics.xml"));
    // NoticeBoard collects the notices the window shows, and one of them must contain the full
    // path.
    bool named = false;
    for (const NoticeBoard::Notice &notice : NoticeBoard::notices()) {
        named = named || notice.text.contains(path);
    }
    QVERIFY2(named, qPrintable(path));
}

void TestStatistics::totalsBindByLastCharacter_data()
{
    QTest::addColumn<QByteArray>("totals");
    QTest::addColumn<QStringList>("bound"); // value labels that got an address

    const QByteArray rest = "<address>300</address><format>%d</format>";
    // Only a trimmed no that is a single digit from 1 to 6 binds. "3" and " 3 \n" bind the third
    // card, while "03", "7", "0", blanks and a missing no bind nothing.
    QTest::newRow("no 3 binds the third card") << total("3", rest) << QStringList{"lblValue3"};
    QTest::newRow("no with blanks around it") << total(" 3 \n", rest) << QStringList{"lblValue3"};
    QTest::newRow("03 binds nothing") << total("03", rest) << QStringList();
    QTest::newRow("7 binds nothing") << total("7", rest) << QStringList();
    QTest::newRow("0 binds nothing") << total("0", rest) << QStringList();
    QTest::newRow("empty no") << total("  ", rest) << QStringList();
    QTest::newRow("no element no") << QByteArray("<item>" + rest + "</item>") << QStringList();
    // A later entry for a card that is already bound does not rebind it, so its address stays 300.
    QTest::newRow("second entry for a taken card is skipped")
        << QByteArray(total("3", rest) + total("3", "<address>999</address>"))
        << QStringList{"lblValue3"};
    // An address that is no register binds nothing, rather than register 0.
    QTest::newRow("address not hexadecimal")
        << QByteArray(total("2", "<address>3G0</address><format>%d</format>") + total("4", rest))
        << QStringList{"lblValue4"};
    QTest::newRow("all six") << QByteArray(total("1", rest) + total("2", rest) + total("3", rest) +
                                           total("4", rest) + total("5", rest) + total("6", rest))
                             << QStringList{"lblValue1", "lblValue2", "lblValue3",
                                            "lblValue4", "lblValue5", "lblValue6"};
}

void TestStatistics::totalsBindByLastCharacter()
{
    QFETCH(QByteArray, totals);
    QFETCH(QStringList, bound);
    // The entries go inside a total section.
    QVERIFY(writeStatistics(statistics("<total>" + totals + "</total>")));

    Statistics page;
    QStringList found;
    for (const QLabel *label : page.findChildren<QLabel *>()) {
        // A label counts as bound when it has an address property, whatever the value.
        if (label->property("address").isValid()) {
            found << label->objectName();
        }
    }
    found.sort();
    QCOMPARE(found, bound);
    for (const QString &name : bound) {
        // The address property keeps the text from the file, not a parsed number.
        QCOMPARE(page.findChild<QLabel *>(name)->property("address").toString(),
                 QStringLiteral("300"));
    }
    // Once the file is read every card label starts empty.
    QCOMPARE(text(page, "lblValue1"), QString());
    QCOMPARE(text(page, "lblName5"), QString());
}

void TestStatistics::totalTexts()
{
    // Each value is padded with blanks or newlines, so the test shows which fields the page trims.
    QVERIFY(writeStatistics(
        statistics("<total>" +
                   total("2", "<cname>  光伏发电  </cname><ename>  PV energy  </ename>"
                              "<address>\n 0x0230 \n</address><len> 2 </len><rate> 0.1 </rate>"
                              "<format> %.1f </format><unit>  kWh\n</unit>") +
                   "</total>")));

    // Chinese is chosen before the page is built, so the first name shown comes from cname.
    qApp->setProperty("language", "cn");
    Statistics page;
    // Names are shown as written, blanks included; everything else is trimmed.
    QCOMPARE(text(page, "lblName2"), QStringLiteral("  光伏发电  "));
    QCOMPARE(text(page, "lblUnit2"), QStringLiteral("kWh"));
    const QLabel *value = page.findChild<QLabel *>(QStringLiteral("lblValue2"));
    // Properties keep the trimmed text as written, including the 0x prefix and the leading zero.
    QCOMPARE(value->property("address").toString(), QStringLiteral("0x0230"));
    QCOMPARE(value->property("len").toString(), QStringLiteral("2"));
    QCOMPARE(value->property("rate").toString(), QStringLiteral("0.1"));
    QCOMPARE(value->property("format").toString(), QStringLiteral("%.1f"));

    qApp->setProperty("language", "en");
    // translate switches to ename without reading the file again.
    page.translate();
    QCOMPARE(text(page, "lblName2"), QStringLiteral("  PV energy  "));
}

void TestStatistics::seriesKeysArePositions()
{
    // The day section has the same layout as the week section, so keys 1 and 3 pair; a day
    // section without the comment would pair key 3 with another entry.
    const QByteArray day = "<day><!-- energy -->"
                           "<item><ctl>pv</ctl><address>232</address></item>"
                           "<item><address>233</address></item>"
                           "<item><ctl>load</ctl><address>340</address></item></day>";
    const QByteArray shiftedDay = "<day>"
                                  "<item><ctl>pv</ctl><address>232</address></item>"
                                  "<item><address>233</address></item>"
                                  "<item><ctl>load</ctl><address>340</address></item></day>";
    QVERIFY(writeStatistics(statistics(Series + day)));

    qApp->setProperty("language", "cn");
    Statistics page;
    // Keys 1 and 3 are the pv and load positions in Series; position 2 has no ctl and is left out.
    QCOMPARE(page.weekItems().keys(), QList<int>({1, 3}));
    QCOMPARE(chooserKeys(page), QList<int>({1, 3}));
    // Each chooser text is the trimmed cname followed by the trimmed unit in parentheses.
    QCOMPARE(chooserTexts(page),
             QStringList({QStringLiteral("光伏(kWh)"), QStringLiteral("负载(Ah)")}));
    const QVariantMap pv = page.weekItems().value(1).toMap();
    QCOMPARE(pv.value("cname").toString(), QStringLiteral("光伏"));
    QCOMPARE(pv.value("address").toString(), QStringLiteral("310"));
    // Only elements present in an entry end up in its map, and pv has no rate.
    QVERIFY(!pv.contains("rate"));
    QCOMPARE(page.dayItems().keys(), QList<int>({1, 3}));
    QCOMPARE(page.dayItems().value(3).toMap().value("address").toString(), QStringLiteral("340"));
    // The series panel holds the same maps as the page.
    QCOMPARE(page.series()->weekItems(), page.weekItems());
    QCOMPARE(page.series()->dayItems(), page.dayItems());

    QVERIFY(writeStatistics(statistics(Series + shiftedDay)));
    Statistics shifted;
    // Without the comment every position drops by one. Load lands on 2, and no day entry has key 3
    // to pair with week key 3.
    QCOMPARE(shifted.dayItems().keys(), QList<int>({0, 2}));
    QVERIFY(!shifted.dayItems().contains(3));
}

void TestStatistics::seriesSectionsEmpty_data()
{
    QTest::addColumn<QByteArray>("content");

    // Three ways to end with no week entry: only comments, no week section, or entries whose ctl
    // is blank or missing.
    QTest::newRow("week of comments only") << statistics("<week><!-- a --><!-- b --></week>");
    QTest::newRow("no week section") << statistics("<day><item><ctl>x</ctl></item></day>");
    QTest::newRow("no accepted week entry")
        << statistics("<week><item><ctl> </ctl></item><item/></week>");
}

void TestStatistics::seriesSectionsEmpty()
{
    QFETCH(QByteArray, content);
    QVERIFY(writeStatistics(content));

    Statistics page;
    QCOMPARE(chooserTexts(page), QStringList());
    QVERIFY(page.weekItems().isEmpty());

    // Without a series the chart is never loaded, device or not.
    Entry entry(1);
    select(&entry);
    QSignalSpy week(ModBus::instance(), &ModBus::readStatisticHisWeekValueSignal);
    page.readTotalValue();
    QCOMPARE(week.count(), 0);
    // -1 means no chart series is loaded.
    QCOMPARE(page.chartIndex(), -1);
}

void TestStatistics::convertToValue_data()
{
    QTest::addColumn<QList<int>>("registers");
    QTest::addColumn<int>("value");

    // Registers are 16-bit words, high word first. For example, 0x0001, 0x86A0 is 1 × 65536 +
    // 34464 = 100000.
    QTest::newRow("none") << QList<int>() << 0;
    QTest::newRow("one") << QList<int>{0x1234} << 4660;
    QTest::newRow("one at the top") << QList<int>{0xFFFF} << 65535;
    QTest::newRow("two") << QList<int>{0x0001, 0x86A0} << 100000;
    QTest::newRow("high word only") << QList<int>{0x0001, 0x0000} << 65536;
    // A leading zero word does not count, so these three words give the same value as the two-word
    // row.
    QTest::newRow("leading zero register") << QList<int>{0x0000, 0x0001, 0x86A0} << 100000;
    QTest::newRow("largest int") << QList<int>{0x7FFF, 0xFFFF} << 2147483647;
    // A result above INT_MAX gives 0 rather than a wrapped negative value; 0x8000, 0x0000 would be
    // 2147483648.
    QTest::newRow("beyond int") << QList<int>{0x8000, 0x0000} << 0;
    // Three significant words also give 0, even though 65536 × 65536 is the only value they carry.
    QTest::newRow("three significant registers") << QList<int>{0x0001, 0x0000, 0x0000} << 0;
    QTest::newRow("many registers") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12} << 0;
}

void TestStatistics::convertToValue()
{
    QFETCH(QList<int>, registers);
    QFETCH(int, value);

    QVariantList list;
    for (const int reg : registers) {
        list << reg;
    }
    QCOMPARE(Statistics::convertToValue(list), value);
}

void TestStatistics::totalShown_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("shown");

    // A one-word answer of 365.
    const QVariant raw365 = registers({365});
    // 365 × 0.1 = 36.5, and %d cuts the fraction, giving 36 rather than 37.
    QTest::newRow("rate 0.1 with %d truncates")
        << QByteArray("<rate>0.1</rate><format>%d</format>") << raw365 << "36";
    QTest::newRow("rate 0.1 with one decimal")
        << QByteArray("<rate>0.1</rate><format>%.1f</format>") << raw365 << "36.5";
    QTest::newRow("no rate") << QByteArray("<format>%d</format>") << raw365 << "365";
    // 0x0001, 0x2220 is 65536 + 8736 = 74272.
    QTest::newRow("32-bit total") << QByteArray("<format>%d</format>")
                                  << registers({0x0001, 0x2220}) << "74272";
    QTest::newRow("upper-case %D still an int format")
        << QByteArray("<format>%D</format>") << raw365 << "365";
    // A format with no conversion in it empties the card.
    QTest::newRow("bare unit text empties the card")
        << QByteArray("<format>kWh</format>") << raw365 << "";
    // An empty or missing format, an empty list from a failed exchange, or a null QVariant leaves
    // the sentinel text untouched.
    QTest::newRow("empty format leaves the card")
        << QByteArray("<format></format>") << raw365 << "sample";
    QTest::newRow("no format leaves the card") << QByteArray() << raw365 << "sample";
    QTest::newRow("failed exchange leaves the card")
        << QByteArray("<format>%d</format>") << QVariant(QVariantList()) << "sample";
    QTest::newRow("request never sent leaves the card")
        << QByteArray("<format>%d</format>") << QVariant() << "sample";
    // Formats with more than one conversion, or a conversion other than a numeric one, are not
    // used as they stand; the page shows the plain integer 365 instead.
    QTest::newRow("%s never reaches printf with an int")
        << QByteArray("<format>%d%s</format>") << raw365 << "365";
    QTest::newRow("%n never reaches printf")
        << QByteArray("<format>%n%d</format>") << raw365 << "365";
    QTest::newRow("string conversion after an f")
        << QByteArray("<format>%s of</format>") << raw365 << "365";
    // A width this large also falls back to the plain integer.
    QTest::newRow("huge width") << QByteArray("<format>%2000000000.1f</format>") << raw365 << "365";
    // Text after the conversion is kept, so a unit can follow the number.
    QTest::newRow("unit after the number")
        << QByteArray("<rate>0.1</rate><format>%.1f kWh</format>") << raw365 << "36.5 kWh";
}

void TestStatistics::totalShown()
{
    QFETCH(QByteArray, description);
    QFETCH(QVariant, answer);
    QFETCH(QString, shown);
    // "0302" in the file has to match register 0x0302, so card addresses are read as hexadecimal.
    QVERIFY(writeStatistics(
        statistics("<total>" + total("4", "<address>0302</address>" + description) + "</total>")));

    // The selected device is unit 42.
    Entry entry(42);
    select(&entry);
    Statistics page;
    QLabel *value = page.findChild<QLabel *>(QStringLiteral("lblValue4"));
    // A sentinel text, so rows that should leave the card alone can be told apart from an emptied
    // card.
    value->setText(QStringLiteral("sample"));
    // An answer of another unit, still in flight from before, is not this unit's total.
    page.readStatisticTotalValueResult(41, 0x0302, answer);
    QCOMPARE(value->text(), QStringLiteral("sample"));
    page.readStatisticTotalValueResult(42, 0x0302, answer);
    QCOMPARE(value->text(), shown);
    select(nullptr);
}

void TestStatistics::firstCardOfAnAddressWins()
{
    // Cards 5 and 1 name the same register 0x230, once written as 230 and once as 0x0230.
    QVERIFY(writeStatistics(
        statistics("<total>" + total("5", "<address>230</address><format>%d</format>") +
                   total("1", "<address>0x0230</address><format>%d</format>") +
                   total("2", "<address>231</address><format>%d</format>") + "</total>")));

    Entry entry(1);
    select(&entry);
    Statistics page;
    page.readStatisticTotalValueResult(1, 0x0230, registers({1841}));
    page.readStatisticTotalValueResult(1, 0x0231, registers({2311}));
    // An answer for an address that no card has changes nothing.
    page.readStatisticTotalValueResult(1, 0x0999, registers({7}));
    // Cards in form order: the first row before the second.
    QCOMPARE(text(page, "lblValue1"), QStringLiteral("1841"));
    // Card 5 stays empty, because card 1 comes before it in form order and takes the answer.
    QCOMPARE(text(page, "lblValue5"), QString());
    QCOMPARE(text(page, "lblValue2"), QStringLiteral("2311"));
    select(nullptr);
}

void TestStatistics::translate()
{
    // The deployed statistics.xml from the source tree, found through the KARVEL_SOURCE_DIR
    // environment variable.
    QFile::copy(qEnvironmentVariable("KARVEL_SOURCE_DIR") +
                    QStringLiteral("/deploy/xml/statistics.xml"),
                AppFolder::filePath(QStringLiteral("xml/statistics.xml")));
    qApp->setProperty("language", "cn");
    Statistics page;
    const QStringList chinese = chooserTexts(page);
    QCOMPARE(chinese.size(), 5);
    QCOMPARE(chinese.first(), QStringLiteral("光伏发电量(kWh)"));
    QCOMPARE(text(page, "lblName1"), QStringLiteral("电池累计充电量"));
    auto *chooser = page.findChild<QComboBox *>(QStringLiteral("cmbStatistic"));
    // A selection and a value are set before translate, to check that translate keeps both.
    chooser->setCurrentIndex(3);
    page.findChild<QLabel *>(QStringLiteral("lblValue1"))->setText(QStringLiteral("74272"));

    qApp->setProperty("language", "en");
    page.translate();
    QCOMPARE(chooserTexts(page),
             QStringList({"PV energy(kWh)", "Load energy(kWh)", "Grid charge(Ah)",
                          "Battery charge(Ah)", "Battery discharge(Ah)"}));
    // Keys run 0 to 4, so the deployed week section's first child is already an entry.
    QCOMPARE(chooserKeys(page), QList<int>({0, 1, 2, 3, 4}));
    QCOMPARE(chooser->currentIndex(), 3);
    QCOMPARE(text(page, "lblName1"), QStringLiteral("Battery charge total"));
    QCOMPARE(text(page, "lblName6"), QStringLiteral("Work time total in line mode"));
    // label_2 is a fixed form label that translate also changes.
    QCOMPARE(text(page, "label_2"), QStringLiteral("Nearly 7 days:"));
    // Values and units are the device's, not the language's.
    QCOMPARE(text(page, "lblValue1"), QStringLiteral("74272"));
    QCOMPARE(text(page, "lblUnit1"), QStringLiteral("Ah"));

    // No language at all reads as Chinese.
    qApp->setProperty("language", QVariant());
    page.translate();
    QCOMPARE(chooserTexts(page), chinese);
    qApp->setProperty("language", "en");
}

void TestStatistics::readsOnlyWhileVisible()
{
    QVERIFY(
        writeStatistics(statistics("<total>" + total("1", "<address>300</address>") + "</total>")));
    Statistics page;
    // A one-second read timer that runs only while the page is visible.
    QCOMPARE(page.readTimer()->interval(), 1000);
    QVERIFY(!page.readTimer()->isActive());
    page.show();
    QVERIFY(page.readTimer()->isActive());
    page.hide();
    QVERIFY(!page.readTimer()->isActive());

    // Shown without a device selected, a pass sends nothing: the next tick of the page's timer
    // has run its pass by the time the spy, connected after the page, hears it.
    QSignalSpy totals(ModBus::instance(), &ModBus::readStatisticTotalValueSignal);
    QSignalSpy ticks(page.readTimer(), &QTimer::timeout);
    page.show();
    QVERIFY(ticks.wait(TestTime::scaled(5000)));
    QCOMPARE(totals.count(), 0);
}

void TestStatistics::passWithPortClosed()
{
    QFile::copy(qEnvironmentVariable("KARVEL_SOURCE_DIR") +
                    QStringLiteral("/deploy/xml/statistics.xml"),
                AppFolder::filePath(QStringLiteral("xml/statistics.xml")));
    Statistics page;
    Entry entry(3);
    select(&entry);
    // One shared ModBus instance, so the spies see every request the page sends.
    ModBus *bus = ModBus::instance();
    // The port is closed, so each request is answered at once with an empty list.
    QVERIFY(!bus->connected);
    QSignalSpy totals(bus, &ModBus::readStatisticTotalValueSignal);
    QSignalSpy answers(bus, &ModBus::readStatisticTotalValueResult);
    QSignalSpy week(bus, &ModBus::readStatisticHisWeekValueSignal);

    page.readTotalValue();
    // Every configured card is asked for, in form order, with its register count.
    QCOMPARE(totals.count(), 6);
    // Each request is server, register and word count: card 1 asks 0x0300 for 2 words, card 2 asks
    // 0x0230 for 1.
    QCOMPARE(totals.at(0), QVariantList({3, 0x0300, 2}));
    QCOMPARE(totals.at(1), QVariantList({3, 0x0230, 1}));
    QCOMPARE(totals.at(5), QVariantList({3, 0x0306, 2}));
    // The closed port answers each at once with nothing; the cards keep their texts and the
    // chart is not loaded, so the next pass tries again.
    QTRY_COMPARE(answers.count(), 6);
    for (const QList<QVariant> &answer : qAsConst(answers)) {
        QVERIFY(answer.at(2).toList().isEmpty());
    }
    QCOMPARE(text(page, "lblValue1"), QString());
    QCOMPARE(week.count(), 0);
    QCOMPARE(page.chartIndex(), -1);

    // A device entry with no usable address is never asked (server 0 would be a broadcast).
    Entry nobody(0);
    select(&nobody);
    page.readTotalValue();
    // Still six, because nothing was sent for server 0.
    QCOMPARE(totals.count(), 6);
}

void TestStatistics::chooserMargins_data()
{
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<int>("margin");

    // 1000 is the first height that gets the 40-pixel top and bottom margins; 999 still gets 15.
    QTest::newRow("999 pixels") << 999 << 15;
    QTest::newRow("1000 pixels") << 1000 << 40;
}

void TestStatistics::chooserMargins()
{
    QFETCH(int, screenHeight);
    QFETCH(int, margin);
    // Set before the page is built.
    Screen::setAvailableHeightForTesting(screenHeight);

    Statistics page;
    const QMargins margins =
        page.findChild<QFrame *>(QStringLiteral("frame"))->layout()->contentsMargins();
    QCOMPARE(margins, QMargins(0, margin, 0, margin));
}

KARVEL_TEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
