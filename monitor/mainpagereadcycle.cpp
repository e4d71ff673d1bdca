#include "mainpagereadcycle.h"

#include "curvesink.h"
#include "devicedescription.h"
#include "deviceinformation.h"
#include "deviceselection.h"
#include "devicestatuspanel.h"
#include "mainpagereadings.h"
#include "modbus.h"
#include "unitrefusal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <climits>

namespace {

constexpr int DefaultInterval = 1000;
constexpr int FaultRegisterCount = 4;

// The pause after each request. "frame" comes from a settings file; a negative value must
// not turn into a wait that never ends.
int framePause()
{
    return qMax(0, qApp->property("frame").toInt());
}

// The wait after a block read of count registers. Clamped: neither a bad count from the file
// nor a huge pause may give a negative wait, which would never end.
int frameWait(int count, int pause)
{
    const qint64 wait = qint64(count % 20 + 1) * pause;
    return int(qBound<qint64>(0, wait, INT_MAX));
}

void pause(int ms)
{
    if (ms <= 0) {
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

MainPageReadCycle::MainPageReadCycle(QWidget *page, DeviceStatusPanel *panel,
                                     MainPageReadings *readings)
    : QObject(page)
    , m_page(page)
    , m_panel(panel)
    , m_readings(readings)
{
    m_valuesTimer = new QTimer(this);
    m_valuesTimer->setInterval(DefaultInterval);
    connect(m_valuesTimer, &QTimer::timeout, this, &MainPageReadCycle::readValues);
    m_logTimer = new QTimer(this);
    m_logTimer->setInterval(DefaultInterval);
    connect(m_logTimer, &QTimer::timeout, this, &MainPageReadCycle::readLog);
    connect(ModBus::instance(), &ModBus::readRefused, this, &MainPageReadCycle::valueRefused);
}

void MainPageReadCycle::setDescription(const Description &description)
{
    m_description = description;
}

void MainPageReadCycle::start()
{
    if (!m_valuesTimer->isActive()) {
        m_valuesTimer->start();
    }
    if (m_logTimer && !m_logTimer->isActive()) {
        m_logTimer->start();
    }
}

void MainPageReadCycle::stop()
{
    m_valuesTimer->stop();
    if (m_logTimer) {
        m_logTimer->stop();
    }
}

int MainPageReadCycle::readableServer()
{
    const QObject *device = DeviceSelection::current();
    if (!device || DeviceSelection::itemType(device) == QLatin1Char('R')) {
        return 0;
    }
    return DeviceSelection::address(device);
}

bool MainPageReadCycle::frameCovers(int first, int count) const
{
    for (auto it = m_description.frames.cbegin(); it != m_description.frames.cend(); ++it) {
        const int start = DeviceDescription::hexAddress(it.key());
        if (start <= first && first + count <= start + it.value()) {
            return true;
        }
    }
    return false;
}

bool MainPageReadCycle::curveSampleDue(int first, int count) const
{
    const CurveSink *curve = m_readings->curve();
    if (!curve) {
        return false;
    }
    for (int reg = first; reg < first + count; ++reg) {
        if (curve->sampleDue(reg)) {
            return true;
        }
    }
    return false;
}

MainPageReadCycle::AfterWait MainPageReadCycle::waitInCycle(int server, int ms)
{
    QPointer<MainPageReadCycle> self(this);
    pause(ms);
    if (!self) {
        return AfterWait::PageGone;
    }
    // The tree entry may have been deleted or replaced while we waited; what counts is
    // whether the same device is still the selected one.
    if (readableServer() != server) {
        return AfterWait::EndCycle;
    }
    return m_valuesTimer->isActive() ? AfterWait::Continue : AfterWait::EndPhase;
}

void MainPageReadCycle::readValues()
{
    if (m_readingValues) {
        return;
    }
    if (!DeviceSelection::isSet() || !ModBus::instance()->connected) {
        return;
    }
    const QObject *device = DeviceSelection::current();
    if (!device || DeviceSelection::itemType(device) == QLatin1Char('R')) {
        emit selectedSilent();
        return;
    }
    const int server = DeviceSelection::address(device);
    if (server == 0) {
        return;
    }
    const int pauseMs = framePause();
    // Copies: a wait runs other handlers, and none of them may pull the lists from under us.
    const QMap<QString, int> frames = m_description.frames;
    const QList<QLabel *> labels = m_description.valueLabels;

    m_readingValues = true;
    auto finish = [this](AfterWait after) {
        if (after != AfterWait::PageGone) {
            m_readingValues = false;
        }
    };

    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        const int first = DeviceDescription::hexAddress(it.key());
        if (curveSampleDue(first, it.value())) {
            ModBus::instance()->readCurveSample(server, first, it.value());
        } else {
            ModBus::instance()->readRegisterValue(server, first, it.value());
        }
        const AfterWait after = waitInCycle(server, frameWait(it.value(), pauseMs));
        if (after == AfterWait::PageGone || after == AfterWait::EndCycle) {
            return finish(after);
        }
        if (after == AfterWait::EndPhase) {
            break;
        }
    }

    for (const int reg : {m_panel->batteryAddress(), m_panel->loadRatioAddress()}) {
        if (reg < 1 || frameCovers(reg, 1)) {
            continue;
        }
        ModBus::instance()->readRegisterValue(server, reg, 1);
        const AfterWait after = waitInCycle(server, pauseMs);
        if (after == AfterWait::PageGone || after == AfterWait::EndCycle) {
            return finish(after);
        }
        if (after == AfterWait::EndPhase) {
            break;
        }
    }

    for (const QLabel *label : labels) {
        const QVariant addressText = label->property("address");
        if (!addressText.isValid()) {
            continue;
        }
        const int address = DeviceDescription::hexAddress(addressText.toString());
        const int len = label->property("len").toInt();
        if (address == 0 || frameCovers(address, len)) {
            continue;
        }
        ModBus::instance()->readRegisterValue(server, address, len);
        const AfterWait after = waitInCycle(server, pauseMs);
        if (after != AfterWait::Continue) {
            return finish(after);
        }
    }
    finish(AfterWait::Continue);
}

void MainPageReadCycle::valueAnswered(int server, int address, const QVariant &registers)
{
    if (!registers.isValid()) {
        return;
    }
    // A late answer of a device marked silent would put back what was just cleared.
    const int selected = readableServer();
    if (selected == 0 || server != selected) {
        return;
    }
    // A failed exchange says nothing about the device: a unit that refuses a register it
    // does not have still answers. Whether it is heard at all is the online probe's call.
    if (registers.toList().isEmpty()) {
        return;
    }
    m_shownServer = server;

    if (m_page->isVisible() && !m_valuesTimer->isActive()) {
        m_valuesTimer->start();
    }
    for (auto it = m_description.frames.cbegin(); it != m_description.frames.cend(); ++it) {
        if (DeviceDescription::hexAddress(it.key()) == address) {
            splitFrameResult(server, address, registers);
            return;
        }
    }
    m_readings->showItem(server, address, registers);
}

void MainPageReadCycle::valueRefused(int server, int address, int exceptionCode)
{
    const int selected = readableServer();
    if (UnitRefusal::answersLater(exceptionCode) || selected == 0 || server != selected) {
        return;
    }
    // The registers of the read refused: a frame's, a gauge's or one label's of its own.
    int count = 0;
    for (auto it = m_description.frames.cbegin(); it != m_description.frames.cend(); ++it) {
        if (DeviceDescription::hexAddress(it.key()) == address) {
            count = it.value();
            break;
        }
    }
    if (count == 0) {
        for (const QLabel *label : qAsConst(m_description.valueLabels)) {
            const QVariant text = label->property("address");
            if (text.isValid() && DeviceDescription::hexAddress(text.toString()) == address) {
                count = qMax(1, label->property("len").toInt());
                break;
            }
        }
    }
    if (count == 0 &&
        (address == m_panel->batteryAddress() || address == m_panel->loadRatioAddress())) {
        count = 1;
    }
    if (count == 0) {
        return;
    }
    // Blank as after silence, while the unit stays answering: it said no, and what it said
    // before would pass for a reading of now.
    m_readings->blank(address, count);
    m_panel->clearReadingsIn(address, count);
}

void MainPageReadCycle::splitFrameResult(int server, int start, const QVariant &registers)
{
    const QVariantList list = registers.toList();
    const int n = list.size();
    const int battery = m_panel->batteryAddress();
    const int loadRatio = m_panel->loadRatioAddress();

    if (DeviceSelection::isSet() && DeviceSelection::current() &&
        server == DeviceSelection::currentAddress()) {
        m_readings->showFrame(server, start, list);
    }
    for (const int gauge : {battery, loadRatio}) {
        if (gauge >= 1 && start <= gauge && gauge < start + n) {
            m_readings->showGauge(server, gauge, list.at(gauge - start));
        }
    }

    const bool faultInFrame = m_description.fault.within(start, n);
    if (faultInFrame) {
        logAnswered(
            server, m_description.fault.first,
            QVariant(list.mid(m_description.fault.first - start, m_description.fault.count)));
    }
    const bool logInFrame = m_description.log.within(start, n);
    if (logInFrame) {
        logAnswered(server, m_description.log.first,
                    QVariant(list.mid(m_description.log.first - start, m_description.log.count)));
    }
    // Both ranges come with this frame from now on; reading them again would only double
    // the traffic, whether the timer runs now or rests with the port or the page. It may be
    // the one whose handler is waiting right now.
    if (faultInFrame && logInFrame && m_logTimer) {
        m_logTimer->stop();
        m_logTimer->deleteLater();
        m_logTimer = nullptr;
    }
}

void MainPageReadCycle::readLog()
{
    if (m_readingLog) {
        return;
    }
    if (!DeviceSelection::isSet() || !ModBus::instance()->connected) {
        return;
    }
    const int server = readableServer();
    if (server == 0) {
        return;
    }
    QPointer<MainPageReadCycle> self(this);
    m_readingLog = true;

    m_panel->informationDialog()->refresh();
    if (!self) {
        return;
    }

    bool logCovered = false;
    bool faultCovered = false;
    for (auto it = m_description.frames.cbegin(); it != m_description.frames.cend(); ++it) {
        const int start = DeviceDescription::hexAddress(it.key());
        if (m_description.log.within(start, it.value())) {
            logCovered = true;
            break;
        }
        if (m_description.fault.within(start, it.value())) {
            faultCovered = true;
            break;
        }
    }
    const int pauseMs = framePause();
    // Only the address is carried across the waits: the entry itself may be gone after them.
    auto stillSelected = [server]() { return readableServer() == server; };

    if (m_description.log.isNamed() && !logCovered) {
        pause(pauseMs);
        if (!self) {
            return;
        }
        if (stillSelected()) {
            ModBus::instance()->readLogValue(server, m_description.log.first,
                                             m_description.log.count);
            ModBus::instance()->readLogValue(server, m_description.log.first,
                                             m_description.log.count);
        }
    }
    if (m_description.fault.isNamed() && !faultCovered && stillSelected()) {
        pause(pauseMs);
        if (!self) {
            return;
        }
        if (stillSelected()) {
            ModBus::instance()->readLogValue(server, m_description.fault.first,
                                             m_description.fault.count);
        }
    }
    m_readingLog = false;
}

void MainPageReadCycle::logAnswered(int server, int address, const QVariant &registers)
{
    if (!DeviceSelection::isSet() || !registers.isValid() || !DeviceSelection::current()) {
        return;
    }
    const QVariantList list = registers.toList();

    if (m_description.log.isNamed() && address == m_description.log.first) {
        m_readings->takeLogText(server, list);
        return;
    }

    if (!m_description.fault.isNamed() || address != m_description.fault.first ||
        server != readableServer() || list.size() != FaultRegisterCount) {
        return;
    }
    m_shownServer = server;
    m_readings->takeFaultCodes(list);
}
