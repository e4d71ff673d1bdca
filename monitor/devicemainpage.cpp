#include "devicemainpage.h"

#include "curvesink.h"
#include "devicedescription.h"
#include "deviceinformation.h"
#include "deviceselection.h"
#include "devicestatuspanel.h"
#include "logreader.h"
#include "modbus.h"
#include "registerdecoder.h"
#include "screen.h"
#include "ui_devicemainpage.h"

#include <QLayout>

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

#include <climits>

namespace {

constexpr int DefaultInterval = 1000;
constexpr int MachineStateRegister = 0x210;
constexpr int FaultRegisterCount = 4;
// The levels of reportFault, as the main window sorts them.
constexpr int AlarmLevel = 0;
constexpr int FaultLevel = 1;

const QLatin1String TotalPrefix("lblValueTotal");
const QLatin1String MachineStateLabel("lblValueMachineState");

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

// The selected device's server while it may be read: 0 when none is selected, the entry is
// marked silent or it carries no usable address.
int readableServer()
{
    const QObject *device = DeviceSelection::current();
    if (!device || DeviceSelection::itemType(device) == QLatin1Char('R')) {
        return 0;
    }
    return DeviceSelection::address(device);
}

} // namespace

DeviceMainPage::DeviceMainPage(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DeviceMainPage)
{
    m_logReader = new LogReader(this);
    ui->setupUi(this);
    m_panel = ui->widgetDevices;

    m_valuesTimer = new QTimer(this);
    m_valuesTimer->setInterval(DefaultInterval);
    connect(m_valuesTimer, &QTimer::timeout, this, &DeviceMainPage::readValues);
    m_logTimer = new QTimer(this);
    m_logTimer->setInterval(DefaultInterval);
    connect(m_logTimer, &QTimer::timeout, this, &DeviceMainPage::timeToReadLog);

    loadFaultTable();
    readParameterFromXml();

    ModBus *bus = ModBus::instance();
    connect(bus, &ModBus::readRegisterValueResult, this, &DeviceMainPage::readDeviceValue);
    connect(bus, &ModBus::readLogValueResult, this, &DeviceMainPage::readLogValueResult);
    // Closing sets `connected` only after it told its listeners.
    connect(bus, &ModBus::disconnectDeviceSignal, this, &DeviceMainPage::portStateChanged,
            Qt::QueuedConnection);
    connect(bus, &ModBus::deviceConnChanged, this, &DeviceMainPage::portStateChanged);
    connect(bus, &ModBus::reconnectDeviceFinishedSignal, this, &DeviceMainPage::portStateChanged);

    m_selection = new DeviceSelection(this);
    connect(m_selection, &DeviceSelection::changed, this, &DeviceMainPage::checkShownDevice);
    m_watchTimer = new QTimer(this);
    m_watchTimer->setInterval(DefaultInterval);
    connect(m_watchTimer, &QTimer::timeout, this, &DeviceMainPage::checkShownDevice);
    m_watchTimer->start();
}

DeviceMainPage::~DeviceMainPage()
{
    delete ui;
}

DeviceStatusPanel *DeviceMainPage::statusPanel() const
{
    return m_panel;
}

void DeviceMainPage::loadFaultTable()
{
    m_faults.clear();
    const QVariantList rows = m_logReader->readFaults();
    for (const QVariant &row : rows) {
        m_faults.append(row.toMap());
    }
}

