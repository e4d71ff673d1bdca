// The fault history page against the simulated line with the installed "app.xml": the
// sixteen records of the simulated inverter with their texts in both languages, what lands in
// table `FaultHis` (and only once), and refreshes whose records are refused or lost. The page is
// the window's, built as the program builds it, and the unit is the one the window selects or a
// person clicks in its tree.
#include "appfolder.h"
#include "devicetree.h"
#include "history.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "linktiming.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "msgbox.h"
#include "programfolder.h"
#include "programwindow.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "treeitem.h"

#include <QApplication>
#include <QDateTime>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

namespace {

const int Start = 0x0800;

// The codes of the installed fault history block, record 0 first.
const QList<int> InstalledCodes = {6, 7, 8, 9, 3, 22, 4, 30, 13, 6, 7, 10, 19, 34, 1, 5};

struct Record
{
    int code;
    QDateTime time;
};

} // namespace

class TestHistoryLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void installedRecords();
    void storedOnce();
    void recordsFailingTwiceAreNamed_data();
    void recordsFailingTwiceAreNamed();
    void nothingOfThePreviousUnit_data();
    void nothingOfThePreviousUnit();
    void lateAnswersOfThePreviousUnit_data();
    void lateAnswersOfThePreviousUnit();
    void silentUnitIsTold();
    void recordRefusedOnceIsAskedAgain();
    void refusedRecordFollowsItsLastOutcome_data();
    void refusedRecordFollowsItsLastOutcome();

private:
    void writeRecords(int unit, const QList<Record> &records);
    // Clicks Refresh and waits for the pass to end with `answers` results: one per record,
    // and one more for each record asked again.
    void refresh(History &page, int answers = 16);
    QString fault(const QString &column, int code);
    QList<QStringList> stored();
    // The window on its history page; the port opens and the window selects the first unit
    // that answers its online probe, unit 1.
    History *showPage();

    LineFixture m_fixture;
    SimulatedLine &m_line = m_fixture.line();
    std::unique_ptr<ProgramWindow> m_window;
    ModBus *m_bus = nullptr;
};

void TestHistoryLine::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    // The link waits 300 ms for a reply instead of the installed second; a unit that answers
    // late here answers 60 ms late, well inside it. One row keeps the installed timing.
    m_fixture.useShortTimeouts();
    const QString prepared =
        prepareProgramLine(m_fixture, {QStringLiteral("--units"), QStringLiteral("1:0,2:0")}, 20);
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    // The window's tree probes its entries every second instead of the installed 5 s: a unit
    // that falls silent is shown so after a round.
    DeviceTree::setOnlineIntervalMs(1000);
}

void TestHistoryLine::cleanupTestCase()
{
    DeviceTree::setOnlineIntervalMs(0);
}

void TestHistoryLine::init()
{
    const QString built = TestDatabase::build(m_fixture.path());
    QVERIFY2(built.isEmpty(), qPrintable(built));
    // Two stand-alone units an earlier search found.
    const QString stored = storeStandAloneUnits(m_fixture, {1, 2});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));
    qApp->setProperty("language", "en");
    QVERIFY(ProgramWindow::remake(m_window));
    m_bus = ModBus::instance();
}

void TestHistoryLine::cleanup()
{
    // The window goes whatever the drain found: the next case makes its own.
    const bool drained = m_fixture.drain();
    m_window.reset();
    m_bus = nullptr;
    m_line.command(QStringLiteral("exception 1 off"));
    m_line.command(QStringLiteral("silent 1 off"));
    m_line.command(QStringLiteral("silent 2 off"));
    m_line.command(QStringLiteral("delay 1 0"));
    m_line.command(QStringLiteral("lose 1 off"));
    QVERIFY(drained);
}

History *TestHistoryLine::showPage()
{
    auto *page = m_window->page<History>();
    if (!page || !m_window->showPage("btnHistory") || !page->isVisible() ||
        !m_window->openPort(m_fixture)) {
        qWarning("the window did not show its history page with unit 1 selected");
        return nullptr;
    }
    return page;
}

