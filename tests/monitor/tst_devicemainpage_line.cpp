// The device main page against the simulated line: the read cycle end to end with the
// installed description, the busy rule, a device that falls silent, the fault texts and the
// device log, the order and pacing of the requests, and waits during which the world changes.
// The page is the window's, built as the program builds it, with the description and settings
// each case lays out first; the unit is the one the window selects as the port opens or a
// person clicks in its tree, and silence comes from the simulator through the online probe.
#include "appfolder.h"
#include "batteryprogress.h"
#include "deviceinformation.h"
#include "devicemainpage.h"
#include "devicestatuspanel.h"
#include "devicetree.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "meteorlinecontrol.h"
#include "modbus.h"
#include "programfolder.h"
#include "programwindow.h"
#include "ringprogress.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The fault lines' texts of two installed faults, as the user reads them.
const QString BatteryOverVoltage =
    QStringLiteral("05:The battery voltage is above its upper limit; the output was switched off "
                   "to protect the load.");
const QString FanLocked =
    QStringLiteral("22:A cooling fan has stopped or turns too slowly; the unit may derate.");

// The values and the log are read every 300 ms instead of the installed second: a case waits
// for a tick or two, and the cycle it watches is the same at either pace. valuesEverySecond
// runs the installed settings.
QByteArray appPaced(int frameMs)
{
    return "<node><deviceAddress>E201</deviceAddress><infoInterval>300</infoInterval>"
           "<logInterval>300</logInterval><frameInterval>" +
           QByteArray::number(frameMs) + "</frameInterval></node>";
}

const QByteArray App = appPaced(20);

// The window's device tree probes its entries in rounds 1 s apart instead of the installed
// 5 s: the cases that wait for a unit to be heard silent or back wait a round for it.
constexpr int OnlineIntervalMs = 1000;

QString text(const QWidget &page, const QString &name)
{
    const auto *label = page.findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<no label %1>").arg(name);
}

bool valuesEmpty(const DeviceMainPage &page)
{
    for (const QLabel *label : page.valueLabels()) {
        if (!label->text().isEmpty()) {
            return false;
        }
    }
    return true;
}

QByteArray information(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><information>" + items + "</information>";
}

// One request as the page handed it to the link.
struct Request
{
    int server;
    int address;
    int count;
    qint64 at;
};

// Records the page's register reads as they pass the link's gate, with their time.
class RequestLog : public QObject
{
public:
    explicit RequestLog(ModBus *bus)
    {
        m_clock.start();
        // A frame whose next value makes a curve sample is asked as one.
        const auto asked = [this](int server, int address, int count) {
            m_requests.append({server, address, count, m_clock.elapsed()});
        };
        connect(bus, &ModBus::readRegisterValueSignal, this, asked);
        connect(bus, &ModBus::readCurveSampleSignal, this, asked);
    }
    const QList<Request> &requests() const { return m_requests; }
    int countFor(int server) const
    {
        return int(std::count_if(m_requests.cbegin(), m_requests.cend(),
                                 [server](const Request &r) { return r.server == server; }));
    }
    void clear() { m_requests.clear(); }

private:
    QElapsedTimer m_clock;
    QList<Request> m_requests;
};

} // namespace

class TestDeviceMainPageLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void valuesAppear();
    void otherDeviceSelected();
    void unitGivenAnotherAddress();
    void exclusiveExchangeHoldsTheLine();
    void silentDeviceEmptiesReadings();
    void refusedRegistersAreNoSilence();
    void refusedFrameIsNotRead_data();
    void refusedFrameIsNotRead();
    void valuesEverySecond();
    void faultTexts();
    void logTextStored();
    void requestOrderAndPacing();
    void nonHexAddressReadsNothing();
    void hideEndsTheCycle();
    void closedPortRestsTheReads();
    void logTick_data();
    void logTick();
    void entryDeletedDuringWait();
    void pageDeletedDuringWait();
    void negativeWaitsEnd();

private:
    void setRegisters(int unit, int first, const QList<int> &values);
    void setText(int unit, int first, int count, const QByteArray &text);
    // The window made from the files laid out so far, on its main page or, with `hidden`, on
    // its communication page; the port still closed.
    DeviceMainPage *startWindow(bool hidden = false);
    // Opens the port; the window selects unit 1, the first to answer its online probe.
    bool openPort();

    LineFixture m_fixture;
    SimulatedLine &m_line = m_fixture.line();
    std::unique_ptr<ProgramWindow> m_window;
    ModBus *m_bus = nullptr;
};

void TestDeviceMainPageLine::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    qApp->setProperty("language", "en");
    m_fixture.useShortTimeouts();
    DeviceTree::setOnlineIntervalMs(OnlineIntervalMs);
    QVERIFY(m_fixture.startLine());
}

void TestDeviceMainPageLine::cleanupTestCase()
{
    DeviceTree::setOnlineIntervalMs(0);
}

void TestDeviceMainPageLine::init()
{
    // Two units an earlier search found; a search of a case leaves its own tree behind.
    const QString built = TestDatabase::build(m_fixture.path());
    QVERIFY2(built.isEmpty(), qPrintable(built));
    const QString stored = storeStandAloneUnits(m_fixture, {1, 2});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));
    QVERIFY(m_fixture.installXml(QStringLiteral("information.xml")));
    QVERIFY(m_fixture.writeXml(QStringLiteral("app.xml"), App));
    qApp->setProperty("language", "en");
}