void DeviceMainPage::readParameterFromXml()
{
    m_valueLabels.clear();
    m_cells.clear();
    m_cellAt.clear();
    m_frames.clear();
    m_logRange = Range();
    m_faultRange = Range();
    // The form's sample numbers (377.1V, 79.98Hz, 2000 kWh) must never pass for readings,
    // whether or not the description binds their labels.
    const QList<QLabel *> valueLabels =
        ui->widget->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^lblValue")));
    for (QLabel *label : valueLabels) {
        label->clear();
    }

    QList<DeviceDescription::Item> items;
    if (DeviceDescription::readInformation(&items) != DeviceDescription::Status::Ok) {
        return;
    }
    const QString key = DeviceDescription::nameKey();
    const QList<QLabel *> dialogLabels = m_panel->informationDialog()->nameLabels();
    const QList<QLabel *> panelLabels = m_panel->nameLabels();
    m_frames = DeviceDescription::readFrames(items);

    for (const DeviceDescription::Item &item : qAsConst(items)) {
        const QString ctl = item.value(QStringLiteral("ctl"));
        if (ctl.isEmpty()) {
            continue;
        }
        const int address = DeviceDescription::hexAddress(item.value(QStringLiteral("address")));
        if (ctl == QLatin1String("txtLog") || ctl == QLatin1String("faultStatus")) {
            if (item.isSet(QStringLiteral("address")) && item.isSet(QStringLiteral("len"))) {
                Range &range = ctl == QLatin1String("txtLog") ? m_logRange : m_faultRange;
                range.first = address;
                range.count = item.value(QStringLiteral("len")).toInt(nullptr, 10);
            }
            continue;
        }
        if (ctl == QLatin1String("pvStatus")) {
            m_panel->setPvStatusAddress(address);
            continue;
        }
        if (ctl == QLatin1String("batteryStatus")) {
            m_panel->setBatteryStatusAddress(address);
            continue;
        }
        if (ctl == QLatin1String("loadStatus")) {
            m_panel->setLoadStatusAddress(address);
            continue;
        }
        if (ctl == QLatin1String("lineStatus") || ctl == QLatin1String("pbBattery") ||
            ctl == QLatin1String("pbLoadRatio")) {
            continue;
        }

        QLabel *nameLabel = ui->widget->findChild<QLabel *>(ctl);
        if (!nameLabel || dialogLabels.contains(nameLabel)) {
            continue;
        }
        nameLabel->clear();
        QString suffix = nameLabel->objectName();
        suffix.remove(QStringLiteral("lblName"));
        QLabel *valueLabel = ui->widget->findChild<QLabel *>(QStringLiteral("lblValue") + suffix);
        if (!valueLabel || m_valueLabels.contains(valueLabel)) {
            continue;
        }
        m_valueLabels.append(valueLabel);
        // The form's sample number must not pass for a reading before the device answers.
        valueLabel->clear();
        if (!item.isVisible()) {
            continue;
        }
        // The power-flow panel writes its names with a colon; they keep it here, so a
        // language switch (which relabels them in the panel's manner) changes nothing else.
        const QString ending =
            panelLabels.contains(nameLabel) ? DeviceDescription::colonFor(key) : QString();
        for (const char *tag : {"cname", "ename"}) {
            if (!item.has(QLatin1String(tag))) {
                continue;
            }
            const QString name = item.raw(QLatin1String(tag));
            nameLabel->setProperty(tag, name);
            if (key == QLatin1String(tag)) {
                nameLabel->setText(name + ending);
            }
        }
        DeviceDescription::setRegisterProperties(valueLabel, item);
    }
    indexValueLabels();

    DeviceDescription::AppSettings settings;
    const DeviceDescription::Status appStatus = DeviceDescription::readApp(&settings);
    if (appStatus != DeviceDescription::Status::Ok &&
        appStatus != DeviceDescription::Status::Empty) {
        return;
    }
    if (settings.deviceAddress.isEmpty()) {
        return;
    }
    qApp->setProperty("deviceAddress", settings.deviceAddress);
    if (settings.infoInterval > 0) {
        m_valuesTimer->setInterval(settings.infoInterval);
    }
    if (settings.logInterval > 0 && m_logTimer) {
        m_logTimer->setInterval(settings.logInterval);
    }
    // Every page paces itself by "frame"; a negative pause is no pause.
    qApp->setProperty("frame", qMax(0, settings.frameInterval));
}

bool DeviceMainPage::frameCovers(int first, int count) const
{
    for (auto it = m_frames.cbegin(); it != m_frames.cend(); ++it) {
        const int start = DeviceDescription::hexAddress(it.key());
        if (start <= first && first + count <= start + it.value()) {
            return true;
        }
    }
    return false;
}