void TestHistoryLine::writeRecords(int unit, const QList<Record> &records)
{
    for (int n = 0; n < records.size(); ++n) {
        const Record &record = records.at(n);
        const QDate date = record.time.date();
        const QTime time = record.time.time();
        const QList<int> values = {record.code, (date.year() - 2000) << 8 | date.month(),
                                   date.day() << 8 | time.hour(),
                                   time.minute() << 8 | time.second()};
        for (int i = 0; i < values.size(); ++i) {
            QVERIFY(m_line.setRegisterValue(unit, Start + 16 * n + i, values.at(i)));
        }
    }
}

void TestHistoryLine::refresh(History &page, int expected)
{
    auto *button = page.findChild<QPushButton *>(QStringLiteral("btnRefresh"));
    QVERIFY(button->isEnabled());
    QSignalSpy answers(m_bus, &ModBus::readFaultHisValueResult);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 10000);
    QCOMPARE(answers.count(), expected);
}

QString TestHistoryLine::fault(const QString &column, int code)
{
    FixtureConnection db(AppFolder::filePath(QStringLiteral("data.db3")), QStringLiteral("check"));
    return db.scalar(QStringLiteral("select %1 from fault where fault_code=?").arg(column), {code})
        .toString();
}

QList<QStringList> TestHistoryLine::stored()
{
    FixtureConnection db(AppFolder::filePath(QStringLiteral("data.db3")), QStringLiteral("check"));
    QSqlQuery query(db.db());
    QList<QStringList> rows;
    if (!query.exec(QStringLiteral("select fault_code,fault_time,fault_name,fault_desc from "
                                   "FaultHis order by fault_time desc"))) {
        return rows;
    }
    while (query.next()) {
        rows << QStringList{query.value(0).toString(), query.value(1).toString(),
                            query.value(2).toString(), query.value(3).toString()};
    }
    return rows;
}

