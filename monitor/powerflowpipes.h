#pragma once

#include <QLine>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QVector>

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

// Which half of each path's chevrons a blink shows: false the even cells, true the odd.
struct FlowPhases
{
    bool pv = false;
    bool grid = false;
    bool battery = false;
    bool load = false;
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

// The geometry of the power-flow panel's pipes: the six segments between the five pictures,
// the chevron cells along them, the strokes of the chevrons a flow and its blink phase
// show, and the area a blink repaints. Pure arithmetic on the pictures' rectangles; the
// panel places the pictures, keeps the flows and paints.
class PowerFlowPipes
{
public:
    // The pictures' places in the panel, as the last layout left them.
    struct Pictures
    {
        QRect solar;
        QRect line;
        QRect battery;
        QRect load;
        QRect inverter;
    };

    // Lays the pipes between the pictures: `offset` is the distance of the two pipe levels
    // from the inverter's top and from the battery's bottom, `width` the pipes' pen width.
    void lay(const Pictures &pictures, int offset, int width);
    // The chevron strokes of the flows in their phases.
    void showFlows(const FlowState &flow, const FlowPhases &phase);
    // What a blink of the flows changes on screen.
    QRegion blinkArea(const FlowState &flow) const;

    const PipeLayout &layout() const { return m_layout; }
    const QVector<QLine> &pipes() const { return m_pipes; }
    // PV and battery chevrons are drawn in green, grid and load in orange.
    const QVector<QLine> &greenChevrons() const { return m_greenChevrons; }
    const QVector<QLine> &orangeChevrons() const { return m_orangeChevrons; }

private:
    PipeLayout m_layout;
    QVector<QLine> m_pipes;
    // Where each pipe's chevrons are drawn, in either phase and direction, with the pen.
    QRegion m_pvChevronArea;
    QRegion m_gridChevronArea;
    QRegion m_batteryChevronArea;
    QRegion m_loadChevronArea;
    QVector<QLine> m_greenChevrons;
    QVector<QLine> m_orangeChevrons;
};
