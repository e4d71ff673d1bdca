#include "configure.h"
#include "curvedescription.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "parametertestkit.h"
#include "programwindow.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace ParameterTestKit;

namespace {

constexpr int SettleMs = 20000;

// Register and values of every write the simulated inverter received, in order.
QList<QPair<int, QVector<int>>> writes(const QStringList &frames)
{
    QList<QPair<int, QVector<int>>> list;
    for (const QString &frame : frames) {
        const QByteArray bytes = QByteArray::fromHex(frame.toLatin1());
        if (bytes.size() < 9 || quint8(bytes.at(1)) != 0x10) {
            continue;
        }
        QVector<int> values;
        const int count = (quint8(bytes.at(4)) << 8) | quint8(bytes.at(5));
        for (int i = 0; i < count && 8 + 2 * i < bytes.size(); ++i) {
            values.append((quint8(bytes.at(7 + 2 * i)) << 8) | quint8(bytes.at(8 + 2 * i)));
        }
        list.append({(quint8(bytes.at(2)) << 8) | quint8(bytes.at(3)), values});
    }
    return list;
}

} // namespace

// The parameter workbook's import: workbooks written by openpyxl with the values landing on
// the simulated inverter, and workbooks refused before anything is written; the export is
// tst_parameterexport. The page is the window's, shown from its menu, and the units those a
// search of the line puts in its tree.
class TestParameterWorkbook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void twoRowsForOneRegister_data();
    void twoRowsForOneRegister();
    void importFromOpenpyxl();
    void importRefusesMoreRowsThanInputs();
    void exportOnOneDeviceImportOnAnother_data();
    void exportOnOneDeviceImportOnAnother();
    void importOutcomes_data();
    void importOutcomes();
    void importValueThatDoesNotFit();
    void hostileWorkbooks_data();
    void hostileWorkbooks();

private:
    // The window's page with the unit selected, once it has read every parameter of it.
    // What the page sent before a barrier to `unit`.
    QStringList sentBefore(const Configure &page, int unit)
    {
        return m_window.sentBefore(page, unit);
    }

    LineFixture m_fixture;
    SimulatedLine &m_line = m_fixture.line();
    ParameterWindow m_window{m_fixture};
    MessageWatcher *m_watcher = nullptr;
};

void TestParameterWorkbook::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    m_fixture.useShortTimeouts();
    const QString prepared = m_window.prepare();
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    m_watcher = new MessageWatcher(this);
}

void TestParameterWorkbook::init()
{
    // Each case opens the port at the short timeouts unless it asks for the installed ones.
    m_fixture.useShortTimeouts();
    const QString started = m_window.startCase();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    m_watcher->messages.clear();
}

void TestParameterWorkbook::cleanup()
{
    // The next case starts on a quiet line, with its own window; the entry without an
    // address goes too.
    m_line.command(QStringLiteral("delay 6 0"));
    const bool ended = m_window.endCase();
    m_fixture.removeEntries();
    QVERIFY(ended);
}