DeviceMainPage::AfterWait DeviceMainPage::waitInCycle(int server, int ms)
{
    QPointer<DeviceMainPage> self(this);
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

void DeviceMainPage::readValues()
{
    if (m_readingValues) {
        return;
    }
    if (!DeviceSelection::isSet() || !ModBus::instance()->connected) {
        return;
    }
    const QObject *device = DeviceSelection::current();
    if (!device || DeviceSelection::itemType(device) == QLatin1Char('R')) {
        clearValueLabels();
        checkShownDevice();
        return;
    }
    const int server = DeviceSelection::address(device);
    if (server == 0) {
        return;
    }
    const int pauseMs = framePause();
    // Copies: a wait runs other handlers, and none of them may pull the lists from under us.
    const QMap<QString, int> frames = m_frames;
    const QList<QLabel *> labels = m_valueLabels;

    m_readingValues = true;
    auto finish = [this](AfterWait after) {
        if (after != AfterWait::PageGone) {
            m_readingValues = false;
        }
    };

    for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
        ModBus::instance()->readRegisterValue(server, DeviceDescription::hexAddress(it.key()),
                                              it.value());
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

void DeviceMainPage::readDeviceValue(int server, int address, QVariant registers)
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

    if (isVisible() && !m_valuesTimer->isActive()) {
        m_valuesTimer->start();
    }
    for (auto it = m_frames.cbegin(); it != m_frames.cend(); ++it) {
        if (DeviceDescription::hexAddress(it.key()) == address) {
            splitFrameResult(server, address, registers);
            return;
        }
    }
    showItemValue(server, address, registers);
}

void DeviceMainPage::indexValueLabels()
{
    m_cells.clear();
    m_cellAt.clear();
    for (QLabel *label : qAsConst(m_valueLabels)) {
        const QVariant addressText = label->property("address");
        if (!addressText.isValid()) {
            continue;
        }
        ValueCell cell;
        cell.label = label;
        cell.address = DeviceDescription::hexAddress(addressText.toString());
        cell.len = label->property("len").toInt();
        cell.decoder = RegisterDecoder::fromLabel(label);
        cell.hasOptions = label->property("sel").isValid();
        cell.isTotal = label->objectName().startsWith(TotalPrefix);
        cell.isMachineState = label->objectName() == MachineStateLabel;
        if (!m_cellAt.contains(cell.address)) {
            m_cellAt.insert(cell.address, m_cells.size());
        }
        m_cells.append(cell);
    }
}

void DeviceMainPage::splitFrameResult(int server, int start, const QVariant &registers)
{
    const QVariantList list = registers.toList();
    const int n = list.size();
    const int battery = m_panel->batteryAddress();
    const int loadRatio = m_panel->loadRatioAddress();

    const bool showsLabels = DeviceSelection::isSet() && DeviceSelection::current() &&
                             server == DeviceSelection::currentAddress();
    const QString language = qApp->property("language").toString();
    for (int i = 0; showsLabels && i < m_cells.size(); ++i) {
        ValueCell &cell = m_cells[i];
        const int address = cell.address;
        if (address == 0 || cell.len < 1 || address < start || address + cell.len > start + n) {
            continue;
        }
        // A register bound to a gauge is the gauge's, shown below; a second label on one
        // register stays as empty as a single read would leave it.
        if ((battery >= 1 && address == battery) || (loadRatio >= 1 && address == loadRatio) ||
            m_cellAt.value(address) != i) {
            continue;
        }
        showCellValue(server, cell, list.at(address - start).toInt(), language);
    }

    if (battery >= 1 && start <= battery && battery < start + n) {
        m_panel->setProgressValue(server, battery,
                                  QVariant(QVariantList{list.at(battery - start)}));
        feedCurve(server, battery, list.at(battery - start));
    }
    if (loadRatio >= 1 && start <= loadRatio && loadRatio < start + n) {
        m_panel->setProgressValue(server, loadRatio,
                                  QVariant(QVariantList{list.at(loadRatio - start)}));
        feedCurve(server, loadRatio, list.at(loadRatio - start));
    }

    const bool faultInFrame = m_faultRange.within(start, n);
    if (faultInFrame) {
        readLogValueResult(server, m_faultRange.first,
                           QVariant(list.mid(m_faultRange.first - start, m_faultRange.count)));
    }
    const bool logInFrame = m_logRange.within(start, n);
    if (logInFrame) {
        readLogValueResult(server, m_logRange.first,
                           QVariant(list.mid(m_logRange.first - start, m_logRange.count)));
    }
    // Both ranges come with this frame from now on; reading them again would only double
    // the traffic. The timer may be the one whose handler is waiting right now.
    if (faultInFrame && logInFrame && m_logTimer && m_logTimer->isActive()) {
        m_logTimer->stop();
        m_logTimer->deleteLater();
        m_logTimer = nullptr;
    }
}

void DeviceMainPage::showItemValue(int server, int address, const QVariant &registers)
{
    if (!registers.isValid() || !DeviceSelection::isSet() || !DeviceSelection::current()) {
        return;
    }
    QVariant value = registers;
    if (registers.canConvert<QVariantList>()) {
        const QVariantList list = registers.toList();
        if (list.isEmpty()) {
            return;
        }
        value = list.first();
    }

    const int battery = m_panel->batteryAddress();
    const int loadRatio = m_panel->loadRatioAddress();
    if ((battery >= 1 && address == battery) || (loadRatio >= 1 && address == loadRatio)) {
        m_panel->setProgressValue(server, address, value);
        if (server == DeviceSelection::currentAddress()) {
            feedCurve(server, address, value);
        }
        return;
    }
    if (server != DeviceSelection::currentAddress()) {
        return;
    }
    const auto at = m_cellAt.constFind(address);
    if (at == m_cellAt.cend()) {
        return;
    }
    showCellValue(server, m_cells[*at], value.toInt(), qApp->property("language").toString());
}

void DeviceMainPage::showCellValue(int server, ValueCell &cell, int raw, const QString &language)
{
    const RegisterDecoder &decoder = cell.decoder;
    const int value = decoder.signedValue(raw);
    const float v = decoder.scaled(raw);
    feedCurve(server, cell.address, QVariant(double(v)));

    QLabel *label = cell.label;
    // The label may have been cleared since (another device, silence): then it is written
    // again even for the same reading.
    const bool unchanged =
        cell.shown && raw == cell.raw && language == cell.language && label->text() == cell.text;
    if (!unchanged) {
        QString text = decoder.numberText(v);
        if (cell.hasOptions) {
            // Kept to name the option again in another language.
            label->setProperty("shownValue", double(v));
            text = decoder.optionText(text, language);
        }
        QString shown;
        if (!decoder.format().isEmpty()) {
            if (cell.isTotal) {
                shown = QStringLiteral("<span style=\"font-size:20pt;font-weight:600; "
                                       "color:#e18116;\">%1&nbsp;</span><span "
                                       "style=\"font-size:10pt; color:#999999;\">%2</span>")
                            .arg(text.toHtmlEscaped(), decoder.unit().toHtmlEscaped());
            } else {
                shown = decoder.withUnit(text);
            }
        }
        if (shown.isEmpty()) {
            label->clear();
        } else if (label->text() != shown) {
            label->setText(shown);
        }
        cell.shown = true;
        cell.raw = raw;
        cell.language = language;
        cell.text = label->text();
    }
    if (cell.hasOptions && cell.isMachineState) {
        m_panel->setLineMode(int(v) == 4 ? 1 : 0);
    }

    const int address = cell.address;
    if (address == MachineStateRegister) {
        if (DeviceInformation *dialog = m_panel->informationDialog()) {
            dialog->setMachineState(value);
        }
    }
    if (address == m_panel->pvStatusAddress()) {
        m_panel->setPvStatus(value > 0 ? 1 : 0);
    } else if (address == m_panel->batteryStatusAddress()) {
        m_panel->setBatteryStatus(v < 0 ? -1 : (v > 0 ? 1 : 0));
    } else if (address == m_panel->loadStatusAddress()) {
        m_panel->setLoadStatus(value > 0 ? 1 : 0);
    }
}

void DeviceMainPage::timeToReadLog()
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
    QPointer<DeviceMainPage> self(this);
    m_readingLog = true;

    m_panel->informationDialog()->refresh();
    if (!self) {
        return;
    }

    bool logCovered = false;
    bool faultCovered = false;
    for (auto it = m_frames.cbegin(); it != m_frames.cend(); ++it) {
        const int start = DeviceDescription::hexAddress(it.key());
        if (m_logRange.within(start, it.value())) {
            logCovered = true;
            break;
        }
        if (m_faultRange.within(start, it.value())) {
            faultCovered = true;
            break;
        }
    }
    const int pauseMs = framePause();
    // Only the address is carried across the waits: the entry itself may be gone after them.
    auto stillSelected = [server]() { return readableServer() == server; };

    if (m_logRange.isNamed() && !logCovered) {
        pause(pauseMs);
        if (!self) {
            return;
        }
        if (stillSelected()) {
            ModBus::instance()->readLogValue(server, m_logRange.first, m_logRange.count);
            ModBus::instance()->readLogValue(server, m_logRange.first, m_logRange.count);
        }
    }
    if (m_faultRange.isNamed() && !faultCovered && stillSelected()) {
        pause(pauseMs);
        if (!self) {
            return;
        }
        if (stillSelected()) {
            ModBus::instance()->readLogValue(server, m_faultRange.first, m_faultRange.count);
        }
    }
    m_readingLog = false;
}