void TestHistoryLine::installedRecords()
{
    History *shown = showPage();
    QVERIFY(shown);
    History &page = *shown;
    refresh(page);

    const QStandardItemModel *model = page.model();
    for (int row = 0; row < 16; ++row) {
        const int code = InstalledCodes.at(row);
        QCOMPARE(model->item(row, 0)->text(),
                 QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0')));
        QCOMPARE(model->item(row, 1)->text(), fault("fault_name_en", code));
        QCOMPARE(model->item(row, 3)->text(), fault("fault_resolve_en", code));
        QVERIFY(model->item(row, 2)->text().startsWith(QLatin1String("2026-1")));
    }
    QCOMPARE(model->item(0, 2)->text(), QStringLiteral("2026-12-13 18:55:31"));
    QCOMPARE(model->item(15, 2)->text(), QStringLiteral("2026-11-20 09:12:05"));

    // The same records in Chinese after a language switch: names and tips change.
    qApp->setProperty("language", "cn");
    page.translate();
    for (int row = 0; row < 16; ++row) {
        const int code = InstalledCodes.at(row);
        QCOMPARE(model->item(row, 1)->text(), fault("fault_name", code));
        QCOMPARE(model->item(row, 3)->text(), fault("fault_resolve", code));
    }
}

void TestHistoryLine::storedOnce()
{
    // Recent times, so the store's thirty-day retention keeps them all.
    const QDateTime now = QDateTime::currentDateTime();
    QList<Record> records;
    for (int n = 0; n < 16; ++n) {
        records.append(
            {InstalledCodes.at(n), now.addSecs(-3600 * (n + 1)).addMSecs(-now.time().msec())});
    }
    writeRecords(1, records);

    History *shown = showPage();
    QVERIFY(shown);
    History &page = *shown;
    qApp->setProperty("language", "cn");
    refresh(page);

    for (int row = 0; row < 16; ++row) {
        QCOMPARE(page.model()->item(row, 2)->text(),
                 records.at(row).time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        QCOMPARE(page.model()->item(row, 3)->text(), fault("fault_resolve", records.at(row).code));
    }
    QList<QStringList> rows = stored();
    QCOMPARE(rows.size(), 16);
    for (int n = 0; n < 16; ++n) {
        const int code = records.at(n).code;
        QCOMPARE(rows.at(n),
                 QStringList({QString::number(code), records.at(n).time.toString("yyyyMMddhhmmss"),
                              fault("fault_name", code), fault("fault_desc", code)}));
    }

    // Reading the same records again adds nothing.
    refresh(page);
    QCOMPARE(stored(), rows);

    // A record the device adds shows up once more, as one new row.
    records.prepend({5, now.addSecs(-60).addMSecs(-now.time().msec())});
    records.removeLast();
    writeRecords(1, records);
    refresh(page);
    QCOMPARE(stored().size(), 17);
    QCOMPARE(page.model()->item(0, 0)->text(), QStringLiteral("05"));
}

void TestHistoryLine::recordsFailingTwiceAreNamed_data()
{
    // Simulator commands that spoil records; each record's request and its retry. Records
    // count from 1, as the message names them.
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QList<int>>("lost");
    QTest::addColumn<QList<int>>("refused");
    QTest::addColumn<int>("exception");

    // The unit answers the first record, with a refusal: it is there, and the other fifteen
    // records are asked all the same.
    QTest::newRow("the first record refused")
        << QStringList{QStringLiteral("exception 1 0x0800-0x080F 2")} << QList<int>{}
        << QList<int>{1} << 2;
    QTest::newRow("the last record refused")
        << QStringList{QStringLiteral("exception 1 0x08F0-0x08FF 2")} << QList<int>{}
        << QList<int>{16} << 2;
    // Each read of the third record is lost, its retry too: four in the two tries.
    QTest::newRow("the third record unanswered")
        << QStringList{QStringLiteral("lose 1 4 @0x0820-0x082F")} << QList<int>{3} << QList<int>{}
        << 0;
    QTest::newRow("the second and the ninth refused")
        << QStringList{QStringLiteral("exception 1 0x0810-0x081F 4"),
                       QStringLiteral("exception 1 0x0880-0x088F 4")}
        << QList<int>{} << QList<int>{2, 9} << 4;
}

// A record that fails both tries must not leave an empty row, which alone reads as "no
// fault": a refused record says so in its row, and the user is told which records were
// refused and which could not be read; the button comes back all the same.
void TestHistoryLine::recordsFailingTwiceAreNamed()
{
    QFETCH(QStringList, faults);
    QFETCH(QList<int>, lost);
    QFETCH(QList<int>, refused);
    QFETCH(int, exception);
    for (const QString &command : faults) {
        QCOMPARE(m_line.command(command), QStringLiteral("ok"));
    }
    History *shown = showPage();
    QVERIFY(shown);
    History &page = *shown;
    MessageWatcher user;
    // Each failing record is asked once more before the pass ends.
    refresh(page, 16 + lost.size() + refused.size());

    QStringList named;
    const QStandardItemModel *model = page.model();
    for (int row = 0; row < 16; ++row) {
        const int record = row + 1;
        const bool failed = lost.contains(record) || refused.contains(record);
        QCOMPARE(model->item(row, 0)->text().isEmpty(), failed);
        QCOMPARE(model->item(row, 2)->text().isEmpty(), failed);
        if (lost.contains(record)) {
            QCOMPARE(model->item(row, 1)->text(), QString());
            named << QStringLiteral("Fault record %1 could not be read.").arg(record);
        } else if (refused.contains(record)) {
            QCOMPARE(model->item(row, 1)->text(),
                     QStringLiteral("Refused by the unit (exception %1)").arg(exception));
            named << QStringLiteral("Fault record %1 was refused by the unit (exception %2).")
                         .arg(record)
                         .arg(exception);
        } else {
            const int code = m_line.registerValue(1, Start + 16 * row);
            QCOMPARE(model->item(row, 0)->text(),
                     QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0')));
            QCOMPARE(model->item(row, 1)->text(), fault("fault_name_en", code));
        }
    }
    QTRY_COMPARE(user.messages.size(), 1);
    QCOMPARE(user.messages.first(), QStringLiteral("Refresh|") + named.join(QLatin1Char('\n')));
}

namespace {

// The cells of the table that show anything.
QStringList filledCells(const History &page)
{
    QStringList filled;
    const QStandardItemModel *model = page.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            if (!model->item(row, column)->text().isEmpty()) {
                filled << QStringLiteral("%1,%2").arg(row).arg(column);
            }
        }
    }
    return filled;
}

} // namespace

void TestHistoryLine::nothingOfThePreviousUnit_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("another unit") << "another";
    QTest::newRow("no unit") << "none";
    QTest::newRow("the unit turns silent") << "silent";
}