void TestParameterWorkbook::importFromOpenpyxl()
{
    const QString file = m_fixture.filePath(QStringLiteral("from-openpyxl.xlsx"));
    const QJsonObject cells = parameterCells({
        {QStringLiteral("E100"), 4321},                // password, as a number
        {QStringLiteral("e014"), 57.6},                // case does not matter
        {QStringLiteral("0211"), QStringLiteral("2")}, // a choice as text
        {QStringLiteral("E012"), 0},                   // a choice as a number
        {QStringLiteral("E030"), dateTimeCell(QStringLiteral("2026-07-08T09:10:00"))},
        {QStringLiteral("E015"), QStringLiteral(" 180 ")}, // a number as text
        {QStringLiteral("F999"), 5},                       // not on this page: passed over
        {QStringLiteral("0xE016"), 50.0}, // the register E016, as parameter.xml may write it
        {QStringLiteral("E0180"), 90},    // no register: beyond FFFF
    });
    QVERIFY(writeWithOpenpyxl(file, workbook({sheet(QStringLiteral("Parameters"), cells)})));

    const int timeBefore = m_line.registerValue(3, 0xE018);
    Configure *shown = m_window.showUnit(3);
    QVERIFY(shown);
    Configure &page = *shown;
    page.importWorkbook(file);
    // The rows this page has no place for are named; everything else landed.
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral(
                     "Import parameter|These rows were not written:\n"
                     "Row 8 (F999): skipped, no parameter on this page has this address.\n"
                     "Row 10 (E0180): skipped, the address is not a register number as "
                     "parameter.xml writes it (hexadecimal, such as E014).")});
    QVERIFY(button(page, "btnImportParm")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(settled(page), SettleMs);

    QCOMPARE(m_line.registerValue(3, 0xE100), 4321);
    QCOMPARE(m_line.registerValue(3, 0xE014), 576);
    QCOMPARE(m_line.registerValue(3, 0x0211), 2);
    QCOMPARE(m_line.registerValue(3, 0xE012), 0);
    QCOMPARE(m_line.registerValue(3, 0xE030), 0x1A07);
    QCOMPARE(m_line.registerValue(3, 0xE031), 0x0809);
    QCOMPARE(m_line.registerValue(3, 0xE032), 0x0A00);
    QCOMPARE(m_line.registerValue(3, 0xE015), 180);
    QCOMPARE(m_line.registerValue(3, 0xE016), 500);
    QCOMPARE(m_line.registerValue(3, 0xE018), timeBefore);

    // The password first, then the rows in their order.
    QList<int> order;
    for (const auto &write : writes(m_line.receivedFrames())) {
        order.append(write.first);
    }
    QCOMPARE(order, (QList<int>{0xE100, 0xE014, 0x0211, 0xE012, 0xE030, 0xE015, 0xE016}));
    // The inputs show what was written, and the password leaves the screen.
    QCOMPARE(inputAs<QDoubleSpinBox>(page, QStringLiteral("09"))->value(), 57.6);
    QCOMPARE(inputAs<QComboBox>(page, QStringLiteral("06"))->currentIndex(), 0);
    QCOMPARE(inputAs<QDateTimeEdit>(page, QStringLiteral("39"))->dateTime(),
             QDateTime(QDate(2026, 7, 8), QTime(9, 10)));
    QCOMPARE(inputAs<QLineEdit>(page, QStringLiteral("R01"))->text(), QString());
}

void TestParameterWorkbook::importRefusesMoreRowsThanInputs()
{
    QByteArray xml = deployedParameterXml();
    const int first = xml.indexOf("<parameter>");
    const int last = xml.lastIndexOf("</parameters>");
    xml.replace(first, last - first,
                "<parameter><ctl>lblName09</ctl><ename>Bulk</ename><address>E014</address>"
                "<rate>0.1</rate><format>%.1f</format><min>48</min><max>60</max></parameter>"
                "<parameter><ctl>lblName10</ctl><ename>Time</ename><address>E015</address>"
                "<min>10</min><max>600</max></parameter>");
    QVERIFY(m_fixture.writeXml(QStringLiteral("parameter.xml"), xml));
    const QString file = m_fixture.filePath(QStringLiteral("long.xlsx"));
    QVERIFY(writeWithOpenpyxl(
        file,
        workbook({sheet(QStringLiteral("Sheet1"),
                        parameterCells({{QStringLiteral("E014"), 50.0},
                                        {QStringLiteral("E015"), 200},
                                        {QStringLiteral("E014"), 59.0},
                                        {QStringLiteral("E015"), QStringLiteral("many")}}))})));
    Configure *shown = m_window.showUnit(4);
    QVERIFY(shown);
    Configure &page = *shown;
    QCOMPARE(page.boundInputs().size(), 2);
    const int bulkBefore = m_line.registerValue(4, 0xE014);
    const int timeBefore = m_line.registerValue(4, 0xE015);
    // Rows the page has no place for are not passed over: which of them the user meant is
    // not known, so nothing is written.
    page.importWorkbook(file);
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral(
                     "Import parameter|Nothing was imported.\nThe workbook has 4 parameter rows, "
                     "more than the 2 parameters of this page: row 4 and those after it have "
                     "none to go to.")});
    QCOMPARE(sentBefore(page, 4), QStringList());
    QCOMPARE(m_line.registerValue(4, 0xE014), bulkBefore);
    QCOMPARE(m_line.registerValue(4, 0xE015), timeBefore);
    QVERIFY(button(page, "btnImportParm")->isEnabled());
}

