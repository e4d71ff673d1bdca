#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

class DeviceSelection;
class QTimer;

namespace Ui {
class MeteorLineControl;
}

// The start/shutdown switch and the reset button of the selected inverter, at the foot of
// the device information dialog. The switch shows whether the device runs and offers the
// opposite command; it is only usable once the selected device itself has reported its
// machine state, so a command is never chosen from another device's state.
class MeteorLineControl : public QWidget
{
    Q_OBJECT

public:
    // Fixed by the devices, whatever the description says about the buttons.
    static constexpr int SwitchRegister = 0xDF00;
    static constexpr int ResetRegister = 0xDF01;
    // The link's outcome codes beside the unit's exception codes 1..254.
    static constexpr int NoAnswer = 255;
    static constexpr int NotSent = 256;
    static constexpr int NotSentSilent = 257;
    static constexpr int NotSentPortClosed = 258;

    explicit MeteorLineControl(QWidget *parent = nullptr);
    ~MeteorLineControl() override;

    // The machine state register of the selected device, as the main page decodes it.
    void setMachineState(int state);

    int machineState() const { return m_machineState; }
    bool isMachineStateKnown() const { return m_stateDevice != 0; }
    int switchPending() const { return m_switchPending; }
    int resetState() const { return m_resetState; }

    // A machine state in which the device runs, so the switch offers to shut it down.
    static bool isRunning(int state) { return state >= 2 && state <= 7; }

public slots:
    void onBtnSwitchClicked();
    void onBtnResetClicked();
    void writeControlDeviceValueResult(int server, int address, QVariant result);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void readParameterFromXml();
    void timeoutRefresh();
    void timeoutEnable();
    void setSwitchPicture(bool on);
    void showSwitchProperty();
    void forgetMachineState();
    void selectionChanged();
    enum class Command { Start, Shutdown, Reset };

    // With the port closed a command is told as not sent at once, and its button stays usable;
    // false then.
    bool portOpenFor(Command command);
    // A command still waiting when the port opens again was ended by the closing.
    void portReopened(bool opened);
    // The title of the command's boxes.
    static QString title(Command command);
    // That the command did not land, and why, from the link's outcome code.
    static QString failure(Command command, int code);

    Ui::MeteorLineControl *ui;
    QTimer *m_refreshTimer = nullptr;
    QTimer *m_resetEnableTimer = nullptr;
    DeviceSelection *m_selection = nullptr;
    int m_switchPending = 0;
    // The unit took the pending start or shutdown; the switch waits for its next state.
    bool m_switchTaken = false;
    // 0 idle, 1 waiting for the answer, 100 taken, -1 refused or unanswered.
    int m_resetState = 0;
    int m_resetServer = 0;
    // Start or shutdown, for the message when it fails.
    Command m_switchCommand = Command::Start;
    QString m_language;
    int m_machineState = -1;
    // The server whose machine state m_machineState is; 0 while none is known.
    int m_stateDevice = 0;
};