void TestDeviceMainPageLine::cleanup()
{
    // The page stops its reads once it is behind another, so the line falls quiet.
    if (m_window) {
        m_window->showPage("btnCommunication");
    }
    // The window goes whatever the drain found: the next case makes its own.
    const bool drained = m_fixture.drain();
    m_window.reset();
    m_bus = nullptr;
    m_line.command(QStringLiteral("silent 1 off"));
    m_line.command(QStringLiteral("silent 2 off"));
    m_line.command(QStringLiteral("exception 1 off"));
    QVERIFY(drained);
}

DeviceMainPage *TestDeviceMainPageLine::startWindow(bool hidden)
{
    if (!ProgramWindow::remake(m_window)) {
        return nullptr;
    }
    m_bus = ModBus::instance();
    if ((hidden && !m_window->showPage("btnCommunication"))) {
        return nullptr;
    }
    return m_window->home.findChild<DeviceMainPage *>();
}

bool TestDeviceMainPageLine::openPort()
{
    return m_window->openPort(m_fixture);
}

void TestDeviceMainPageLine::setRegisters(int unit, int first, const QList<int> &values)
{
    for (int i = 0; i < values.size(); ++i) {
        QVERIFY(m_line.setRegisterValue(unit, first + i, values.at(i)));
    }
}

void TestDeviceMainPageLine::setText(int unit, int first, int count, const QByteArray &text)
{
    QList<int> values;
    for (int i = 0; i < count; ++i) {
        const int high = 2 * i < text.size() ? uchar(text.at(2 * i)) : 0;
        const int low = 2 * i + 1 < text.size() ? uchar(text.at(2 * i + 1)) : 0;
        values.append(high << 8 | low);
    }
    setRegisters(unit, first, values);
}

void TestDeviceMainPageLine::valuesAppear()
{
    setRegisters(1, 0x0213, {2301, 5002});
    setRegisters(1, 0x0218, {1240, 28, 3562, 42, 1520, 532, 65486, 76, 412});
    setRegisters(1, 0x0230, {1841, 2311, 123, 0});
    QVERIFY(m_line.setRegisterValue(1, 0x0210, 4));

    DeviceMainPage *shown = startWindow();
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    QVERIFY(openPort());

    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValueLineV"), QStringLiteral("230.1V"), 5000);
    QTRY_COMPARE(text(page, "lblValueMachineState"), QStringLiteral("Line mode"));
    QCOMPARE(text(page, "lblValueLineF"), QStringLiteral("50.02Hz"));
    QCOMPARE(text(page, "lblValuePVV"), QStringLiteral("356.2V"));
    QCOMPARE(text(page, "lblValuePVP"), QStringLiteral("1520W"));
    QCOMPARE(text(page, "lblValueBatteryVoltage"), QStringLiteral("53.2V"));
    QCOMPARE(text(page, "lblValueBatteryCurrent"), QStringLiteral("-5.0A"));
    QCOMPARE(text(page, "lblValueLoadActive"), QStringLiteral("1240W"));
    QCOMPARE(text(page, "lblValueTempI"), QStringLiteral("41.2°C"));
    QCOMPARE(text(page, "lblValueOutputPriority"), QStringLiteral("Solar first"));
    QCOMPARE(text(page, "lblValueBatteryChargeStep"), QStringLiteral("Absorption"));
    QCOMPARE(text(page, "lblValueBatteryType"), QStringLiteral("AGM"));
    QTRY_VERIFY(text(page, "lblValueTotal1").contains(QLatin1String(">1841&nbsp;</span>")));
    QVERIFY(text(page, "lblValueTotal1").contains(QLatin1String(">kWh</span>")));
    QVERIFY(text(page, "lblValueTotal3").contains(QLatin1String(">12.3&nbsp;</span>")));

    DeviceStatusPanel *panel = page.statusPanel();
    QCOMPARE(panel->batteryGauge()->percentValue(), 76);
    QCOMPARE(panel->loadRatioGauge()->value(), 28);
    const FlowState flow = panel->flowState();
    QCOMPARE(flow.pv, 1);
    QCOMPARE(flow.grid, 1);
    QCOMPARE(flow.battery, -1);
    QCOMPARE(flow.load, 1);
    QCOMPARE(panel->informationDialog()->control()->machineState(), 4);

    // Shut down: the grid path stops with the machine state.
    QVERIFY(m_line.setRegisterValue(1, 0x0210, 1));
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValueMachineState"), QStringLiteral("Standby"), 5000);
    QCOMPARE(panel->flowState().grid, 0);
    QCOMPARE(panel->informationDialog()->control()->machineState(), 1);
    QVERIFY(m_line.setRegisterValue(1, 0x0210, 4));
}

void TestDeviceMainPageLine::otherDeviceSelected()
{
    setRegisters(1, 0x0220, {412});
    setRegisters(2, 0x0220, {300});
    DeviceMainPage *shown = startWindow();
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    RequestLog log(m_bus);
    QVERIFY(openPort());
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValueTempI"), QStringLiteral("41.2°C"), 5000);

    // Another device's answer to someone else's request is not this device's value.
    QSignalSpy answers(m_bus, &ModBus::readRegisterValueResult);
    m_bus->readRegisterValue(2, 0x0220, 1);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(answers.cbegin(), answers.cend(),
                                         [](const QList<QVariant> &answer) {
                                             return answer.at(0).toInt() == 2 &&
                                                    answer.at(1).toInt() == 0x0220;
                                         }),
                             5000);
    QCOMPARE(text(page, "lblValueTempI"), QStringLiteral("41.2°C"));

    // Between two ticks no cycle is under way: everything from now on goes to the second.
    log.clear();
    QVERIFY(m_window->select(2));
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValueTempI"), QStringLiteral("30.0°C"), 5000);
    QVERIFY(log.countFor(2) >= 1);
    QCOMPARE(log.countFor(1), 0);
}