void TestParameterWorkbook::exportOnOneDeviceImportOnAnother_data()
{
    QTest::addColumn<QString>("answer"); // to the question about the unit's address
    QTest::addColumn<int>("lateMs");     // how long unit 6 takes over each request, in turn
    // How parameter.xml writes some of its addresses, in place of the installed ones.
    QTest::addColumn<QStringList>("addressForms");
    QTest::newRow("the user keeps the address") << "btnNo" << 0 << QStringList();
    QTest::newRow("the user takes the new address") << "btnYes" << 0 << QStringList();
    // Inside the short reply timeout of 300 ms, as 700 ms is inside the installed second: the
    // import's own writes, queued behind one another for longer than a command may wait for
    // the line, are no other work holding it.
    QTest::newRow("the user takes the new address, the unit answering 120 ms late")
        << "btnYes" << TestTime::scaled(120) << QStringList();
    // The page binds these as the registers 0211 and E014, and the workbook carries them as
    // written: the import finds them by the register, as the page does.
    QTest::newRow("addresses written 0x0211 and 00E014")
        << "btnYes" << 0 << QStringList{"0211=0x0211", "E014=00E014"};
}

void TestParameterWorkbook::exportOnOneDeviceImportOnAnother()
{
    QFETCH(QString, answer);
    QFETCH(int, lateMs);
    QFETCH(QStringList, addressForms);

    if (!addressForms.isEmpty()) {
        QByteArray xml = deployedParameterXml();
        for (const QString &form : qAsConst(addressForms)) {
            const QStringList installedAndWritten = form.split(QLatin1Char('='));
            const QByteArray installed =
                "<address>" + installedAndWritten.first().toLatin1() + "</address>";
            QVERIFY(xml.contains(installed));
            xml.replace(installed,
                        "<address>" + installedAndWritten.last().toLatin1() + "</address>");
        }
        QVERIFY(m_fixture.writeXml(QStringLiteral("parameter.xml"), xml));
    }

    // Unit 5 gets a parameter set of its own, different from unit 6's, its clock at 52 s.
    const QList<QPair<int, int>> own = {{0xE014, 570},  {0xE015, 240}, {0x0211, 2},
                                        {0xE012, 1},    {0xE024, 250}, {0xE111, 800},
                                        {0xE00F, 2200}, {0xE001, 1},   {0xE032, 0x1E34}};
    for (const auto &value : own) {
        QVERIFY(m_line.setRegisterValue(5, value.first, value.second));
    }
    QVERIFY(m_line.setRegisterValue(6, 0xE00B, 6));
    Configure *source = m_window.showReadUnit(5);
    QVERIFY(source);
    // Typed passwords stay out of the workbook, so the import writes none.
    inputAs<QLineEdit>(*source, QStringLiteral("R01"))->setText(QStringLiteral("1111"));
    inputAs<QLineEdit>(*source, QStringLiteral("R02"))->setText(QStringLiteral("2222"));
    const QString file = m_fixture.filePath(QStringLiteral("unit5.xlsx"));
    source->exportWorkbook(file);
    QTRY_COMPARE(m_watcher->messages.size(), 1);
    QList<int> addresses;
    int addressRow = 0;
    for (QWidget *bound : source->boundInputs()) {
        bool isHex = false;
        addresses.append(
            CurveDescription::hexAddress(bound->property("address").toString(), &isHex));
        QVERIFY(isHex);
        if (bound == input(*source, QStringLiteral("30"))) {
            addressRow = addresses.size() + 1;
        }
    }

    // The user picks unit 6 on the same page, which lets go of what it read from unit 5.
    m_watcher->messages.clear();
    m_watcher->questionAnswer = answer;
    QVERIFY(m_window->select(6));
    Configure &target = *source;
    QCOMPARE(m_line.command(QStringLiteral("delay 6 %1").arg(lateMs)), QStringLiteral("ok"));
    m_line.clearReceivedFrames();
    target.importWorkbook(file);
    m_watcher->questionAnswer = QStringLiteral("btnNo");
    const QString question = QStringLiteral(
        "Import parameter|The workbook sets the RS485 address to 5, but the selected unit has "
        "the address 6. Two units with one address on the line cannot be told apart.\n"
        "Give this unit the address 5?");
    const bool taken = answer == QLatin1String("btnYes");
    QStringList expectedMessages{question};
    if (taken) {
        expectedMessages << QStringLiteral("Import parameter|Import complete.");
    } else {
        expectedMessages << QStringLiteral("Import parameter|These rows were not written:\n"
                                           "Row %1 (RS485 address): skipped, the new address 5 "
                                           "was not confirmed; the unit keeps 6.")
                                .arg(addressRow);
    }
    // Every row written in turn, with room for the window's own reads of the unit between.
    const int runMs = SettleMs + TestTime::scaled(2 * addresses.size() * lateMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_watcher->messages.size(), expectedMessages.size(), runMs);
    QCOMPARE(m_watcher->messages, expectedMessages);
    QTRY_VERIFY_WITH_TIMEOUT(settled(target), SettleMs);
    QCOMPARE(m_line.command(QStringLiteral("delay 6 0")), QStringLiteral("ok"));

    // Every row but the empty passwords is written, in the order of the rows, with the
    // unit's address last and only when the user said so.
    QList<int> written;
    for (const auto &write : writes(m_line.receivedFrames())) {
        written.append(write.first);
    }
    QList<int> expected = addresses;
    expected.removeAll(0xE100);
    expected.removeAll(0xE101);
    expected.removeAll(0xE00B);
    if (taken) {
        expected.append(0xE00B);
    }
    QCOMPARE(written, expected);
    QCOMPARE(m_line.registerValue(6, 0xE00B), taken ? 5 : 6);
    QCOMPARE(m_line.registerValue(6, 0xE100), 0);
    QCOMPARE(m_line.registerValue(6, 0xE101), 0);
    for (const int address : qAsConst(expected)) {
        const int count = address == 0xE030 ? 3 : 1;
        for (int i = 0; i < count; ++i) {
            QVERIFY2(m_line.registerValue(6, address + i) == m_line.registerValue(5, address + i),
                     qPrintable(QString::number(address + i, 16)));
        }
    }
    QVERIFY(m_line.setRegisterValue(6, 0xE00B, 6));
}

