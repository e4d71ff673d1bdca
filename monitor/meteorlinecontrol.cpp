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

    // Ticks while the control is shown, and hidden only while a reset's outcome waits for
    // its tick: the dialog is closed nearly all the time, and the window thread was woken
    // every second for a picture nobody saw.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(1000);
    connect(m_refreshTimer, &QTimer::timeout, this, &MeteorLineControl::timeoutRefresh);

    m_resetEnableTimer = new QTimer(this);
    m_resetEnableTimer->setInterval(1000);
    m_resetEnableTimer->setSingleShot(true);
    connect(m_resetEnableTimer, &QTimer::timeout, this, &MeteorLineControl::timeoutEnable);

    m_selection = new DeviceSelection(this);
    connect(m_selection, &DeviceSelection::changed, this, &MeteorLineControl::selectionChanged);

    connect(ModBus::instance(), &ModBus::writeControlDeviceValueResult, this,
            &MeteorLineControl::writeControlDeviceValueResult);
    connect(ModBus::instance(), &ModBus::reconnectDeviceFinishedSignal, this,
            &MeteorLineControl::portReopened);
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
    const Command command = running ? Command::Shutdown : Command::Start;
    if (!portOpenFor(command)) {
        return;
    }
    MsgBox::instance();
    const int answer =
        MsgBox::question(QString(), running ? tr("Are you sure to shutdown the device?")
                                            : tr("Are you sure to start the device?"));
    if (answer != 1) {
        return;
    }
    // The question ran an event loop of its own: the selection, the state or a second click
    // may have moved on since it was asked, and the port may have been switched off.
    if (DeviceSelection::currentAddress() != server || m_stateDevice != server ||
        m_machineState != askedState || m_switchPending != 0 || !portOpenFor(command)) {
        return;
    }
    ui->btnSwitch->setEnabled(false);
    m_switchPending = 1;
    m_switchTaken = false;
    m_switchCommand = command;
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
    if (!portOpenFor(Command::Reset)) {
        return;
    }
    MsgBox::instance();
    if (MsgBox::question(QString(), tr("Are you sure to reset the device?")) != 1) {
        return;
    }
    // Read the entry again: the tree may have been rebuilt while the question was open.
    QObject *device = DeviceSelection::current();
    if (!device || DeviceSelection::address(device) != server || !ui->btnReset->isEnabled() ||
        !portOpenFor(Command::Reset)) {
        return;
    }
    // The unit is marked silent only once it took the reset: a refused one goes on answering.
    m_resetState = 1;
    m_resetServer = server;
    ui->btnReset->setEnabled(false);
    ModBus::instance()->writeControlDeviceValue(server, ResetRegister, 1);
}

bool MeteorLineControl::portOpenFor(Command command)
{
    if (ModBus::instance()->connected) {
        return true;
    }
    MsgBox::error(title(command), failure(command, NotSentPortClosed));
    return false;
}

void MeteorLineControl::portReopened(bool opened)
{
    if (!opened) {
        return;
    }
    // The closing ended every exchange of the port before: no answer to a command sent then
    // can come any more, and its button would stay off for good.
    if (m_resetState == 1) {
        m_resetState = 0;
        m_resetServer = 0;
        ui->btnReset->setEnabled(true);
    }
    if (m_switchPending != 0 && !m_switchTaken) {
        m_switchPending = 0;
        showSwitchProperty();
        ui->btnSwitch->setEnabled(m_stateDevice != 0);
    }
}

QString MeteorLineControl::title(Command command)
{
    switch (command) {
    case Command::Start:
        return tr("start");
    case Command::Shutdown:
        return tr("shutdown");
    case Command::Reset:
        break;
    }
    return tr("Reset");
}

