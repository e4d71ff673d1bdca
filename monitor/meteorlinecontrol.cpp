#include "meteorlinecontrol.h"

#include "devicedescription.h"
#include "deviceselection.h"
#include "modbus.h"
#include "msgbox.h"
#include "ui_meteorlinecontrol.h"

#include <QCoreApplication>
#include <QTimer>

MeteorLineControl::MeteorLineControl(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::MeteorLineControl)
{
    ui->setupUi(this);
    connect(ui->btnSwitch, &QToolButton::clicked, this, &MeteorLineControl::onBtnSwitchClicked);
    connect(ui->btnReset, &QToolButton::clicked, this, &MeteorLineControl::onBtnResetClicked);
    forgetMachineState();
    readParameterFromXml();

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(1000);
    connect(m_refreshTimer, &QTimer::timeout, this, &MeteorLineControl::timeoutRefresh);
    m_refreshTimer->start();

    m_resetEnableTimer = new QTimer(this);
    m_resetEnableTimer->setInterval(1000);
    m_resetEnableTimer->setSingleShot(true);
    connect(m_resetEnableTimer, &QTimer::timeout, this, &MeteorLineControl::timeoutEnable);

    m_selection = new DeviceSelection(this);
    connect(m_selection, &DeviceSelection::changed, this, &MeteorLineControl::selectionChanged);

    connect(ModBus::instance(), &ModBus::writeControlDeviceValueResult, this,
            &MeteorLineControl::writeControlDeviceValueResult);
}

MeteorLineControl::~MeteorLineControl()
{
    delete ui;
}

void MeteorLineControl::readParameterFromXml()
{
    QList<DeviceDescription::Item> items;
    if (DeviceDescription::readInformation(&items) != DeviceDescription::Status::Ok) {
        return;
    }
    for (const DeviceDescription::Item &item : qAsConst(items)) {
        if (ui->btnSwitch->property("address").isValid() &&
            ui->btnReset->property("address").isValid()) {
            break;
        }
        const QString ctl = item.value(QStringLiteral("ctl"));
        QWidget *target = nullptr;
        if (ctl == ui->btnSwitch->objectName()) {
            target = ui->btnSwitch;
        } else if (ctl == ui->btnReset->objectName()) {
            target = ui->btnReset;
        } else {
            continue;
        }
        if (item.isSet(QStringLiteral("address"))) {
            target->setProperty("address", item.value(QStringLiteral("address")));
        }
        if (item.has(QStringLiteral("len"))) {
            target->setProperty("len", item.raw(QStringLiteral("len")));
        }
    }
}

void MeteorLineControl::setSwitchPicture(bool on)
{
    const QString sheet =
        QStringLiteral(
            "QAbstractButton{border-image:url(:/mainpage/pic/mainpage/switch_%1_%2.png);}")
            .arg(on ? QStringLiteral("on") : QStringLiteral("off"), m_language);
    // The refresh tick asks for the picture every second; setting even the same sheet again
    // has the button's style worked out anew each time, with the port closed too.
    if (ui->btnSwitch->styleSheet() != sheet) {
        ui->btnSwitch->setStyleSheet(sheet);
    }
}

void MeteorLineControl::showSwitchProperty()
{
    setSwitchPicture(ui->btnSwitch->property("switch").toInt() == 1);
}

void MeteorLineControl::forgetMachineState()
{
    m_machineState = -1;
    m_stateDevice = 0;
    m_switchPending = 0;
    ui->btnSwitch->setProperty("switch", 0);
    ui->btnSwitch->setEnabled(false);
    // Until a language is known the form's neutral picture stays.
    if (!m_language.isEmpty()) {
        showSwitchProperty();
    }
}

void MeteorLineControl::selectionChanged()
{
    if (m_stateDevice != 0 && DeviceSelection::currentAddress() != m_stateDevice) {
        forgetMachineState();
    }
}

void MeteorLineControl::setMachineState(int state)
{
    const int device = DeviceSelection::currentAddress();
    // A state that cannot be tied to the selected device would arm the switch for the wrong
    // one.
    if (device == 0) {
        return;
    }
    if (device == m_stateDevice && state == m_machineState) {
        return;
    }
    const bool on = isRunning(state);
    ui->btnSwitch->setProperty("switch", on ? 1 : 0);
    m_switchPending = 0;
    setSwitchPicture(on);
    m_machineState = state;
    m_stateDevice = device;
    ui->btnSwitch->setEnabled(true);
}

void MeteorLineControl::onBtnSwitchClicked()
{
    if (!DeviceSelection::isSet()) {
        return;
    }
    const int server = DeviceSelection::currentAddress();
    if (server == 0 || server != m_stateDevice || m_switchPending != 0) {
        selectionChanged();
        return;
    }
    const int askedState = m_machineState;
    const bool running = isRunning(m_machineState);
    MsgBox::instance();
    const int answer = MsgBox::question(
        QString(),
        tr("Are you sure to %1 the device?").arg(running ? tr("shutdown") : tr("start")));
    if (answer != 1) {
        return;
    }
    // The question ran an event loop of its own: the selection, the state or a second click
    // may have moved on since it was asked.
    if (DeviceSelection::currentAddress() != server || m_stateDevice != server ||
        m_machineState != askedState || m_switchPending != 0) {
        return;
    }
    ui->btnSwitch->setEnabled(false);
    m_switchPending = 1;
    ModBus::instance()->writeControlDeviceValue(server, SwitchRegister, running ? 0 : 1);
}

void MeteorLineControl::onBtnResetClicked()
{
    if (!DeviceSelection::isSet()) {
        return;
    }
    const int server = DeviceSelection::currentAddress();
    if (server == 0) {
        return;
    }
    MsgBox::instance();
    if (MsgBox::question(QString(), tr("Are you sure to reset the device?")) != 1) {
        return;
    }
    // Read the entry again: the tree may have been rebuilt while the question was open.
    QObject *device = DeviceSelection::current();
    if (!device || DeviceSelection::address(device) != server || !ui->btnReset->isEnabled()) {
        return;
    }
    m_resetState = 1;
    ui->btnReset->setEnabled(false);
    DeviceSelection::setItemType(device, 'R');
    ModBus::instance()->writeControlDeviceValue(server, ResetRegister, 1);
}

void MeteorLineControl::writeControlDeviceValueResult(int server, int address, QVariant result)
{
    Q_UNUSED(server)
    if (DeviceDescription::hexAddress(ui->btnReset->property("address").toString()) != address) {
        return;
    }
    m_resetState = result.toInt() == 0 ? 100 : -1;
}

void MeteorLineControl::timeoutRefresh()
{
    const QString language = qApp->property("language").toString();
    if (language != m_language) {
        m_language = language;
        if (m_switchPending == 0) {
            showSwitchProperty();
        }
    }
    const QObject *device = DeviceSelection::current();
    if (device && m_switchPending == 0) {
        showSwitchProperty();
    }
    selectionChanged();

    switch (m_resetState) {
    case 1:
        if (device && DeviceSelection::itemType(device) == QLatin1Char('G')) {
            m_resetState = 100;
        }
        break;
    case 100:
    case -1:
        m_resetState = 0;
        m_resetEnableTimer->start();
        break;
    default:
        break;
    }
}

void MeteorLineControl::timeoutEnable()
{
    ui->btnReset->setEnabled(true);
}

void MeteorLineControl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const QVariant language = qApp->property("language");
    if (!language.isValid()) {
        return;
    }
    m_language = language.toString();
    if (m_switchPending == 0) {
        showSwitchProperty();
    }
    ui->btnReset->setText(tr("Reset"));
}