void TestParameterWorkbook::twoRowsForOneRegister_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QJsonValue>("firstValue");
    QTest::addColumn<QJsonValue>("secondValue");
    QTest::addColumn<QString>("name");

    QTest::newRow("RS485 address as E00B and e00b")
        << "E00B"
        << "e00b" << QJsonValue(7) << QJsonValue(8) << "RS485 address";
    QTest::newRow("RS485 address row copied")
        << "E00B"
        << "E00B" << QJsonValue(7) << QJsonValue(7) << "RS485 address";
    QTest::newRow("a parameter row copied")
        << "E014"
        << "e014" << QJsonValue(57.2) << QJsonValue(57.2) << "Bulk charging voltage(V)";
}

void TestParameterWorkbook::twoRowsForOneRegister()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QJsonValue, firstValue);
    QFETCH(QJsonValue, secondValue);
    QFETCH(QString, name);

    const QString file = m_fixture.filePath(QStringLiteral("twice.xlsx"));
    QVERIFY(writeWithOpenpyxl(file, workbook({sheet(QStringLiteral("Sheet1"),
                                                    parameterCells({{first, firstValue},
                                                                    {QStringLiteral("E015"), 150},
                                                                    {second, secondValue}}))})));
    Configure *shown = m_window.showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    // The user would answer No to a new address; it is never asked, as nothing is written.
    page.importWorkbook(file);
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral("Import parameter|Nothing was imported.\n"
                                            "Row 4 (%1): a second row for register %2 (the "
                                            "first is row 2)")
                                 .arg(name, second.toUpper())});
    QCOMPARE(writes(sentBefore(page, 1)), (QList<QPair<int, QVector<int>>>()));
    QCOMPARE(m_line.registerValue(1, 0xE00B), 1);
    QVERIFY(button(page, "btnImportParm")->isEnabled());
    QVERIFY(button(page, "btnWriteParm")->isEnabled());
}