// Two whole sentences, what did not happen and why, each translated as one: a command's name
// set into a sentence of another language reads as neither.
QString MeteorLineControl::failure(Command command, int code)
{
    QString outcome;
    switch (command) {
    case Command::Start:
        outcome = tr("The unit did not start.");
        break;
    case Command::Shutdown:
        outcome = tr("The unit did not shutdown.");
        break;
    case Command::Reset:
        outcome = tr("The unit was not reset.");
        break;
    }
    QString reason;
    switch (code) {
    case 1:
        reason = tr("The unit refused it: it does not know this command (exception 1).");
        break;
    case 2:
        reason = tr("The unit refused it: it has no such register (exception 2).");
        break;
    case 3:
        reason = tr("The unit refused it: the value is not allowed (exception 3).");
        break;
    case 4:
        reason = tr("The unit refused it: it cannot carry it out now (exception 4).");
        break;
    case 6:
        reason = tr("The unit refused it: it is busy (exception 6).");
        break;
    case NoAnswer:
        reason = tr("The unit did not answer.");
        break;
    case NotSent:
        reason = tr("It was not sent: the line stayed busy or the port is closed.");
        break;
    case NotSentSilent:
        reason = tr("It was not sent: the unit does not answer.");
        break;
    case NotSentPortClosed:
        reason = tr("It was not sent: the port is closed.");
        break;
    default:
        reason = tr("The unit refused it (exception %1).").arg(code);
        break;
    }
    //: What did not happen, then why; Chinese joins the two sentences without a space.
    return tr("%1 %2").arg(outcome, reason);
}

void MeteorLineControl::writeControlDeviceValueResult(int server, int address, QVariant result)
{
    bool ok = false;
    int code = result.toInt(&ok);
    if (!ok || code < 0) {
        code = NoAnswer;
    }
    if (address == ResetRegister && m_resetState == 1 && server == m_resetServer) {
        m_resetServer = 0;
        if (code == 0) {
            // It restarts now: silent until the online probe hears it again.
            m_resetState = 100;
            m_refreshTimer->start();
            QObject *device = DeviceSelection::current();
            if (device && DeviceSelection::address(device) == server) {
                DeviceSelection::setItemType(device, 'R');
            }
            return;
        }
        m_resetState = -1;
        m_refreshTimer->start();
        // Without a valid answer the unit may well have taken it: the probe tells, not us.
        MsgBox::error(title(Command::Reset),
                      code == NoAnswer
                          ? tr("No valid answer came to the reset: the unit may have been reset.")
                          : failure(Command::Reset, code));
        return;
    }
    if (address == SwitchRegister && m_switchPending != 0 && server == m_stateDevice) {
        if (code == 0) {
            // Taken: the switch follows the machine state the unit reports next.
            m_switchTaken = true;
            return;
        }
        // Nothing changed on the unit: the switch shows its last known state and can be used
        // again.
        m_switchPending = 0;
        showSwitchProperty();
        ui->btnSwitch->setEnabled(true);
        const Command command = m_switchCommand;
        if (code == NoAnswer) {
            // The command may have reached the unit with only its answer lost; the state the
            // unit reports next shows which.
            MsgBox::error(title(command),
                          command == Command::Start
                              ? tr("No valid answer came to the start: the unit may have "
                                   "carried it out. The switch shows the state the unit "
                                   "reported last.")
                              : tr("No valid answer came to the shutdown: the unit may have "
                                   "carried it out. The switch shows the state the unit "
                                   "reported last."));
            return;
        }
        MsgBox::error(title(command), failure(command, code));
    }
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
    case 100:
    case -1:
        m_resetState = 0;
        m_resetEnableTimer->start();
        break;
    default:
        break;
    }
    if (!isVisible()) {
        m_refreshTimer->stop();
    }
}

void MeteorLineControl::timeoutEnable()
{
    ui->btnReset->setEnabled(true);
}

void MeteorLineControl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_refreshTimer->start();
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

void MeteorLineControl::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_resetState != 100 && m_resetState != -1) {
        m_refreshTimer->stop();
    }
}
