#pragma once

#include <QLine>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QVariant>
#include <QVector>
#include <QWidget>

class BatteryProgress;
class DeviceInformation;
class QLabel;
class QTimer;
class RingProgress;

namespace Ui {
class DeviceStatusPanel;
}

// The four paths of the power-flow panel. PV, grid and load: 1 flowing, 0 idle; battery:
// 1 toward the inverter, -1 toward the battery, 0 idle.
struct FlowState
{
    int pv = 0;
    int grid = 0;
    int battery = 0;
    int load = 0;

    bool operator==(const FlowState &other) const
    {
        return pv == other.pv && grid == other.grid && battery == other.battery &&
               load == other.load;
    }
};

// Where the pipes run and where their chevrons sit, worked out on every resize so that
// painting only draws.
struct PipeLayout
{
    QPoint pvDrop;
    QPoint pvCorner;
    QPoint gridDrop;
    QPoint gridCorner;
    QPoint inverterUpperLeft;
    QPoint inverterUpperRight;
    QPoint batteryPoint;
    QPoint inverterLowerLeft;
    QPoint loadPoint;
    QPoint inverterLowerRight;
    // Chevron cells of each segment, from its outer end toward the inverter.
    QVector<QRect> pvDownCells;
    QVector<QRect> pvAcrossCells;
    QVector<QRect> gridDownCells;
    QVector<QRect> gridAcrossCells;
    QVector<QRect> batteryCells;
    QVector<QRect> loadCells;
};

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

    DeviceInformation *informationDialog() const { return m_informationDialog; }
    // The name labels this panel's reader bound, in file order.
    QList<QLabel *> nameLabels() const { return m_nameLabels; }
    BatteryProgress *batteryGauge() const;
    RingProgress *loadRatioGauge() const;

    const PipeLayout &pipeLayout() const { return m_layout; }
    // The chevron strokes the next paint draws, by colour: PV and battery in green, grid
    // and load in orange.
    const QVector<QLine> &greenChevrons() const { return m_greenChevrons; }
    const QVector<QLine> &orangeChevrons() const { return m_orangeChevrons; }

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
    void buildCells();
    void rebuildChevrons();
    void flowsChanged();

    Ui::DeviceStatusPanel *ui;
    FlowState m_flow;
    bool m_pvPhase = false;
    bool m_linePhase = false;
    bool m_batteryPhase = false;
    bool m_loadPhase = false;
    const int m_pipeOffset = 30;
    const int m_pipeWidth = 8;
    PipeLayout m_layout;
    QVector<QLine> m_pipes;
    // Where each pipe's chevrons are drawn, in either phase and direction, with the pen.
    QRegion m_pvChevronArea;
    QRegion m_gridChevronArea;
    QRegion m_batteryChevronArea;
    QRegion m_loadChevronArea;
    QVector<QLine> m_greenChevrons;
    QVector<QLine> m_orangeChevrons;
    bool m_picturesScaled = false;
    QTimer *m_drawTimer = nullptr;
    QTimer *m_statusTimer = nullptr;
    QList<QLabel *> m_nameLabels;
    int m_pvStatusAddress = 0;
    int m_batteryStatusAddress = 0;
    int m_loadStatusAddress = 0;
    DeviceInformation *m_informationDialog = nullptr;
};