void TestHistoryLine::nothingOfThePreviousUnit()
{
    QFETCH(QString, change);
    History *shown = showPage();
    QVERIFY(shown);
    History &page = *shown;
    refresh(page);
    QVERIFY(!filledCells(page).isEmpty());

    if (change == QLatin1String("another")) {
        QVERIFY(m_window->select(2));
    } else if (change == QLatin1String("none")) {
        // A search of an address where no unit answers: the entries go with its start.
        QVERIFY(m_window->startSearch(3, 3));
        QCOMPARE(ProgramWindow::selectedAddress(), 0);
    } else {
        // The unit falls silent, and the window's online probe marks its entry so.
        QCOMPARE(m_line.command(QStringLiteral("silent 1 on")), QStringLiteral("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->entry(1)->itemType(), 'R', 30000);
    }
    // At once: unit 1's records stand under no other unit, none, or a silent one.
    QCOMPARE(filledCells(page), QStringList());
    if (change == QLatin1String("none")) {
        QVERIFY(m_window->waitForSearchEnd());
        QVERIFY(!m_window->entry(1) && !m_window->entry(2));
        QCOMPARE(ProgramWindow::selectedAddress(), 0);
        QCOMPARE(filledCells(page), QStringList());
    }
}

void TestHistoryLine::lateAnswersOfThePreviousUnit_data()
{
    QTest::addColumn<bool>("installedTiming");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("at the short reply timeout") << false << 60;
    QTest::newRow("at the installed reply timeout") << true << 200;
}

void TestHistoryLine::lateAnswersOfThePreviousUnit()
{
    QFETCH(bool, installedTiming);
    QFETCH(int, delayMs);
    // The port opens with the window of this case, at the timing set now.
    const LinkTiming shortTiming = LinkTiming::current();
    const auto restore = qScopeGuard([shortTiming] { LinkTiming::set(shortTiming); });
    if (installedTiming) {
        LinkTiming::set(LinkTiming());
    }
    MessageWatcher watcher;
    History *shown = showPage();
    QVERIFY(shown);
    History &page = *shown;
    // Unit 1 answers late; the user picks unit 2 while its records are on their way.
    QCOMPARE(m_line.command(QStringLiteral("delay 1 %1").arg(delayMs)), QStringLiteral("ok"));
    QSignalSpy answers(m_bus, &ModBus::readFaultHisValueResult);
    auto *button = page.findChild<QPushButton *>(QStringLiteral("btnRefresh"));
    // The pick comes as the page asks for its second record, while that one is on its way.
    int asked = 0;
    QObject watch;
    connect(m_bus, &ModBus::readFaultHisValueSignal, &watch, [this, &asked] {
        if (++asked == 2) {
            QTimer::singleShot(0, this, [this] { m_window->select(2); });
        }
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(answers.count() >= 2, 10000);
    QVERIFY(m_fixture.drain());
    QCOMPARE(m_line.command(QStringLiteral("delay 1 0")), QStringLiteral("ok"));
    for (const QList<QVariant> &answer : qAsConst(answers)) {
        QCOMPARE(answer.at(0).toInt(), 1);
    }
    QCOMPARE(filledCells(page), QStringList());
    QVERIFY(button->isEnabled());
    QCOMPARE(watcher.messages, QStringList());
}

void TestHistoryLine::silentUnitIsTold()
{
    MessageWatcher watcher;
    History *shown = showPage();
    QVERIFY(shown);
    History &page = *shown;
    QVERIFY(m_window->select(2));
    QCOMPARE(m_line.command(QStringLiteral("silent 2 on")), QStringLiteral("ok"));
    QSignalSpy answers(m_bus, &ModBus::readFaultHisValueResult);
    auto *button = page.findChild<QPushButton *>(QStringLiteral("btnRefresh"));
    QTest::mouseClick(button, Qt::LeftButton);
    // An empty table alone would read as "no faults".
    QTRY_COMPARE_WITH_TIMEOUT(watcher.messages,
                              QStringList{QStringLiteral("Refresh|The unit did not answer: its "
                                                         "fault history could not be read.")},
                              10000);
    // The button comes back with the end of the request that went unanswered, and no more
    // requests wait on the line for the silent unit.
    QVERIFY(button->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 10000);
    QVERIFY(m_fixture.drain());
    QCOMPARE(answers.count(), 1);
    QCOMPARE(filledCells(page), QStringList());
}

void TestHistoryLine::recordRefusedOnceIsAskedAgain()
{
    // The unit is busy once when asked for its sixth record.
    const QString busy = QStringLiteral("exception 1 0x0850-0x085F 6");
    QCOMPARE(m_line.command(busy), QStringLiteral("ok"));
    History *shown = showPage();
    QVERIFY(shown);
    History &page = *shown;
    int refused = 0;
    QObject guard;
    connect(m_bus, &ModBus::readFaultHisValueResult, &guard,
            [&](int server, int, const QVariant &registers) {
                if (server == 1 && registers.toList().isEmpty() && refused++ == 0) {
                    QCOMPARE(m_line.command(SimulatedLine::faultOff(busy)), QStringLiteral("ok"));
                }
            });
    refresh(page, 17);
    QCOMPARE(refused, 1);

    // Every row shows its record, the sixth too: an empty row would read as "no fault".
    const QStandardItemModel *model = page.model();
    for (int row = 0; row < 16; ++row) {
        const int code = m_line.registerValue(1, Start + 16 * row);
        QVERIFY(code > 0);
        QCOMPARE(model->item(row, 0)->text(),
                 QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0')));
        QCOMPARE(model->item(row, 1)->text(), fault("fault_name_en", code));
        QVERIFY(!model->item(row, 2)->text().isEmpty());
    }
}

void TestHistoryLine::refusedRecordFollowsItsLastOutcome_data()
{
    // What the unit does with the fourth record when it is asked again, after refusing it
    // with exception 2 the first time; the row's name cell and the message that follow.
    QTest::addColumn<QStringList>("then");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("message");
    QTest::newRow("answered: no fault there")
        << QStringList{QStringLiteral("exception 1 off")} << QString() << QString();
    QTest::newRow("unanswered") << QStringList{QStringLiteral("exception 1 off"),
                                               QStringLiteral("lose 1 2 @0x0830-0x083F")}
                                << QString()
                                << QStringLiteral("Refresh|Fault record 4 could not be read.");
    QTest::newRow("refused again, otherwise")
        << QStringList{QStringLiteral("exception 1 off"),
                       QStringLiteral("exception 1 0x0830-0x083F 4")}
        << QStringLiteral("Refused by the unit (exception 4)")
        << QStringLiteral("Refresh|Fault record 4 was refused by the unit (exception 4).");
}

void TestHistoryLine::refusedRecordFollowsItsLastOutcome()
{
    QFETCH(QStringList, then);
    QFETCH(QString, row);
    QFETCH(QString, message);
    // The fourth record is empty: the unit keeps no fault there.
    QVERIFY(m_line.setRegisterValue(1, Start + 16 * 3, 0));
    QCOMPARE(m_line.command(QStringLiteral("exception 1 0x0830-0x083F 2")), QStringLiteral("ok"));
    History *shown = showPage();
    QVERIFY(shown);
    History &page = *shown;
    MessageWatcher user;
    int failed = 0;
    QObject guard;
    connect(m_bus, &ModBus::readFaultHisValueResult, &guard,
            [&](int server, int, const QVariant &registers) {
                if (server == 1 && registers.toList().isEmpty() && failed++ == 0) {
                    for (const QString &command : then) {
                        QCOMPARE(m_line.command(command), QStringLiteral("ok"));
                    }
                }
            });
    refresh(page, 17);

    const QStandardItemModel *model = page.model();
    QCOMPARE(model->item(3, 0)->text(), QString());
    QCOMPARE(model->item(3, 1)->text(), row);
    QCOMPARE(model->item(3, 2)->text(), QString());
    for (const int other : {2, 4}) {
        QVERIFY(!model->item(other, 0)->text().isEmpty());
    }
    if (message.isEmpty()) {
        // Nothing to tell: every record was answered, the fourth with no fault.
        QVERIFY(m_fixture.drain());
        QCOMPARE(user.messages, QStringList());
    } else {
        QTRY_COMPARE(user.messages, QStringList{message});
    }
}

KARVEL_TEST_MAIN(TestHistoryLine)
#include "tst_history_line.moc"
