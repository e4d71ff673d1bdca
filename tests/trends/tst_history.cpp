// The fault history page on its own: its table, the checks before a refresh, the lookup of the
// block address in "app.xml" (also broken ones), decoding a record (also garbled ones) with
// the texts of table `fault` in both languages, and what reaches table `FaultHis`.
#include "appfolder.h"
#include "history.h"
#include "karvelresources.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "pagetest.h"
#include "screen.h"
#include "selectionpublisher.h"
#include "storeclock.h"
#include "testdatabase.h"
#include "testmessages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

namespace {

using PageTest::Entry;
using PageTest::registers;
using PageTest::select;

// A translator for context History alone that gives the Chinese texts of the page's button and
// headers, so translate() can be checked without a loaded translation file.
class ChineseHistory : public QTranslator
{
public:
    // Claims to hold texts, since nothing is ever loaded into it and the base class would
    // otherwise count it as empty.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // A null string for any other context counts as untranslated, so texts outside the page
        // keep their source form.
        if (qstrcmp(context, "History") != 0) {
            return QString();
        }
        // Built once on first use and shared by every later call.
        static const QHash<QByteArray, QString> texts = {
            {"Refresh", QStringLiteral("刷新")},
            {"Fault code", QStringLiteral("故障代码")},
            {"Fault name", QStringLiteral("故障名称")},
            {"Fault time", QStringLiteral("故障时间")},
            {"Troubleshooting tips", QStringLiteral("处理建议")}};
        // A source text that is not in the hash also yields a null string, which leaves that text
        // untranslated.
        return texts.value(sourceText);
    }
};

// Builds register lists, such as the zero padding after a four-register record or a record that is
// 0xFFFF throughout.
QList<int> repeated(int count, int value)
{
    QList<int> list;
    for (int i = 0; i < count; ++i) {
        list.append(value);
    }
    return list;
}

// Gives the four cell texts of one row in column order. It relies on every cell having an item,
// which table() checks for all sixteen rows.
QStringList rowTexts(const History &page, int row)
{
    QStringList texts;
    for (int column = 0; column < 4; ++column) {
        texts << page.model()->item(row, column)->text();
    }
    return texts;
}

// The smallest app.xml the page accepts: a node element whose faultHisAddress holds hex 0800 with
// no prefix.
const QByteArray App = "<node><frameInterval>0</frameInterval>"
                       "<faultHisAddress>0800</faultHisAddress></node>";
// The block start that App's address yields; requests and answers for row n use Start + 16 * n.
const int Start = 0x0800;

} // namespace

// Drives the History page directly: it fills app.xml and data.db3, selects a device entry, and
// then watches the Modbus request signal, the message boxes, the model's cells and table FaultHis.
class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void table_data();
    void table();
    void refusedRefresh_data();
    void refusedRefresh();
    void addressLookup_data();
    void addressLookup();
    void addressKeptOnceFound();
    void decoding_data();
    void decoding();
    void tipLanguage_data();
    void tipLanguage();
    void translateRewritesNamesAndTips();
    void withoutFaultTable();

private:
    bool writeApp(const QByteArray &content);
    QString fault(const QString &column, int code);

    // Gives every test a fresh folder with its own data.db3 and app.xml, set up in init() and torn
    // down in cleanup().
    PageTest::Surroundings m_surroundings;
};

// useOwnFolder reports failure as text and gives an empty string on success.
void TestHistory::initTestCase()
{
    initKarvelResources();
    const QString folder = m_surroundings.useOwnFolder();
    QVERIFY2(folder.isEmpty(), qPrintable(folder));
}

// The database is built before app.xml is written, so each test starts from the installed fault
// texts and the address in App.
void TestHistory::init()
{
    const QString ready = m_surroundings.begin();
    QVERIFY2(ready.isEmpty(), qPrintable(ready));
    const QString built = TestDatabase::build(m_surroundings.folder());
    QVERIFY2(built.isEmpty(), qPrintable(built));
    QVERIFY(writeApp(App));
}

void TestHistory::cleanup()
{
    m_surroundings.end();
    PageTest::passClosedPortAnswers();
}