void DeviceMainPage::readLogValueResult(int server, int address, QVariant registers)
{
    if (!DeviceSelection::isSet() || !registers.isValid() || !DeviceSelection::current()) {
        return;
    }
    const QVariantList list = registers.toList();

    if (m_logRange.isNamed() && address == m_logRange.first) {
        // Zero and control bytes are padding, never text: a NUL must not reach table Log.
        const QString text = RegisterDecoder::pairText(list);
        if (!text.isEmpty() && text != m_lastLogText) {
            m_lastLogText = text;
            m_logReader->insertLog(server, QDateTime::currentDateTime(), text);
        }
        return;
    }

    if (!m_faultRange.isNamed() || address != m_faultRange.first || server != readableServer() ||
        list.size() != FaultRegisterCount) {
        return;
    }
    m_shownServer = server;
    m_faultCodes = list;
    reportFaultCodes();
}

void DeviceMainPage::reportFaultCodes()
{
    const QVariantList list = m_faultCodes;
    emit reportFault(AlarmLevel, QString());
    emit reportFault(AlarmLevel, QString());
    emit reportFault(FaultLevel, QString());
    emit reportFault(FaultLevel, QString());
    const bool english = qApp->property("language").toString() == QLatin1String("en");
    for (const QVariant &reg : list) {
        const int code = reg.toInt();
        if (code == 0) {
            continue;
        }
        const QString number = QStringLiteral("%1").arg(code, 2, 10, QLatin1Char('0'));
        // Without its text (no row, or table fault unreadable) the code is still told.
        bool known = false;
        for (const QVariantMap &fault : qAsConst(m_faults)) {
            if (fault.value(QStringLiteral("code")).toInt() != code) {
                continue;
            }
            const QString description =
                fault.value(english ? QStringLiteral("desc_en") : QStringLiteral("desc"))
                    .toString();
            // A fault that switches the output off belongs under "Fault:"; everything else
            // the unit reports is a warning, under "Alarm:".
            const bool stopsOutput =
                fault.value(QStringLiteral("affect")).toString() == QLatin1String("Y");
            const int level = stopsOutput ? FaultLevel : AlarmLevel;
            emit reportFault(level, QStringLiteral("%1:%2").arg(number, description));
            known = true;
            break;
        }
        if (!known) {
            // Whether it stops the output is not known: it goes where it is seen first.
            emit reportFault(FaultLevel, QStringLiteral("%1:%2").arg(number, tr("unknown fault")));
        }
    }
}

