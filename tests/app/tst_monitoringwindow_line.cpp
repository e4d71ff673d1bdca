// Live monitoring in the program's window, built as the program builds it, against the
// simulated line: which status line a fault reaches, and what stays on screen when the
// selected unit falls silent, the port closes or goes away, or another unit is selected.
#include "apppages.h"
#include "batteryprogress.h"
#include "devicemainpage.h"
#include "devicestatuspanel.h"
#include "faultticker.h"
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "modbus.h"
#include "programfolder.h"
#include "programwindow.h"
#include "ringprogress.h"
#include "startup.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Fault codes of the test's own with the marks a fault table may hold.
const struct
{
    int code;
    const char *affect;
} kMarkedFaults[] = {{201, "Y"}, {202, "N"}, {203, "y"}, {204, ""}};

// The status lines of the installed faults the units report, as the user reads them.
const QString kBatteryOverVoltage =
    QStringLiteral("05:The battery voltage is above its upper limit; the output was switched "
                   "off to protect the load.");
const QString kFanLocked =
    QStringLiteral("22:A cooling fan has stopped or turns too slowly; the unit may derate.");
const QString kBatteryLow =
    QStringLiteral("07:The battery voltage is close to the discharge cut-off; the output will "
                   "soon be switched off.");

enum class Event { UnitSilent, OtherUnitSelected, PortClosed, PortLost };

// The ticker's turn in these windows: what a turn shows is the same at any length, and two
// turns of the installed 3 s per row would hold the test for minutes.
constexpr int TestTurnMs = 300;

} // namespace

Q_DECLARE_METATYPE(Event)

class TestMonitoringWindowLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void faultLevels_data();
    void faultLevels();
    void nothingStale_data();
    void nothingStale();

private:
    // A fresh line and window; `faults` are the codes in unit 1's fault registers.
    void startProgram(const QList<int> &faults = {5, 22, 0, 0});
    void stopProgram();
    void setRegisters(int unit, int first, const QList<int> &values);

    DeviceMainPage *page() const;
    QLabel *statusLine(const char *name) const;
    bool valuesEmpty() const;
    // Runs `check` at every moment the status lines or the page can change, an answer of the
    // link or a turn of the ticker, for two of the ticker's turns: until it has turned twice
    // when a line shows texts in turn (`turning`), else over the time of two turns, during
    // which the ticker, with nothing to show, must rest.
    void watchTwoTurns(const std::function<void()> &check, bool turning);

    LineFixture m_fixture;
    std::unique_ptr<ProgramWindow> m_window;
};

void TestMonitoringWindowLine::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    m_fixture.useShortTimeouts();
    const QString laidOut = installProgramFolder(m_fixture, QStringLiteral("en"));
    QVERIFY2(laidOut.isEmpty(), qPrintable(laidOut));
    // The fault registers are read on the log timer: every half second instead of the
    // installed three, so a row sees its reading soon.
    const QString paced = setXmlSetting(m_fixture, QStringLiteral("app.xml"),
                                        QStringLiteral("logInterval"), QStringLiteral("500"));
    QVERIFY2(paced.isEmpty(), qPrintable(paced));
    {
        FixtureConnection db(m_fixture.filePath(QStringLiteral("data.db3")),
                             QStringLiteral("fixture"));
        for (const auto &fault : kMarkedFaults) {
            QVERIFY(db.exec(QStringLiteral("insert into fault (fault_code,fault_name,fault_desc,"
                                           "affect_output,fault_desc_en) values (?,?,?,?,?)"),
                            {fault.code, QStringLiteral("Test %1").arg(fault.code),
                             QStringLiteral("测试 %1").arg(fault.code),
                             QString::fromLatin1(fault.affect),
                             QStringLiteral("Marked '%1'").arg(QLatin1String(fault.affect))}));
        }
        // Two stand-alone units known from an earlier search.
        QVERIFY(db.exec(QStringLiteral("insert into Device (device_no,device_addr,device_group_id,"
                                       "device_status,device_color,phase) values "
                                       "(1,'0xE201',0,1,'G',''),(2,'0xE201',0,1,'G','')")));
    }
    Startup::prepareApplication();
    QCOMPARE(qApp->property("language").toString(), QStringLiteral("en"));
    FaultTicker::setTurnMs(TestTurnMs);
}

void TestMonitoringWindowLine::cleanupTestCase()
{
    stopProgram();
    FaultTicker::setTurnMs(0);
}