void TestParameterWorkbook::importOutcomes_data()
{
    addOutcomeRows(QStringLiteral("Import parameter"),
                   QStringLiteral("These rows were not written:"),
                   {QStringLiteral("Row 2 (Bulk charging voltage(V))"),
                    QStringLiteral("Row 3 (Bulk charging time(min))"),
                    QStringLiteral("Row 4 (Float charging voltage(V))")},
                   QStringLiteral("untouched"), QStringLiteral("untouched"), true);
    const QList<bool> none{false, false, false};
    QTest::newRow("device without an address")
        << "no address"
        << "Import parameter|The selected device has no address it can be reached at."
        << QStringList{"untouched", "untouched", "untouched"} << none;
}

void TestParameterWorkbook::importOutcomes()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    QFETCH(QStringList, states);
    QFETCH(QList<bool>, landed);
    // Where Write says nothing, an import says it is done.
    if (message.isEmpty()) {
        message = QStringLiteral("Import parameter|Import complete.");
    }
    if (atInstalledTiming(situation)) {
        useInstalledTiming();
    }

    const QString file = m_fixture.filePath(QStringLiteral("outcomes.xlsx"));
    QVERIFY(writeWithOpenpyxl(file,
                              workbook({sheet(QStringLiteral("Sheet1"),
                                              parameterCells({{QStringLiteral("E014"), 57.2},
                                                              {QStringLiteral("E015"), 150},
                                                              {QStringLiteral("E016"), 53.6}}))})));
    // The program never makes an entry without an address: the tree drops a stored row outside
    // 1 to 247 and a search starts at 1. The page's own check of it goes on a page of its own
    // with such an entry selected.
    const bool noAddress = situation == QLatin1String("no address");
    std::unique_ptr<Configure> apart;
    Configure *shown = nullptr;
    if (noAddress) {
        QVERIFY(m_window.start());
        QVERIFY(m_fixture.openPort());
        apart = std::make_unique<Configure>();
        shown = apart.get();
        m_fixture.select(0);
    } else {
        shown = m_window.showUnit(1);
    }
    QVERIFY(shown);
    Configure &page = *shown;
    auto bench = std::make_unique<OutcomeBench>(m_fixture, situation);
    QVERIFY(bench->isReady());
    // The user starts a new search, which takes the selection and the tree's entries away,
    // or closes the port with its switch.
    bench->deselect = [this] { m_window->startSearch(1, 6); };
    bench->closePort = [this] { m_window->closePort(); };
    const QList<QWidget *> rows{input(page, QStringLiteral("09")),
                                input(page, QStringLiteral("10")),
                                input(page, QStringLiteral("11"))};
    QStringList shownBefore;
    for (QWidget *bound : rows) {
        shownBefore << qobject_cast<QAbstractSpinBox *>(bound)->text() + bound->styleSheet();
    }

    bench->arm(rows.first());
    page.importWorkbook(file);
    bench->disarm();
    const QStringList accepted = acceptedOutcomeMessages(message);
    const auto messageShown = [this, &accepted] {
        return m_watcher->messages.size() == 1 &&
               accepted.contains(m_watcher->messages.constFirst());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        messageShown(), qPrintable(m_watcher->messages.join(QLatin1String("\n---\n"))), 10000);

    QStringList seen;
    for (int i = 0; i < rows.size(); ++i) {
        QWidget *bound = rows.at(i);
        const bool untouched =
            qobject_cast<QAbstractSpinBox *>(bound)->text() + bound->styleSheet() ==
            shownBefore.at(i);
        seen << (untouched ? QStringLiteral("untouched") : stateOf(bound));
    }
    QCOMPARE(seen, states);
    const QString mismatch = bench->landedMismatch(landed);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // No second message follows once the line, back at the page's own pace and port, has
    // nothing left to answer.
    bench.reset();
    QVERIFY(m_fixture.drain());
    QVERIFY2(messageShown(), qPrintable(m_watcher->messages.join(QLatin1String("\n---\n"))));
    QVERIFY(button(page, "btnImportParm")->isEnabled());
    QVERIFY(button(page, "btnWriteParm")->isEnabled());
}