// Truncate makes a shorter content replace a longer earlier one whole. The result is true only
// when the file opens and every byte is written.
bool TestHistory::writeApp(const QByteArray &content)
{
    QFile file(AppFolder::filePath(QStringLiteral("xml/app.xml")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Reads one column of table fault for a code over a separate connection. The column name goes into
// the SQL text, so only the test's own column names are passed. A code with no row gives an empty
// string.
QString TestHistory::fault(const QString &column, int code)
{
    FixtureConnection db(AppFolder::filePath(QStringLiteral("data.db3")), QStringLiteral("check"));
    return db.scalar(QStringLiteral("select %1 from fault where fault_code=?").arg(column), {code})
        .toString();
}

// Heights of 1000 and 999 mark the edge at which the rows become 45 pixels high.
void TestHistory::table_data()
{
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<bool>("tallRows");

    QTest::newRow("tall screen") << 1000 << true;
    QTest::newRow("small screen") << 999 << false;
}

void TestHistory::table()
{
    QFETCH(int, screenHeight);
    QFETCH(bool, tallRows);
    Screen::setAvailableHeightForTesting(screenHeight);

    History page;
    QStandardItemModel *model = page.model();
    QCOMPARE(model->columnCount(), 4);
    QCOMPARE(model->rowCount(), 16);
    QStringList headers;
    for (int column = 0; column < 4; ++column) {
        headers << model->headerData(column, Qt::Horizontal).toString();
    }
    QCOMPARE(headers,
             QStringList({"Fault code", "Fault name", "Fault time", "Troubleshooting tips"}));
    for (int row = 0; row < 16; ++row) {
        for (int column = 0; column < 4; ++column) {
            QStandardItem *item = model->item(row, column);
            QVERIFY(item);
            QCOMPARE(item->textAlignment(), Qt::AlignHCenter | Qt::AlignVCenter);
            QVERIFY(item->text().isEmpty());
        }
    }
    const auto *view = page.findChild<QTableView *>(QStringLiteral("tableView"));
    QCOMPARE(view->columnWidth(0), 100);
    QCOMPARE(view->columnWidth(1), 200);
    QCOMPARE(view->columnWidth(2), 250);
    QVERIFY(view->horizontalHeader()->stretchLastSection());
    QVERIFY(view->verticalHeader()->isHidden());
    QCOMPARE(view->rowHeight(0) == 45, tallRows);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Each expected message joins the box title and its text with a bar. The port stays closed in both
// rows, so the first row shows that the device check comes before the port check.
void TestHistory::refusedRefresh_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<QString>("message");

    QTest::newRow("no device selected") << false << "Refresh|Please select one device from left.";
    QTest::newRow("port closed") << true << "Refresh|Serial port is not opened.";
}

void TestHistory::refusedRefresh()
{
    QFETCH(bool, device);
    QFETCH(QString, message);

    History page;
    Entry entry(1);
    if (device) {
        select(&entry);
    }
    // The port is closed here, so any refresh must stop before a request is sent.
    QVERIFY(!ModBus::instance()->connected);
    QSignalSpy requests(ModBus::instance(), &ModBus::readFaultHisValueSignal);
    MessageWatcher boxes;
    auto *button = page.findChild<QPushButton *>(QStringLiteral("btnRefresh"));
    QTest::mouseClick(button, Qt::LeftButton);

    QCOMPARE(boxes.messages, QStringList{message});
    QCOMPARE(requests.count(), 0);
    // The refusal leaves the button usable, so the user can try again.
    QVERIFY(button->isEnabled());
}

// Problems with the file itself stay silent; only a readable node without a usable address brings
// the message box.
void TestHistory::addressLookup_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QByteArray>("app");
    QTest::addColumn<bool>("message");
    QTest::addColumn<int>("start"); // -1: nothing requested

    QTest::newRow("no folder xml") << "no folder" << QByteArray() << false << -1;
    QTest::newRow("no app.xml") << "no file" << QByteArray() << false << -1;
    QTest::newRow("not XML") << "file" << QByteArray("\x01\x02 not xml <<") << false << -1;
    QTest::newRow("truncated") << "file" << App.left(30) << false << -1;
    QTest::newRow("no node") << "file"
                             << QByteArray("<settings><faultHisAddress>800</faultHisAddress>"
                                           "</settings>")
                             << false << -1;
    // App followed by a 5 MiB comment: still well-formed and holding a valid address, yet no
    // request is sent and no message appears.
    QTest::newRow("oversized") << "file"
                               << QByteArray(App + "<!--" + QByteArray(5 * 1024 * 1024, 'x') +
                                             "-->")
                               << false << -1;
    QTest::newRow("no faultHisAddress") << "file"
                                        << QByteArray("<node><frameInterval>1"
                                                      "</frameInterval></node>")
                                        << true << -1;
    QTest::newRow("empty node") << "file" << QByteArray("<node/>") << true << -1;
    QTest::newRow("blank faultHisAddress")
        << "file" << QByteArray("<node><faultHisAddress> \n </faultHisAddress></node>") << true
        << -1;
    QTest::newRow("not a number") << "file"
                                  << QByteArray("<node><faultHisAddress>zz</faultHisAddress>"
                                                "</node>")
                                  << true << -1;
    // 0xFF01 plus 16 rows of 16 registers reaches 0x10001, one past the last 16-bit register.
    QTest::newRow("block beyond the last register")
        << "file" << QByteArray("<node><faultHisAddress>FF01</faultHisAddress></node>") << true
        << -1;
    QTest::newRow("plain hex") << "file" << App << false << 0x0800;
    // The 0x prefix and the blanks around the number are accepted.
    QTest::newRow("0x and blanks")
        << "file" << QByteArray("<node><faultHisAddress> 0x1F00 </faultHisAddress></node>") << false
        << 0x1F00;
    // 0xFF00 + 16 * 16 - 1 = 0xFFFF, so the last register of the block is the last one that
    // exists.
    QTest::newRow("last block that fits")
        << "file" << QByteArray("<node><faultHisAddress>FF00</faultHisAddress></node>") << false
        << 0xFF00;
}

void TestHistory::addressLookup()
{
    QFETCH(QString, layout);
    QFETCH(QByteArray, app);
    QFETCH(bool, message);
    QFETCH(int, start);

    if (layout == QLatin1String("no folder")) {
        QVERIFY(QDir(AppFolder::filePath(QStringLiteral("xml"))).removeRecursively());
    } else if (layout == QLatin1String("no file")) {
        QVERIFY(QFile::remove(AppFolder::filePath(QStringLiteral("xml/app.xml"))));
    } else {
        QVERIFY(writeApp(app));
    }

    History page;
    Entry entry(5);
    select(&entry);
    QSignalSpy requests(ModBus::instance(), &ModBus::readFaultHisValueSignal);
    MessageWatcher boxes;
    // Calls the lookup directly, which skips the closed-port refusal that a click on the button
    // would meet.
    page.readFaultInfo();

    QCOMPARE(boxes.messages,
             message ? QStringList{"Refresh|Can not find address in app.xml"} : QStringList());
    if (start < 0) {
        QCOMPARE(requests.count(), 0);
        return;
    }
    // One request per table row: the device number, the row's start address and sixteen registers.
    QCOMPARE(requests.count(), 16);
    for (int n = 0; n < 16; ++n) {
        QCOMPARE(requests.at(n), QVariantList({5, start + 16 * n, 16}));
    }
}

// The first lookup fails on an empty node. The second finds 0x0800. The third still uses 0x0800
// even though the file now says 1000, so the last request starts at 0x0800 + 16 * 15 = 0x08F0.
void TestHistory::addressKeptOnceFound()
{
    QVERIFY(writeApp("<node/>"));
    History page;
    Entry entry(2);
    select(&entry);
    QSignalSpy requests(ModBus::instance(), &ModBus::readFaultHisValueSignal);
    {
        MessageWatcher boxes;
        page.readFaultInfo();
        QCOMPARE(boxes.messages.size(), 1);
    }
    // A failed lookup is tried again; a found address stays for the rest of the run.
    QVERIFY(writeApp(App));
    page.readFaultInfo();
    QCOMPARE(requests.count(), 16);
    QVERIFY(writeApp("<node><faultHisAddress>1000</faultHisAddress></node>"));
    page.readFaultInfo();
    QCOMPARE(requests.count(), 32);
    QCOMPARE(requests.last(), QVariantList({2, Start + 16 * 15, 16}));

    // Without a device entry nothing is asked.
    SelectionPublisher::publish(QVariant::fromValue<QObject *>(nullptr));
    // Once the selection is published as null, readFaultInfo sends nothing more, so the count
    // stays at 32.
    page.readFaultInfo();
    QCOMPARE(requests.count(), 32);
}

// Each row feeds one answer for one table row and gives the texts expected in the code and time
// columns, and whether FaultHis gains a record.
void TestHistory::decoding_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("known");     // the code has texts in table `fault`
    QTest::addColumn<QString>("stored"); // time stored in FaultHis, empty for none

    const QList<int> rest = repeated(12, 0);
    // Register 1 holds the code, which is shown with two digits. The next registers hold the year
    // plus 2000 and the month, then the day and the hour, then the minute and the second, one byte
    // each: 0x18, 0x05, 0x0F, 0x0A, 0x1E and 0x2D give 2024-05-15 10:30:45.
    QTest::newRow("record 0x0007 0x1805 0x0F0A 0x1E2D")
        << 0 << registers(QList<int>{7, 0x1805, 0x0F0A, 0x1E2D} + rest) << "07"
        << "2024-05-15 10:30:45" << true << "20240515103045";
    // Only four registers, with nothing after them, still make a full record; 0x1A and 0x0C give
    // December 2026.
    QTest::newRow("last row") << 15 << registers({22, 0x1A0C, 0x0102, 0x0304}) << "22"
                              << "2026-12-01 02:03:04" << true << "20261201020304";
    // 2024-04-15 lies more than thirty days before the store's now of 2024-05-20, so the row is
    // shown but nothing is stored.
    QTest::newRow("a record past the thirty days is shown, not stored")
        << 0 << registers(QList<int>{7, 0x1804, 0x0F0A, 0x1E2D} + rest) << "07"
        << "2024-04-15 10:30:45" << true << "";
    QTest::newRow("three-digit code not in the table")
        << 3 << registers({123, 0x1805, 0x0F0A, 0x1E2D}) << "123"
        << "2024-05-15 10:30:45" << false << "";
    // A byte that is out of range is shown as its plain number, 255, and such a time is never
    // stored.
    QTest::newRow("month byte 0xFF is shown, not stored")
        << 4 << registers({7, 0x18FF, 0x0F0A, 0x1E2D}) << "07"
        << "2024-255-15 10:30:45" << true << "";
    // In a record that is 0xFFFF throughout, every byte is 255 and the year is 255 + 2000 = 20255.
    QTest::newRow("erased record") << 5 << registers(repeated(16, 0xFFFF)) << "65535"
                                   << "20255-255-255 255:255:255" << false << "";
    // Each field is within range, yet the date does not exist, so it is shown but kept out of
    // FaultHis.
    QTest::newRow("February 30th is shown, not stored")
        << 6 << registers({7, 0x1802, 0x1E0A, 0x1E2D}) << "07"
        << "2024-02-30 10:30:45" << true << "";
    QTest::newRow("hour 24 is shown, not stored")
        << 6 << registers({7, 0x1802, 0x0118, 0x0000}) << "07"
        << "2024-02-01 24:00:00" << true << "";
    // These last rows leave the row blank: code 0, fewer than four registers, an empty list, or an
    // invalid variant.
    QTest::newRow("code 0 is an empty record") << 1 << registers({0, 0x1805, 0x0F0A, 0x1E2D}) << ""
                                               << "" << false << "";
    QTest::newRow("record of three registers") << 2 << registers({7, 0x1805, 0x0F0A}) << ""
                                               << "" << false << "";
    QTest::newRow("code alone") << 2 << registers({7}) << ""
                                << "" << false << "";
    QTest::newRow("empty answer") << 2 << QVariant(QVariantList()) << ""
                                  << "" << false << "";
    QTest::newRow("request never sent") << 2 << QVariant() << ""
                                        << "" << false << "";
}

void TestHistory::decoding()
{
    QFETCH(int, row);
    QFETCH(QVariant, answer);
    QFETCH(QString, code);
    QFETCH(QString, time);
    QFETCH(bool, known);
    QFETCH(QString, stored);

    // The records' dates lie in May 2024; the store keeps thirty days back from its now.
    StoreClock::setNow(QDateTime(QDate(2024, 5, 20), QTime(12, 0)));
    History page;
    Entry entry(1);
    select(&entry);
    page.readFaultInfo();
    PageTest::passClosedPortAnswers();

    // Feeds the answer as if device 1 had sent it. The page finds the row from the address, so
    // Start + 16 * row fills that row alone.
    page.readFaultHisValueResult(1, Start + 16 * row, answer);

    const QStringList cells = rowTexts(page, row);
    QCOMPARE(cells.at(0), code);
    QCOMPARE(cells.at(2), time);
    // "07" gives 7; an empty code gives 0, which is used only where known is false.
    const int number = code.toInt();
    QCOMPARE(cells.at(1), known ? fault("fault_name_en", number) : QString());
    QCOMPARE(cells.at(3), known ? fault("fault_resolve_en", number) : QString());
    // Shows that the fixture holds an English name for every known code, so the comparison above
    // cannot pass on two empty strings.
    QVERIFY(!cells.at(1).isEmpty() || !known);
    // Only the answered row changes.
    for (int other = 0; other < 16; ++other) {
        if (other != row) {
            QCOMPARE(rowTexts(page, other), QStringList({"", "", "", ""}));
        }
    }
    if (!code.isEmpty()) {
        QCOMPARE(page.model()->item(row, 0)->textAlignment(), Qt::AlignHCenter | Qt::AlignVCenter);
        QCOMPARE(page.model()->item(row, 2)->textAlignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    }

    // FaultHis keeps the name from column fault_name, not the English one the page shows.
    const QString name = fault("fault_name", number);
    FixtureConnection db(AppFolder::filePath(QStringLiteral("data.db3")), QStringLiteral("stored"));
    if (stored.isEmpty()) {
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from FaultHis")).toInt(), 0);
    } else {
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from FaultHis")).toInt(), 1);
        QCOMPARE(db.scalar(QStringLiteral("select fault_time from FaultHis where fault_code=?"),
                           {number})
                     .toString(),
                 stored);
        QCOMPARE(db.scalar(QStringLiteral("select fault_name from FaultHis")).toString(), name);
    }
}

// The test blanks both resolutions of code 9 so that the description is used, and the English name
// of code 8 so that the Chinese name is used.
void TestHistory::tipLanguage_data()
{
    QTest::addColumn<QVariant>("language");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("nameColumn");

    QTest::newRow("cn takes the Chinese resolution") << QVariant("cn") << 6 << "fault_resolve"
                                                     << "fault_name";
    QTest::newRow("en takes the English resolution") << QVariant("en") << 6 << "fault_resolve_en"
                                                     << "fault_name_en";
    QTest::newRow("no language takes English") << QVariant() << 6 << "fault_resolve_en"
                                               << "fault_name_en";
    QTest::newRow("cn without resolution falls back to the description")
        << QVariant("cn") << 9 << "fault_desc"
        << "fault_name";
    QTest::newRow("en without resolution falls back to the description")
        << QVariant("en") << 9 << "fault_desc_en"
        << "fault_name_en";
    QTest::newRow("en without an English name shows the Chinese one")
        << QVariant("en") << 8 << "fault_resolve_en"
        << "fault_name";
}

void TestHistory::tipLanguage()
{
    QFETCH(QVariant, language);
    QFETCH(int, code);
    QFETCH(QString, column);
    QFETCH(QString, nameColumn);
    {
        FixtureConnection db(AppFolder::filePath(QStringLiteral("data.db3")),
                             QStringLiteral("setup"));
        QVERIFY(db.exec(QStringLiteral("update fault set fault_resolve='', fault_resolve_en='' "
                                       "where fault_code=9")));
        QVERIFY(db.exec(QStringLiteral("update fault set fault_name_en='' where fault_code=8")));
    }
    // The page reads the language from this application property; an invalid value acts as
    // English.
    qApp->setProperty("language", language);

    History page;
    Entry entry(1);
    select(&entry);
    page.readFaultInfo();
    PageTest::passClosedPortAnswers();
    page.readFaultHisValueResult(1, Start, registers({code, 0x1805, 0x0F0A, 0x1E2D}));

    const QString tip = fault(column, code);
    QVERIFY(!tip.isEmpty());
    QCOMPARE(rowTexts(page, 0).at(3), tip);
    // The name in the same language, from the table too.
    QCOMPARE(rowTexts(page, 0).at(1), fault(nameColumn, code));
    QVERIFY(!rowTexts(page, 0).at(1).isEmpty());
    // Sets the property back to en so that the tests after this one are not affected.
    qApp->setProperty("language", "en");
}

// translate() rewrites the name and tip columns of the filled rows from table fault in the new
// language, keeps their code and time, and leaves empty rows empty.
void TestHistory::translateRewritesNamesAndTips()
{
    History page;
    Entry entry(1);
    select(&entry);
    page.readFaultInfo();
    PageTest::passClosedPortAnswers();
    // 0x1A0C, 0x0D12 and 0x371F give 2026-12-13 18:55:31.
    page.readFaultHisValueResult(1, Start, registers({6, 0x1A0C, 0x0D12, 0x371F}));
    page.readFaultHisValueResult(1, Start + 16 * 9, registers({10, 0x1A0B, 0x1B13, 0x2C33}));
    const QStringList first = rowTexts(page, 0);
    const QStringList tenth = rowTexts(page, 9);
    QCOMPARE(first.at(3), fault("fault_resolve_en", 6));

    ChineseHistory chinese;
    // The translator is in place only for the translate() call, so the header and button texts are
    // checked as that call set them.
    qApp->installTranslator(&chinese);
    qApp->setProperty("language", "cn");
    page.translate();
    qApp->removeTranslator(&chinese);
    qApp->setProperty("language", "en");

    QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("btnRefresh"))->text(),
             QStringLiteral("刷新"));
    QCOMPARE(page.model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("处理建议"));
    QCOMPARE(rowTexts(page, 0), QStringList({first.at(0), fault("fault_name", 6), first.at(2),
                                             fault("fault_resolve", 6)}));
    QCOMPARE(rowTexts(page, 9), QStringList({tenth.at(0), fault("fault_name", 10), tenth.at(2),
                                             fault("fault_resolve", 10)}));
    QCOMPARE(rowTexts(page, 1), QStringList({"", "", "", ""}));
}