void TestMonitoringWindowLine::startProgram(const QList<int> &faults)
{
    stopProgram();
    QVERIFY(m_fixture.startLine({QStringLiteral("--units"), QStringLiteral("1:0,2:0")}));
    // Unit 1 runs in line mode with power on every path, a fault that stops its output and
    // a warning; unit 2 stands by with a warning of its own.
    setRegisters(1, 0x0210, {4});
    setRegisters(1, 0x0218, {1240, 28});
    setRegisters(1, 0x021C, {1520});
    setRegisters(1, 0x021E, {65486, 76});
    setRegisters(1, 0x0250, faults);
    setRegisters(2, 0x0210, {1});
    setRegisters(2, 0x0218, {0, 12});
    setRegisters(2, 0x021C, {0});
    setRegisters(2, 0x021E, {0, 33});
    setRegisters(2, 0x0250, {7, 0, 0, 0});

    m_window = std::make_unique<ProgramWindow>();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window->home));
    QVERIFY(m_fixture.openPort());
    // The first unit to answer the online probe becomes the selected one.
    QTRY_COMPARE_WITH_TIMEOUT(ProgramWindow::selectedAddress(), 1, 20000);
}

void TestMonitoringWindowLine::stopProgram()
{
    m_window.reset();
    m_fixture.line().stop();
}

void TestMonitoringWindowLine::setRegisters(int unit, int first, const QList<int> &values)
{
    for (int i = 0; i < values.size(); ++i) {
        QVERIFY(m_fixture.line().setRegisterValue(unit, first + i, values.at(i)));
    }
}

DeviceMainPage *TestMonitoringWindowLine::page() const
{
    return m_window->home.findChild<DeviceMainPage *>(QStringLiteral("widgetMainPage"));
}

QLabel *TestMonitoringWindowLine::statusLine(const char *name) const
{
    return m_window->home.findChild<QLabel *>(QLatin1String(name));
}

bool TestMonitoringWindowLine::valuesEmpty() const
{
    for (const QLabel *label : page()->valueLabels()) {
        if (!label->text().isEmpty()) {
            return false;
        }
    }
    return true;
}

void TestMonitoringWindowLine::watchTwoTurns(const std::function<void()> &check, bool turning)
{
    auto *ticker = m_window->home.findChild<QTimer *>(QStringLiteral("tickerTimer"));
    auto *resume = m_window->home.findChild<QTimer *>(QStringLiteral("tickerResume"));
    QVERIFY(ticker && resume);
    QCOMPARE(ticker->interval(), TestTurnMs);
    // Connected after the window's own receivers, so each runs on what they made of it.
    const QMetaObject::Connection answers[] = {
        connect(ModBus::instance(), &ModBus::readRegisterValueResult, this, check),
        connect(ModBus::instance(), &ModBus::readLogValueResult, this, check)};
    QSignalSpy turns(ticker, &QTimer::timeout);
    if (turning) {
        QVERIFY(ticker->isActive());
        while (turns.count() < 2 && !QTest::currentTestFailed()) {
            if (!turns.wait(TestTime::scaled(qMax(5000, 10 * ticker->interval())))) {
                break;
            }
            check();
        }
    } else {
        // A text recorded meanwhile would wake the ticker, which shows it at its next turn:
        // resting, it has nothing to show, and the lines stay as they are over two turns' time.
        const QMetaObject::Connection turned = connect(ticker, &QTimer::timeout, this, check);
        const auto resting = [ticker, resume] {
            return !ticker->isActive() && !resume->isActive();
        };
        QVERIFY2(resting(), "the ticker is about to turn with nothing to show");
        QSignalSpy woken(resume, &QTimer::timeout);
        QVERIFY(!woken.wait(2 * ticker->interval()));
        disconnect(turned);
        check();
    }
    for (const QMetaObject::Connection &answer : answers) {
        disconnect(answer);
    }
    if (turning) {
        QVERIFY2(turns.count() >= 2 || QTest::currentTestFailed(), "the ticker stopped turning");
    } else {
        QVERIFY2(!ticker->isActive() && !resume->isActive(),
                 "the ticker turns with nothing to show");
    }
}

void TestMonitoringWindowLine::faultLevels_data()
{
    QTest::addColumn<int>("code");
    // The line as the user reads it: the code and the fault's English description.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("onFaultLine");

    QTest::newRow("installed: battery over-voltage stops the output")
        << 5 << kBatteryOverVoltage << true;
    QTest::newRow("installed: fan locked is a warning") << 22 << kFanLocked << false;
    QTest::newRow("marked Y") << 201 << "201:Marked 'Y'" << true;
    QTest::newRow("marked N") << 202 << "202:Marked 'N'" << false;
    QTest::newRow("marked y") << 203 << "203:Marked 'y'" << false;
    QTest::newRow("not marked") << 204 << "204:Marked ''" << false;
}

void TestMonitoringWindowLine::faultLevels()
{
    QFETCH(int, code);
    QFETCH(QString, shown);
    QFETCH(bool, onFaultLine);

    // One window for all rows; every reading replaces the texts of the one before.
    if (!m_window) {
        startProgram({code, 0, 0, 0});
    }
    setRegisters(1, 0x0250, {code, 0, 0, 0});
    const QString expected = shown;
    QLabel *line = statusLine(onFaultLine ? "lblStatusFault" : "lblStatusAlarm");
    QLabel *other = statusLine(onFaultLine ? "lblStatusAlarm" : "lblStatusFault");

    QTRY_COMPARE_WITH_TIMEOUT(line->text(), expected, 20000);
    // Over two turns of the ticker the other line shows nothing of this reading.
    watchTwoTurns([other] { QVERIFY2(other->text().isEmpty(), qPrintable(other->text())); }, true);
}

