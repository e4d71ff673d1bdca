#pragma once

#include <QDialog>
#include <QList>
#include <QVariant>

class DeviceSelection;
class MeteorLineControl;
class QLabel;
class QTimer;

namespace Ui {
class DeviceInformation;
}

// The "Device information" dialog of the selected inverter: software versions, build time,
// serial number and power rating, read once per selected device, and the start, shutdown and
// reset control below them. What it shows always belongs to the device its control commands:
// a new selection empties the fields before anything else happens.
class DeviceInformation : public QDialog
{
    Q_OBJECT

public:
    explicit DeviceInformation(QWidget *parent = nullptr);
    ~DeviceInformation() override;

    // Reads the selected device's information when the selection changed since the last read.
    void refresh();
    void translate();
    void setMachineState(int state);

    // The five name labels, which the page's own readers must leave alone.
    QList<QLabel *> nameLabels() const { return m_nameLabels; }
    MeteorLineControl *control() const;
    // The server whose information was last requested, 0 for none.
    int lastDevice() const { return m_lastDevice; }

public slots:
    void readDeviceInfoValueResult(int server, int address, QVariant registers);

private:
    void selectionChanged();
    void clearValues();
    QLabel *valueLabelOf(const QLabel *nameLabel) const;

    Ui::DeviceInformation *ui;
    QList<QLabel *> m_nameLabels;
    int m_lastDevice = 0;
    bool m_refreshing = false;
    // Runs a pass from the event loop once the selection or the port changed.
    QTimer *m_refreshSoon = nullptr;
    DeviceSelection *m_selection = nullptr;
};