void TestParameterWorkbook::importValueThatDoesNotFit()
{
    // A rate that makes the bulk voltage's range larger than one register holds.
    QByteArray xml = deployedParameterXml();
    const int at = xml.indexOf("<address>E014</address>");
    QVERIFY(at > 0);
    xml.replace(at, xml.indexOf("</parameter>", at) - at,
                "<address>E014</address><rate>0.001</rate><format>%.1f</format>"
                "<min>48.0</min><max>70.0</max>");
    QVERIFY(m_fixture.writeXml(QStringLiteral("parameter.xml"), xml));
    const QString file = m_fixture.filePath(QStringLiteral("wide.xlsx"));
    QVERIFY(writeWithOpenpyxl(file,
                              workbook({sheet(QStringLiteral("Sheet1"),
                                              parameterCells({{QStringLiteral("E015"), 200},
                                                              {QStringLiteral("E014"), 68.0}}))})));
    Configure *shown = m_window.showUnit(1);
    QVERIFY(shown);
    Configure &page = *shown;
    page.importWorkbook(file);
    QTRY_COMPARE(m_watcher->messages,
                 QStringList{QStringLiteral("Import parameter|Nothing was imported.\n"
                                            "Row 3 (Bulk charging voltage(V)): the value does "
                                            "not fit its register")});
    QCOMPARE(sentBefore(page, 1), QStringList());
}

void TestParameterWorkbook::hostileWorkbooks_data()
{
    // The rules each row of a workbook is checked by are a table of the model test; through
    // the window, one workbook of each kind that is refused before any write.
    addRefusedWorkbookRows({QStringLiteral("voltage above its range"),
                            QStringLiteral("header row only"), QStringLiteral("garbage"),
                            QStringLiteral("value without an address, last row"),
                            QStringLiteral("value without an address, between rows")});
}

void TestParameterWorkbook::hostileWorkbooks()
{
    QFETCH(QJsonObject, description);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    const QString file = m_fixture.filePath(QStringLiteral("hostile.xlsx"));
    QVERIFY(layRefusedWorkbook(file, description, bytes));

    Configure *opened = m_window.showUnit(1);
    QVERIFY(opened);
    Configure &page = *opened;
    auto *bulk = inputAs<QDoubleSpinBox>(page, QStringLiteral("09"));
    const double bulkBefore = bulk->value();
    const int timeBefore = inputAs<QSpinBox>(page, QStringLiteral("10"))->value();
    page.importWorkbook(file);
    QTRY_COMPARE(m_watcher->messages.size(), 1);
    const QString shown = m_watcher->messages.first();
    QVERIFY2(shown.startsWith(QLatin1String("Import parameter|")), qPrintable(shown));
    QVERIFY2(shown.contains(message), qPrintable(shown));
    QVERIFY(!shown.contains(QLatin1String("Import complete.")));

    // Nothing reached the device and the inputs are as they were.
    QCOMPARE(sentBefore(page, 1), QStringList());
    QCOMPARE(bulk->value(), bulkBefore);
    QCOMPARE(inputAs<QSpinBox>(page, QStringLiteral("10"))->value(), timeBefore);
    QVERIFY(!isChanged(bulk));
    QVERIFY(button(page, "btnImportParm")->isEnabled());
}

KARVEL_TEST_MAIN(TestParameterWorkbook)
#include "tst_parameterworkbook.moc"