void TestMonitoringWindowLine::nothingStale_data()
{
    QTest::addColumn<Event>("event");
    // What the port events leave alone: the last values and gauges stay readable.
    QTest::addColumn<bool>("readingsKept");

    QTest::newRow("the selected unit falls silent") << Event::UnitSilent << false;
    QTest::newRow("another unit is selected") << Event::OtherUnitSelected << false;
    QTest::newRow("the port is closed") << Event::PortClosed << true;
    QTest::newRow("the port goes away") << Event::PortLost << true;
}

void TestMonitoringWindowLine::nothingStale()
{
    QFETCH(Event, event);
    QFETCH(bool, readingsKept);

    startProgram();
    DeviceStatusPanel *panel = page()->statusPanel();
    QLabel *faultLine = statusLine("lblStatusFault");
    QLabel *alarmLine = statusLine("lblStatusAlarm");
    const QString unitFault = kBatteryOverVoltage;
    const QString unitWarning = kFanLocked;

    const FlowState running{1, 1, -1, 1};
    QTRY_COMPARE_WITH_TIMEOUT(panel->flowState(), running, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(panel->batteryGauge()->percentValue(), 76, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(panel->loadRatioGauge()->value(), 28, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(faultLine->text(), unitFault, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(alarmLine->text(), unitWarning, 20000);
    QVERIFY(!valuesEmpty());

    switch (event) {
    case Event::UnitSilent:
        QVERIFY(m_fixture.line()
                    .command(QStringLiteral("silent 1 on"))
                    .startsWith(QLatin1String("ok")));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->entry(1)->itemType(), 'R', 30000);
        QCOMPARE(ProgramWindow::selectedAddress(), 1);
        break;
    case Event::OtherUnitSelected:
        QTest::mouseClick(m_window->entry(2), Qt::LeftButton);
        QCOMPARE(ProgramWindow::selectedAddress(), 2);
        // At once, before anything of the other unit could come in.
        QVERIFY(valuesEmpty());
        QVERIFY(panel->batteryGauge()->valueText().isEmpty());
        QVERIFY(panel->loadRatioGauge()->valueText().isEmpty());
        QCOMPARE(panel->flowState(), FlowState());
        QVERIFY(faultLine->text().isEmpty());
        QVERIFY(alarmLine->text().isEmpty());
        break;
    case Event::PortClosed: {
        auto *open = m_window->home.findChild<QAbstractButton *>(QStringLiteral("btnOpenComm"));
        QVERIFY(open);
        open->click();
        QTRY_VERIFY(!ModBus::instance()->connected);
        break;
    }
    case Event::PortLost:
        m_fixture.line().stopSocat();
        QTRY_VERIFY_WITH_TIMEOUT(!ModBus::instance()->connected, 10000);
        break;
    }

    QTRY_COMPARE_WITH_TIMEOUT(panel->flowState(), FlowState(), 3000);
    QVERIFY(panel->greenChevrons().isEmpty());
    QVERIFY(panel->orangeChevrons().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(faultLine->text().isEmpty() && alarmLine->text().isEmpty(), 3000);
    if (readingsKept) {
        QVERIFY(!valuesEmpty());
        QCOMPARE(panel->batteryGauge()->percentValue(), 76);
        QVERIFY(!panel->batteryGauge()->valueText().isEmpty());
        QCOMPARE(panel->loadRatioGauge()->value(), 28);
    } else if (event == Event::UnitSilent) {
        QTRY_VERIFY_WITH_TIMEOUT(valuesEmpty(), 3000);
        QVERIFY(panel->batteryGauge()->valueText().isEmpty());
        QVERIFY(panel->loadRatioGauge()->valueText().isEmpty());
    }

    if (event == Event::OtherUnitSelected) {
        // The ticker refills with the next fault reading, of this unit only.
        QTRY_COMPARE_WITH_TIMEOUT(panel->batteryGauge()->percentValue(), 33, 10000);
        QCOMPARE(panel->loadRatioGauge()->value(), 12);
        QTRY_COMPARE_WITH_TIMEOUT(alarmLine->text(), kBatteryLow, 20000);
        QVERIFY(faultLine->text().isEmpty());
        return;
    }
    // Nothing comes back over the next turns of the ticker.
    watchTwoTurns(
        [&] {
            QVERIFY2(faultLine->text().isEmpty(), qPrintable(faultLine->text()));
            QVERIFY2(alarmLine->text().isEmpty(), qPrintable(alarmLine->text()));
            QCOMPARE(panel->flowState(), FlowState());
            QCOMPARE(!valuesEmpty(), readingsKept);
        },
        false);
}

KARVEL_TEST_MAIN(TestMonitoringWindowLine)
#include "tst_monitoringwindow_line.moc"
