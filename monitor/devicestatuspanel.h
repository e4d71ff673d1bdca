#pragma once

#include "powerflowpipes.h"

#include <QList>
#include <QVariant>
#include <QWidget>

class BatteryProgress;
class DeviceInformation;
class QLabel;
class QTimer;
class RingProgress;

namespace Ui {
class DeviceStatusPanel;
}

// The power-flow view of the main page: pictures of PV, grid, inverter, battery and load,
// their value callouts and gauges, and painted pipes whose chevrons blink along the paths
// that carry power. A click on the inverter opens the device information dialog.
class DeviceStatusPanel : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceStatusPanel(QWidget *parent = nullptr);
    ~DeviceStatusPanel() override;

    void setPvStatus(int state);
    void setLineMode(int state);
    void setBatteryStatus(int state);
    void setLoadStatus(int state);
    FlowState flowState() const { return m_flow; }

    // Every path idle, as when nothing moves on the line.
    void stopFlows();
    // Stops every flow and empties both gauges: nothing of a device that is no longer
    // heard or selected stays on the panel.
    void clearReadings();
    // What the registers first..first+count-1 drive goes, as in clearReadings: the gauges
    // they feed, and the flows when a status they set is among them (the grid path follows
    // the machine state's label, which the page blanks).
    void clearReadingsIn(int first, int count);

    // Shows a register of the selected device on the gauge bound to it.
    void setProgressValue(int server, int address, const QVariant &registers);
    int batteryAddress() const;
    int loadRatioAddress() const;

    // The status registers named by the main page's description; 0 for none.
    int pvStatusAddress() const { return m_pvStatusAddress; }
    int batteryStatusAddress() const { return m_batteryStatusAddress; }
    int loadStatusAddress() const { return m_loadStatusAddress; }
    void setPvStatusAddress(int address) { m_pvStatusAddress = address; }
    void setBatteryStatusAddress(int address) { m_batteryStatusAddress = address; }
    void setLoadStatusAddress(int address) { m_loadStatusAddress = address; }

    void translate();

    // The device information dialog, built the first time it is asked for, or just after the
    // panel's first paint: the first screen does not show it.
    DeviceInformation *informationDialog();
    // The dialog's name labels; none while it is not built.
    QList<QLabel *> informationLabels() const;
    // The name labels this panel's reader bound, in file order.
    QList<QLabel *> nameLabels() const { return m_nameLabels; }
    BatteryProgress *batteryGauge() const;
    RingProgress *loadRatioGauge() const;

    const PipeLayout &pipeLayout() const { return m_pipes.layout(); }
    // The chevron strokes the next paint draws, by colour: PV and battery in green, grid
    // and load in orange.
    const QVector<QLine> &greenChevrons() const { return m_pipes.greenChevrons(); }
    const QVector<QLine> &orangeChevrons() const { return m_pipes.orangeChevrons(); }

public slots:
    void checkStatus();
    void timeoutDraw();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void readParameterFromXml();
    void layoutPictures();
    void layPipes();
    void flowsChanged();

    Ui::DeviceStatusPanel *ui;
    FlowState m_flow;
    FlowPhases m_phase;
    const int m_pipeOffset = 30;
    const int m_pipeWidth = 8;
    PowerFlowPipes m_pipes;
    bool m_picturesScaled = false;
    QTimer *m_drawTimer = nullptr;
    QTimer *m_statusTimer = nullptr;
    QList<QLabel *> m_nameLabels;
    int m_pvStatusAddress = 0;
    int m_batteryStatusAddress = 0;
    int m_loadStatusAddress = 0;
    DeviceInformation *m_informationDialog = nullptr;
    bool m_informationQueued = false;
};