void TestDeviceMainPageLine::unitGivenAnotherAddress()
{
    setRegisters(1, 0x0220, {412});
    setRegisters(2, 0x0220, {300});
    DeviceMainPage *shown = startWindow();
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    QVERIFY(openPort());
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValueTempI"), QStringLiteral("41.2°C"), 5000);

    // The selected entry now stands for address 2, as after the parameter page wrote the
    // unit's new RS485 address: nothing read at address 1 stays on screen under it, and the
    // page reads the unit at its new address.
    TreeItem *entry = m_window->entry(1);
    QVERIFY(entry);
    m_window->home.moveDevice(1, 2);
    QCOMPARE(entry->address(), ushort(2));
    QCOMPARE(ProgramWindow::selectedAddress(), 2);
    QVERIFY(valuesEmpty(page));
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValueTempI"), QStringLiteral("30.0°C"), 5000);
}

void TestDeviceMainPageLine::exclusiveExchangeHoldsTheLine()
{
    DeviceMainPage *shown = startWindow();
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    QVERIFY(openPort());
    QTRY_VERIFY_WITH_TIMEOUT(!text(page, "lblValueLineV").isEmpty(), 5000);
    QTRY_VERIFY(!m_bus->isBusy());

    // An exclusive exchange with a unit that does not answer keeps the link busy through
    // its timeout and retry.
    QVERIFY(m_line.command(QStringLiteral("silent 2 on")).startsWith(QLatin1String("ok")));
    m_line.clearReceivedFrames();
    QSignalSpy ended(m_bus, &ModBus::readDeviceInfoValueResult);
    m_bus->readDeviceInfoValue(2, 0x0014, 1);
    // Its end, not a look at the flag between two polls: on a loaded machine the whole
    // exchange may fall between them.
    // The window's information dialog reads the selected unit 1 with reads of this kind.
    const auto endedFailing = [&ended] {
        return std::any_of(ended.cbegin(), ended.cend(), [](const QList<QVariant> &result) {
            return result.at(0).toInt() == 2 && result.at(1).toInt() == -1;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(endedFailing(), 10000);
    QTRY_VERIFY(!m_bus->isBusy());
    QVERIFY(!text(page, "lblValueLineV").isEmpty());

    // Reads resume on their own once it is over. The window's online probes of the two
    // units go on beside it and are left out.
    const auto lastFrame = [this] {
        const QStringList frames = withoutProbes(m_line.receivedFrames());
        return frames.isEmpty() ? QString() : frames.last();
    };
    QTRY_VERIFY_WITH_TIMEOUT(lastFrame().startsWith(QLatin1String("01 03")), 5000);
    const QStringList frames = withoutProbes(m_line.receivedFrames());
    int first = -1;
    int last = -1;
    for (int i = 0; i < frames.size(); ++i) {
        if (frames.at(i).startsWith(QLatin1String("02 03"))) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    QVERIFY2(first >= 0 && last > first, qPrintable(frames.join(QLatin1Char('\n'))));
    for (int i = first; i < last; ++i) {
        QVERIFY2(!frames.at(i).startsWith(QLatin1String("01 03")),
                 qPrintable(frames.join(QLatin1Char('\n'))));
    }
    QVERIFY(std::any_of(frames.cbegin() + last, frames.cend(), [](const QString &frame) {
        return frame.startsWith(QLatin1String("01 03"));
    }));
}

void TestDeviceMainPageLine::silentDeviceEmptiesReadings()
{
    // The line voltage held still: the value shown before the silence is the one expected after.
    setRegisters(1, 0x0213, {2276});
    setRegisters(1, 0x0218, {1240, 28});
    setRegisters(1, 0x021C, {1520});
    setRegisters(1, 0x021E, {65486, 76});
    DeviceMainPage *shown = startWindow();
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    QSignalSpy cleared(&page, &DeviceMainPage::faultsCleared);
    QVERIFY(openPort());
    QPointer<TreeItem> one = m_window->entry(1);
    DeviceStatusPanel *panel = page.statusPanel();
    QTRY_COMPARE_WITH_TIMEOUT(panel->batteryGauge()->percentValue(), 76, 5000);
    QTRY_VERIFY(!(panel->flowState() == FlowState()));
    const QString lineVoltage = text(page, "lblValueLineV");
    QVERIFY(!lineVoltage.isEmpty());

    // Unanswered reads alone are no verdict: while its entry says it answers, the page keeps
    // what it last read at every failed read, and leaves the entry to the online probe, which
    // the link asks for after two failures in a row.
    QStringList keptWhileAnswering;
    bool clearedWhileAnswering = false;
    QObject watch;
    connect(m_bus, &ModBus::readRegisterValueResult, &watch, [&](int, int address) {
        if (address < 0 && one && one->itemType() == 'G' &&
            (text(page, "lblValueLineV") != lineVoltage || cleared.count() != 0)) {
            keptWhileAnswering << text(page, "lblValueLineV");
        }
    });
    connect(&page, &DeviceMainPage::faultsCleared, &watch, [&] {
        clearedWhileAnswering = clearedWhileAnswering || !one || one->itemType() != 'R';
    });
    QSignalSpy probed(m_bus, &ModBus::checkDeviceOnlineResult);
    QVERIFY(m_line.command(QStringLiteral("silent 1 on")).startsWith(QLatin1String("ok")));

    // The probe marks it silent: values, gauges, flows and the fault texts go together.
    QTRY_COMPARE_WITH_TIMEOUT(one->itemType(), 'R', 40000);
    QCOMPARE(keptWhileAnswering, QStringList());
    QVERIFY(!clearedWhileAnswering);
    QVERIFY(probed.contains(QList<QVariant>{1, false}));
    QTRY_COMPARE_WITH_TIMEOUT(cleared.count(), 1, 3000);
    QVERIFY(valuesEmpty(page));
    QCOMPARE(panel->flowState(), FlowState());
    QVERIFY(panel->batteryGauge()->valueText().isEmpty());
    QVERIFY(panel->loadRatioGauge()->valueText().isEmpty());

    // Marked silent, the device is asked nothing until it is heard again.
    QTRY_VERIFY_WITH_TIMEOUT(!m_bus->isBusy(), 10000);
    RequestLog log(m_bus);
    // Two rounds of the page's cycle, had it gone on.
    QSignalSpy rounds(page.valuesTimer(), &QTimer::timeout);
    if (page.valuesTimer()->isActive()) {
        QTRY_VERIFY_WITH_TIMEOUT(rounds.count() >= 2, 10000);
    }
    QCOMPARE(log.countFor(1), 0);
    QVERIFY(valuesEmpty(page));
    QCOMPARE(cleared.count(), 1);

    // The online probe hears it again, and the tree marks it answering.
    QVERIFY(m_line.command(QStringLiteral("silent 1 off")).startsWith(QLatin1String("ok")));
    probed.clear();
    QTRY_COMPARE_WITH_TIMEOUT(one->itemType(), 'G', 20000);
    QVERIFY(probed.contains(QList<QVariant>{1, true}));
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValueLineV"), lineVoltage, 10000);
    QTRY_COMPARE(panel->batteryGauge()->percentValue(), 76);
    QCOMPARE(one->itemType(), 'G');
}

void TestDeviceMainPageLine::refusedRegistersAreNoSilence()
{
    // A model without two temperature registers: they are read on their own, one after the
    // other, and refused every cycle, while the frame around them answers.
    QVERIFY(m_fixture.writeXml(QStringLiteral("information.xml"), information(R"(
        <item><address>0x0210</address><maxLen>16</maxLen></item>
        <item><ctl>lblNameLineV</ctl><address>0x0213</address><visible>1</visible>
            <ename>Line voltage</ename><unit>V</unit><rate>0.1</rate><format>%.1f</format></item>
        <item><ctl>lblNamePVP</ctl><address>0x021C</address><visible>1</visible>
            <ename>PV power</ename><unit>W</unit><format>%d</format></item>
        <item><ctl>lblNameTempI</ctl><address>0x0220</address><visible>1</visible>
            <ename>Inverter temp.</ename><rate>0.1</rate><format>%.1f</format></item>
        <item><ctl>lblNameTempM</ctl><address>0x0221</address><visible>1</visible>
            <ename>MPPT temp.</ename><rate>0.1</rate><format>%.1f</format></item>
        <item><ctl>txtLog</ctl><address>0x0240</address><len>16</len></item>
        <item><ctl>faultStatus</ctl><address>0x0250</address><len>4</len></item>
    )")));
    QVERIFY(m_line.command(QStringLiteral("exception 1 0x0220-0x0221 2"))
                .startsWith(QLatin1String("ok")));
    setRegisters(1, 0x0250, {22, 0, 0, 0});
    DeviceMainPage *shown = startWindow();
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    QSignalSpy faults(&page, &DeviceMainPage::reportFault);
    QSignalSpy results(m_bus, &ModBus::readRegisterValueResult);
    QSignalSpy logReads(m_bus, &ModBus::readLogValueSignal);
    QVERIFY(openPort());
    TreeItem *one = m_window->entry(1);

    auto refused = [&results]() {
        return std::count_if(results.cbegin(), results.cend(),
                             [](const QList<QVariant> &args) { return args.at(1).toInt() < 0; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(refused() >= 6, 20000);
    QCOMPARE(one->itemType(), 'G');
    QVERIFY(text(page, "lblValueTempI").isEmpty());
    QVERIFY(text(page, "lblValueTempM").isEmpty());

    // The other values keep coming, and so do the log and the fault readings.
    QVERIFY(m_line.setRegisterValue(1, 0x0213, 2287));
    QVERIFY(m_line.setRegisterValue(1, 0x021C, 1733));
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValueLineV"), QStringLiteral("228.7V"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValuePVP"), QStringLiteral("1733W"), 5000);
    QVERIFY(logReads.count() >= 3);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(faults.cbegin(), faults.cend(),
                                         [](const QList<QVariant> &args) {
                                             return args.at(1).toString().startsWith(
                                                 QLatin1String("22:"));
                                         }),
                             5000);
    QCOMPARE(one->itemType(), 'G');
    setRegisters(1, 0x0250, {0, 0, 0, 0});
}

void TestDeviceMainPageLine::refusedFrameIsNotRead_data()
{
    QTest::addColumn<int>("exception");
    QTest::addColumn<bool>("blanked");
    // The unit answers the frame with an exception: it said no, and what it said before is
    // no reading of now.
    QTest::newRow("illegal address") << 2 << true;
    QTest::newRow("device failure") << 4 << true;
    // Busy: the unit will answer later; the read failed, as one that got no answer.
    QTest::newRow("busy") << 6 << false;
}

void TestDeviceMainPageLine::refusedFrameIsNotRead()
{
    QFETCH(int, exception);
    QFETCH(bool, blanked);
    setRegisters(1, 0x0213, {2301, 5002});
    setRegisters(1, 0x0218, {1240, 28, 3562, 42, 1520, 532, 65486, 76, 412});
    QVERIFY(m_line.setRegisterValue(1, 0x0210, 4));
    DeviceMainPage *shown = startWindow();
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    QVERIFY(openPort());
    TreeItem *one = m_window->entry(1);
    DeviceStatusPanel *panel = page.statusPanel();
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValueLineV"), QStringLiteral("230.1V"), 5000);
    QTRY_COMPARE(panel->batteryGauge()->percentValue(), 76);
    QTRY_VERIFY(!(panel->flowState() == FlowState()));

    // Every register of the installed frame, 0x0210 to 0x0237, is refused from now on.
    QSignalSpy refusals(m_bus, &ModBus::readRefused);
    QVERIFY(m_line.command(QStringLiteral("exception 1 0x0210-0x0237 %1").arg(exception))
                .startsWith(QLatin1String("ok")));
    QTRY_VERIFY_WITH_TIMEOUT(refusals.contains(QList<QVariant>{1, 0x0210, exception}), 5000);
    QSignalSpy failed(m_bus, &ModBus::readRegisterValueResult);
    QTRY_VERIFY(!failed.isEmpty());
    if (blanked) {
        // Values, gauges and flows go as after silence.
        QVERIFY(valuesEmpty(page));
        QVERIFY(panel->batteryGauge()->valueText().isEmpty());
        QVERIFY(panel->loadRatioGauge()->valueText().isEmpty());
        QCOMPARE(panel->flowState(), FlowState());
    } else {
        QCOMPARE(text(page, "lblValueLineV"), QStringLiteral("230.1V"));
        QCOMPARE(panel->batteryGauge()->percentValue(), 76);
    }
    // Still answering: the tree keeps the unit green through the probes of two rounds.
    QSignalSpy probed(m_bus, &ModBus::checkDeviceOnlineResult);
    QTRY_VERIFY_WITH_TIMEOUT(probed.count() >= 2, 10000);
    QCOMPARE(one->itemType(), 'G');
    if (blanked) {
        QVERIFY(valuesEmpty(page));
    }

    // The unit answers the frame again: its values come back.
    QVERIFY(m_line.command(QStringLiteral("exception 1 off")).startsWith(QLatin1String("ok")));
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValueLineV"), QStringLiteral("230.1V"), 5000);
    QTRY_COMPARE(panel->batteryGauge()->percentValue(), 76);
    QTRY_VERIFY(!(panel->flowState() == FlowState()));
}

void TestDeviceMainPageLine::valuesEverySecond()
{
    // The installed description with the installed settings, as the program runs them.
    QVERIFY(m_fixture.installXml(QStringLiteral("app.xml")));
    DeviceMainPage *shown = startWindow();
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    QCOMPARE(page.valuesTimer()->interval(), 1000);
    QVERIFY(openPort());
    QTRY_VERIFY_WITH_TIMEOUT(!text(page, "lblValueLineV").isEmpty(), 10000);

    // Each cycle starts with the read of the frame at 0x0210, handed to the link on a tick of
    // the page's values timer. A cycle takes a pause of 100 ms and an answer, well inside the
    // second: every tick starts one, and nothing else does.
    RequestLog log(m_bus);
    const auto cycles = [&log]() {
        return int(
            std::count_if(log.requests().cbegin(), log.requests().cend(),
                          [](const Request &r) { return r.server == 1 && r.address == 0x0210; }));
    };
    const QString firstFrame = SimulatedLine::toHex(QByteArray::fromHex("0103021000"));
    const auto onTheWire = [this, &firstFrame]() {
        const QStringList frames = m_line.receivedFrames();
        return int(
            std::count_if(frames.cbegin(), frames.cend(), [&firstFrame](const QString &frame) {
                return frame.startsWith(firstFrame);
            }));
    };
    m_line.clearReceivedFrames();
    QElapsedTimer clock;
    clock.start();
    QList<qint64> ticks;
    QList<int> cyclesAtTick;
    // Connected after the page's own handler: it runs once the tick's cycle has begun.
    const QMetaObject::Connection watch =
        connect(page.valuesTimer(), &QTimer::timeout, &log, [&]() {
            ticks.append(clock.elapsed());
            cyclesAtTick.append(cycles());
        });
    constexpr int Ticks = 9;
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= Ticks, 2 * Ticks * 1000);
    disconnect(watch);
    QStringList started;
    bool onePerTick = true;
    for (int i = 1; i < cyclesAtTick.size(); ++i) {
        const int count = cyclesAtTick.at(i) - cyclesAtTick.at(i - 1);
        started.append(QString::number(count));
        onePerTick = onePerTick && count == 1;
    }
    const double pace = double(ticks.last() - ticks.first()) / (ticks.size() - 1);
    QVERIFY2(onePerTick, qPrintable(QStringLiteral("cycles started at each tick: ") +
                                    started.join(QLatin1Char(' '))));
    // The page's timer keeps its beat: a second, a little late at most on a loaded machine;
    // one restarted at each answer would fall behind by the answer's time every tick.
    QVERIFY2(pace >= 950.0 && pace <= TestTime::scaled(1100),
             qPrintable(QStringLiteral("a tick every %1 ms").arg(pace)));
    // And each of those reads reached the unit.
    const int counted = cyclesAtTick.last() - cyclesAtTick.first() + 1;
    QTRY_VERIFY2_WITH_TIMEOUT(
        onTheWire() >= counted,
        qPrintable(QStringLiteral("%1 of %2 cycles on the wire").arg(onTheWire()).arg(counted)),
        3000);
}

void TestDeviceMainPageLine::faultTexts()
{
    setRegisters(1, 0x0250, {5, 22, 130, 0});
    DeviceMainPage *shown = startWindow();
    QVERIFY(shown);
    QSignalSpy spy(shown, &DeviceMainPage::reportFault);
    QVERIFY(openPort());

    const QList<QPair<int, QString>> expected{{0, QString()},          {0, QString()},
                                              {1, QString()},          {1, QString()},
                                              {1, BatteryOverVoltage}, {0, FanLocked}};
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 6, 5000);
    QList<QPair<int, QString>> got;
    for (int i = 0; i < 6; ++i) {
        got.append({spy.at(i).at(0).toInt(), spy.at(i).at(1).toString()});
    }
    QCOMPARE(got, expected);

    // Cleared faults leave only the resets: the newest reading is four empty texts.
    setRegisters(1, 0x0250, {0, 0, 0, 0});
    spy.clear();
    auto newestIsResetsOnly = [&spy]() {
        const QList<int> levels{0, 0, 1, 1};
        if (spy.count() < levels.size()) {
            return false;
        }
        for (int i = 0; i < levels.size(); ++i) {
            const QList<QVariant> &args = spy.at(spy.count() - levels.size() + i);
            if (args.at(0).toInt() != levels.at(i) || !args.at(1).toString().isEmpty()) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(newestIsResetsOnly(), 5000);
}

void TestDeviceMainPageLine::logTextStored()
{
    setText(1, 0x0240, 16, "Absorb 56.4V");
    QVERIFY(startWindow());
    QSignalSpy logResults(m_bus, &ModBus::readLogValueResult);
    QVERIFY(openPort());

    FixtureConnection db(AppFolder::filePath(QStringLiteral("data.db3")), QStringLiteral("check"));
    const QString count = QStringLiteral("select count(*) from Log where device=1 and log_text=?");
    QTRY_COMPARE_WITH_TIMEOUT(db.scalar(count, {QStringLiteral("Absorb 56.4V")}).toInt(), 1, 5000);
    // Read again and again, stored once.
    logResults.clear();
    QTRY_VERIFY_WITH_TIMEOUT(logResults.count() >= 6, 10000);
    QCOMPARE(db.scalar(count, {QStringLiteral("Absorb 56.4V")}).toInt(), 1);

    setText(1, 0x0240, 16, "Float 54.00V");
    QTRY_COMPARE_WITH_TIMEOUT(db.scalar(count, {QStringLiteral("Float 54.00V")}).toInt(), 1, 5000);
}

void TestDeviceMainPageLine::requestOrderAndPacing()
{
    // Frames in the string order of their texts; one item ends past its frame, another
    // lies inside it; one gauge is inside a frame, the other sits just past its end.
    QVERIFY(m_fixture.writeXml(QStringLiteral("information.xml"), information(R"(
        <item><address>0x100</address><maxLen>16</maxLen></item>
        <item><address>0x0200</address><maxLen>19</maxLen></item>
        <item><ctl>lblNameTempI</ctl><address>0x10F</address><len>2</len><visible>1</visible>
            <ename>A</ename><format>%d</format></item>
        <item><ctl>lblNameTempT</ctl><address>0x10E</address><len>2</len><visible>1</visible>
            <ename>B</ename><format>%d</format></item>
        <item><ctl>lblNameTempM</ctl><address>0x300</address><visible>1</visible>
            <ename>C</ename><format>%d</format></item>
        <item><ctl>lblNameBatterySOC</ctl><address>0x110</address><ename>SOC</ename></item>
        <item><ctl>lblNameLoadRatio</ctl><address>0x105</address><ename>Load</ename></item>
    )")));
    QVERIFY(m_fixture.writeXml(QStringLiteral("app.xml"), appPaced(50)));
    QVERIFY(startWindow());
    RequestLog log(m_bus);
    QVERIFY(openPort());
    QTRY_VERIFY_WITH_TIMEOUT(log.requests().size() >= 5, 10000);

    QStringList order;
    for (int i = 0; i < 5; ++i) {
        const Request &r = log.requests().at(i);
        order.append(QStringLiteral("%1 %2 %3").arg(r.server).arg(r.address, 0, 16).arg(r.count));
    }
    QCOMPARE(order, QStringList({"1 200 19", "1 100 16", "1 110 1", "1 10f 2", "1 300 1"}));
    // 19 registers wait twenty pauses, 16 wait seventeen, single registers one.
    const QList<Request> &r = log.requests();
    QVERIFY2(r.at(1).at - r.at(0).at >= 950, qPrintable(QString::number(r.at(1).at - r.at(0).at)));
    QVERIFY2(r.at(2).at - r.at(1).at >= 800, qPrintable(QString::number(r.at(2).at - r.at(1).at)));
    QVERIFY(r.at(3).at - r.at(2).at >= 45);
}

void TestDeviceMainPageLine::nonHexAddressReadsNothing()
{
    // Addresses that are no hexadecimal number, read as 0 before, beside one that is fine.
    QVERIFY(m_fixture.writeXml(QStringLiteral("information.xml"), information(R"(
        <item><address>0x21G</address><maxLen>4</maxLen></item>
        <item><ctl>lblNameTempI</ctl><address>zz</address><visible>1</visible>
            <ename>A</ename><format>%d</format></item>
        <item><ctl>lblNameTempM</ctl><address>-1</address><visible>1</visible>
            <ename>C</ename><format>%d</format></item>
        <item><ctl>lblNameTempT</ctl><address>0x10E</address><visible>1</visible>
            <ename>B</ename><format>%d</format></item>
        <item><ctl>lblNameBatterySOC</ctl><address>G1</address><ename>SOC</ename></item>
        <item><ctl>pvStatus</ctl><address>x</address></item>
    )")));
    QVERIFY(m_fixture.writeXml(QStringLiteral("app.xml"), appPaced(50)));
    setRegisters(1, 0x10E, {31});
    m_line.clearReceivedFrames();
    DeviceMainPage *shown = startWindow();
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    QVERIFY(openPort());
    const QString single =
        SimulatedLine::toHex(SimulatedLine::withCrc(QByteArray::fromHex("0103010e0001")));
    QTRY_VERIFY_WITH_TIMEOUT(m_line.receivedFrames().count(single) >= 3, 15000);
    QVERIFY(m_window->showPage("btnCommunication"));

    for (const QString &frame : withoutProbes(m_line.receivedFrames())) {
        QCOMPARE(frame, single);
    }
    auto *temperature = page.findChild<QLabel *>(QStringLiteral("lblValueTempT"));
    QTRY_COMPARE(temperature->text(), QStringLiteral("31"));
    for (const char *name : {"lblValueTempI", "lblValueTempM"}) {
        auto *label = page.findChild<QLabel *>(QLatin1String(name));
        QVERIFY(label);
        QCOMPARE(label->text(), QString());
        QVERIFY(!label->property("address").isValid());
    }
}

void TestDeviceMainPageLine::hideEndsTheCycle()
{
    QVERIFY(m_fixture.writeXml(QStringLiteral("information.xml"), information(R"(
        <item><address>0x100</address><maxLen>16</maxLen></item>
        <item><address>0x0200</address><maxLen>19</maxLen></item>
        <item><ctl>lblNameTempI</ctl><address>0x10F</address><len>2</len><visible>1</visible>
            <ename>A</ename><format>%d</format></item>
        <item><ctl>lblNameTempM</ctl><address>0x300</address><visible>1</visible>
            <ename>C</ename><format>%d</format></item>
        <item><ctl>lblNameBatterySOC</ctl><address>0x500</address><ename>SOC</ename></item>
        <item><ctl>lblNameLoadRatio</ctl><address>0x400</address><ename>Load</ename></item>
    )")));
    QVERIFY(m_fixture.writeXml(QStringLiteral("app.xml"), appPaced(50)));
    DeviceMainPage *shown = startWindow();
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    RequestLog log(m_bus);
    // Hidden behind another page while the first frame's pause runs: each later phase sends
    // its first request only.
    bool hidden = false;
    const auto hide = [this, &page, &hidden]() {
        if (!hidden) {
            hidden = true;
            QTimer::singleShot(100, &page, [this] { m_window->showPage("btnCommunication"); });
        }
    };
    connect(m_bus, &ModBus::readRegisterValueSignal, &page, hide);
    connect(m_bus, &ModBus::readCurveSampleSignal, &page, hide);
    QVERIFY(openPort());
    QTRY_VERIFY_WITH_TIMEOUT(log.requests().size() >= 3, 10000);
    // Anything more would follow within the page's pause, which the drain waits out idle.
    QVERIFY(m_fixture.drain());

    QStringList order;
    for (const Request &r : log.requests()) {
        order.append(QStringLiteral("%1 %2").arg(r.address, 0, 16).arg(r.count));
    }
    QCOMPARE(order, QStringList({"200 19", "500 1", "10f 2"}));
    QVERIFY(!page.valuesTimer()->isActive());
}

void TestDeviceMainPageLine::closedPortRestsTheReads()
{
    DeviceMainPage *shown = startWindow();
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    // The page on screen with the port never opened has nothing to read either.
    QVERIFY(page.isVisible());
    QVERIFY(!page.valuesTimer()->isActive());
    QVERIFY(!page.logTimer() || !page.logTimer()->isActive());
    QVERIFY(openPort());
    QTRY_VERIFY_WITH_TIMEOUT(!text(page, "lblValueLineV").isEmpty(), 10000);
    QVERIFY(page.valuesTimer()->isActive());

    // Closed with its switch, the port has nothing to read: the cycle rests, and the last
    // values stay.
    const QString last = text(page, "lblValueLineV");
    auto *portSwitch = m_window->home.findChild<QAbstractButton *>(QStringLiteral("btnOpenComm"));
    QVERIFY(portSwitch);
    portSwitch->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_bus->connected, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!page.valuesTimer()->isActive(), 5000);
    QCOMPARE(text(page, "lblValueLineV"), last);

    // Open again, the page reads on: a new value reaches its label.
    QVERIFY(m_line.setRegisterValue(1, 0x0213, 2345));
    QVERIFY(m_fixture.openPort());
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValueLineV"), QStringLiteral("234.5V"), 10000);
}

void TestDeviceMainPageLine::logTick_data()
{
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<QList<QList<int>>>("requests");

    const QList<int> log{0x0240, 4};
    const QList<int> fault{0x0250, 4};
    QTest::newRow("no frame: the text twice, the codes once")
        << QByteArray() << QList<QList<int>>{log, log, fault};
    QTest::newRow("a frame over the codes comes first")
        << QByteArray("<item><address>0x0250</address><maxLen>4</maxLen></item>"
                      "<item><address>0x240</address><maxLen>4</maxLen></item>")
        << QList<QList<int>>{log, log};
    QTest::newRow("a frame over both")
        << QByteArray("<item><address>0x0240</address><maxLen>20</maxLen></item>")
        << QList<QList<int>>{fault};
}

void TestDeviceMainPageLine::logTick()
{
    QFETCH(QByteArray, frames);
    QFETCH(QList<QList<int>>, requests);

    QVERIFY(m_fixture.writeXml(QStringLiteral("information.xml"), information(frames + R"(
        <item><ctl>txtLog</ctl><address>0x0240</address><len>4</len></item>
        <item><ctl>faultStatus</ctl><address>0x0250</address><len>4</len></item>
    )")));
    // The page hidden behind another, so that its own ticks do not run beside the one here.
    DeviceMainPage *shown = startWindow(true);
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    QVERIFY(openPort());
    TreeItem *one = m_window->entry(1);
    QSignalSpy spy(m_bus, &ModBus::readLogValueSignal);
    page.timeToReadLog();

    QList<QList<int>> got;
    for (const QList<QVariant> &args : qAsConst(spy)) {
        QCOMPARE(args.at(0).toInt(), 1);
        got.append({args.at(1).toInt(), args.at(2).toInt()});
    }
    QCOMPARE(got, requests);

    // A device marked silent by the online probe is asked nothing.
    QVERIFY(m_line.command(QStringLiteral("silent 1 on")).startsWith(QLatin1String("ok")));
    QTRY_COMPARE_WITH_TIMEOUT(one->itemType(), 'R', 40000);
    spy.clear();
    page.timeToReadLog();
    QCOMPARE(spy.count(), 0);
}

void TestDeviceMainPageLine::entryDeletedDuringWait()
{
    // The first frame's pause is long; a search deletes the entry meanwhile and another
    // device is selected. The cycle under way must not touch the entry or ask its device
    // anything more.
    QVERIFY(m_fixture.writeXml(QStringLiteral("app.xml"), appPaced(300)));
    DeviceMainPage *shown = startWindow(true);
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    QVERIFY(openPort());
    QPointer<TreeItem> one = m_window->entry(1);
    // The information dialog reads the new device first; the cycle starts after it.
    QTRY_COMPARE_WITH_TIMEOUT(page.statusPanel()->informationDialog()->lastDevice(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_bus->isBusy(), 5000);
    QVERIFY(m_fixture.drain());

    RequestLog log(m_bus);
    bool replacing = false;
    const auto replace = [&](int server) {
        if (server == 1 && !replacing) {
            replacing = true;
            QTimer::singleShot(200, &page, [this]() { m_window->startSearch(2, 2); });
        }
    };
    connect(m_bus, &ModBus::readRegisterValueSignal, &page, replace);
    connect(m_bus, &ModBus::readCurveSampleSignal, &page, replace);
    QVERIFY(m_window->showPage("btnMainPage"));
    QTRY_VERIFY_WITH_TIMEOUT(log.countFor(2) >= 1, 15000);
    QVERIFY(!one);
    QCOMPARE(ProgramWindow::selectedAddress(), 2);
    QCOMPARE(log.requests().first().address, 0x0210);
    QCOMPARE(log.countFor(1), 1);
}

void TestDeviceMainPageLine::pageDeletedDuringWait()
{
    QVERIFY(m_fixture.writeXml(QStringLiteral("app.xml"), appPaced(300)));
    // The page goes with its window, closed while the page waits after its first read.
    QPointer<DeviceMainPage> page = startWindow(true);
    QVERIFY(page);
    QVERIFY(openPort());
    QVERIFY(m_fixture.drain());
    RequestLog log(m_bus);
    const auto close = [this]() { QTimer::singleShot(200, qApp, [this]() { m_window.reset(); }); };
    connect(m_bus, &ModBus::readRegisterValueSignal, page, close);
    connect(m_bus, &ModBus::readCurveSampleSignal, page, close);
    QVERIFY(m_window->showPage("btnMainPage"));
    // The page is deleted inside the cycle's pause, whose event loop runs above this wait: the
    // test sees it gone only once that pause has ended and the cycle went on or returned.
    QTRY_VERIFY_WITH_TIMEOUT(!page, 10000);
    // It asked nothing more.
    QCOMPARE(log.countFor(1), 1);
}

void TestDeviceMainPageLine::negativeWaitsEnd()
{
    // A negative frame count and a negative pause: every wait of the cycle must still end.
    QVERIFY(m_fixture.writeXml(QStringLiteral("information.xml"), information(R"(
        <item><address>0x0210</address><maxLen>-5</maxLen></item>
        <item><ctl>lblNameTempI</ctl><address>0x0220</address><visible>1</visible>
            <ename>A</ename><rate>0.1</rate><format>%.1f</format></item>
    )")));
    QVERIFY(m_line.setRegisterValue(1, 0x0220, 405));
    // The page behind another, so that its own timer does not run.
    DeviceMainPage *shown = startWindow(true);
    QVERIFY(shown);
    DeviceMainPage &page = *shown;
    QVERIFY(openPort());
    QVERIFY(m_fixture.drain());
    RequestLog log(m_bus);

    // The pause the window published, back whatever happens below.
    const QVariant published = qApp->property("frame");
    const auto restore = qScopeGuard([published] { qApp->setProperty("frame", published); });
    qApp->setProperty("frame", 100);
    // Running, but never firing during the test: the cycle below is the only one.
    page.valuesTimer()->start(3600 * 1000);
    page.readValues();
    qApp->setProperty("frame", -100);
    page.readValues();

    QCOMPARE(log.requests().size(), 4);
    QCOMPARE(log.requests().at(1).address, 0x0220);
    QCOMPARE(log.requests().at(3).address, 0x0220);
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValueTempI"), QStringLiteral("40.5"), 5000);
}

KARVEL_TEST_MAIN(TestDeviceMainPageLine)
#include "tst_devicemainpage_line.moc"