void DeviceMainPage::checkShownDevice()
{
    if (m_shownServer != 0 && readableServer() != m_shownServer) {
        forgetShownDevice();
    }
}

void DeviceMainPage::forgetShownDevice()
{
    m_shownServer = 0;
    m_faultCodes.clear();
    clearValueLabels();
    m_panel->clearReadings();
    emit faultsCleared();
}

void DeviceMainPage::portStateChanged()
{
    // The last values stay readable, but nothing flows on a line that is not there, and
    // there is nothing to read: the read timers rest until the port opens again.
    if (!ModBus::instance()->connected) {
        m_panel->stopFlows();
        m_valuesTimer->stop();
        if (m_logTimer) {
            m_logTimer->stop();
        }
        return;
    }
    if (isVisible()) {
        if (!m_valuesTimer->isActive()) {
            m_valuesTimer->start();
        }
        if (m_logTimer && !m_logTimer->isActive()) {
            m_logTimer->start();
        }
    }
}

void DeviceMainPage::clearValueLabels()
{
    for (QLabel *label : qAsConst(m_valueLabels)) {
        label->clear();
    }
}

QWidget *DeviceMainPage::curveHolder() const
{
    return ui->widgetCurve->parentWidget();
}

void DeviceMainPage::setCurvePanel(CurveSink *panel)
{
    QWidget *placeholder = ui->widgetCurve;
    panel->setObjectName(placeholder->objectName());
    panel->setMinimumSize(placeholder->minimumSize());
    panel->setMaximumSize(placeholder->maximumSize());
    if (QLayout *layout = placeholder->parentWidget()->layout()) {
        delete layout->replaceWidget(placeholder, panel);
    } else {
        panel->setParent(placeholder->parentWidget());
    }
    ui->widgetCurve = panel;
    delete placeholder;
    m_curve = panel;
    connect(this, &DeviceMainPage::selectOneDevice, panel, &CurveSink::readDeviceCurveFromDb);
}

