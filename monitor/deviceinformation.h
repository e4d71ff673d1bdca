#pragma once

#include <QDialog>
#include <QList>
#include <QSet>
#include <QVariant>

class DeviceSelection;
class MeteorLineControl;
class QLabel;
class QTimer;

namespace Ui {
class DeviceInformation;
}

// The "Device information" dialog of the selected inverter: software versions, build time,
// serial number and power rating, read per selected device until each has been answered,
// and the start, shutdown and reset control below them. What it shows always belongs to the
// device its control commands: a new selection empties the fields before anything else happens.
//
// The dialog lives from start-up on and follows the selection while hidden, so what it asks
// again is bounded: a field whose read got no answer is asked again a little later only while
// the dialog is on screen, and a field the unit refused shows so and is asked again only at
// the next selection or opening.
class DeviceInformation : public QDialog
{
    Q_OBJECT

public:
    explicit DeviceInformation(QWidget *parent = nullptr);
    ~DeviceInformation() override;

    // Reads the selected device's information the unit has not answered yet: all of it after
    // a new selection, the fields still empty after a pass some of whose reads failed.
    void refresh();
    void translate();
    void setMachineState(int state);

    // The five name labels, which the page's own readers must leave alone.
    QList<QLabel *> nameLabels() const { return m_nameLabels; }
    MeteorLineControl *control() const;
    // The server whose information was last requested, 0 for none.
    int lastDevice() const { return m_lastDevice; }
    // How long after a pass the fields still unanswered are asked again.
    static constexpr int RetryMs = 3000;
    // The retry of dialogs made from now on; 0 or less sets RetryMs again. Tests shorten it as
    // they shorten the online probe's rounds.
    static void setRetryMs(int milliseconds);
    static int retryMs();

public slots:
    void readDeviceInfoValueResult(int server, int address, QVariant registers);
    void readRefused(int server, int address, int exceptionCode);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void selectionChanged();
    void clearValues();
    // Every field a pass asked the unit for has its answer.
    bool allAnswered() const;
    QLabel *valueLabelOf(const QLabel *nameLabel) const;
    QList<QLabel *> valueLabels() const;
    // The value label whose register is address; null for none.
    QLabel *valueLabelAt(int address) const;
    // An answer, refusals included, for the selected device's pass.
    bool isCurrent(int server) const;

    Ui::DeviceInformation *ui;
    QList<QLabel *> m_nameLabels;
    int m_lastDevice = 0;
    // The value labels asked of m_lastDevice, and those the unit answered: only an answer
    // counts as read.
    QSet<const QLabel *> m_asked;
    QSet<const QLabel *> m_answered;
    // Among the answered, the fields the unit refused.
    QSet<const QLabel *> m_refused;
    bool m_refreshing = false;
    // Runs a pass from the event loop once the selection or the port changed.
    QTimer *m_refreshSoon = nullptr;
    // Runs another pass once the requests of one are answered or given up by the link.
    QTimer *m_retry = nullptr;
    DeviceSelection *m_selection = nullptr;
};