// With tables fault and FaultHis missing, the row still shows its code and time, its name and tip
// stay empty, and nothing is written to the file.
void TestHistory::withoutFaultTable()
{
    // Another database, without the installed tables, put in place of data.db3.
    const QString path = AppFolder::filePath(QStringLiteral("data.db3"));
    QVERIFY(QFile::remove(path));
    {
        FixtureConnection other(path, QStringLiteral("other"));
        QVERIFY(other.exec(QStringLiteral("create table other (x)")));
    }
    // Lets through the LogReader warnings about the missing tables.
    TestMessages::allow(QStringLiteral("^LogReader: .* no such table: (fault|FaultHis)"));
    History page;
    Entry entry(1);
    select(&entry);
    page.readFaultInfo();
    PageTest::passClosedPortAnswers();
    page.readFaultHisValueResult(1, Start, registers({6, 0x1A0C, 0x0D12, 0x371F}));

    QCOMPARE(rowTexts(page, 0), QStringList({"06", "", "2026-12-13 18:55:31", ""}));
    // The store makes no tables of its own in a file put there.
    FixtureConnection check(path, QStringLiteral("check"));
    QCOMPARE(
        check.scalar(QStringLiteral("select group_concat(name) from sqlite_master")).toString(),
        QStringLiteral("other"));
}

KARVEL_TEST_MAIN(TestHistory)
#include "tst_history.moc"