void DeviceMainPage::feedCurve(int server, int address, const QVariant &value)
{
    if (m_curve && m_curve->isTracked(address)) {
        m_curve->appendValue(server, address, value);
    }
}

void DeviceMainPage::translate()
{
    // The ticker's texts and the option values shown follow the language at once, not at the
    // next read of their registers.
    if (m_shownServer != 0 && !m_faultCodes.isEmpty()) {
        reportFaultCodes();
    }
    const QString language = qApp->property("language").toString();
    for (QLabel *label : qAsConst(m_valueLabels)) {
        const QVariant shown = label->property("shownValue");
        if (label->text().isEmpty() || !shown.isValid() || !label->property("sel").isValid()) {
            continue;
        }
        const RegisterDecoder decoder = RegisterDecoder::fromLabel(label);
        if (!decoder.format().isEmpty()) {
            const float v = float(shown.toDouble());
            label->setText(decoder.withUnit(decoder.optionText(decoder.numberText(v), language)));
        }
    }
    m_panel->translate();
    if (m_curve) {
        m_curve->translate();
    }
    const QString key = DeviceDescription::nameKey();
    const QByteArray property = key.toLatin1();
    const QList<QLabel *> labels = ui->widgetInfo->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        const QVariant name = label->property(property.constData());
        if (name.isValid()) {
            label->setText(name.toString());
        }
    }
}

void DeviceMainPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (Screen::isSmall(this)) {
        ui->widgetInfo->setMaximumWidth(430);
        ui->widgetCurve->setMaximumHeight(250);
    }
}

void DeviceMainPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_valuesTimer->isActive()) {
        m_valuesTimer->start();
    }
    if (m_logTimer && !m_logTimer->isActive()) {
        m_logTimer->start();
    }
}

void DeviceMainPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_valuesTimer->isActive()) {
        m_valuesTimer->stop();
    }
    if (m_logTimer && m_logTimer->isActive()) {
        m_logTimer->stop();
    }
}
