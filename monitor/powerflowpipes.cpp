/*
 * Turns the five pictures' rectangles into the power-flow pipes. lay works out the six segments,
 * the chevron cells stepped along each, and for each path the region any of its chevrons can
 * touch, and stores it all. showFlows picks alternate cells of the flowing paths for the given
 * phases and turns each cell into two strokes, green for PV and battery, orange for grid and load.
 * blinkArea unions the stored regions of the same flowing paths, so a blink repaints only there.
 * lay must run first, since the other two read only what it stored.
 */
#include "powerflowpipes.h"

#include <initializer_list>

namespace {

enum class Chevron { Down, Right, Left };

QRect chevronCell(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Takes every second cell, starting at the first or the second as oddPhase says, and draws a V of
// two strokes meeting at the middle of the cell's far edge in the direction of shape. For the cell
// (10,20)-(15,25), cx is 12 and cy is 22, so Down gives (11,22)-(13,25) and (15,22)-(13,25).
void appendChevrons(QVector<QLine> *lines, const QVector<QRect> &cells, bool oddPhase,
                    Chevron shape)
{
    for (int i = oddPhase ? 1 : 0; i < cells.size(); i += 2) {
        const QRect &c = cells.at(i);
        const int x1 = c.left();
        const int y1 = c.top();
        const int x2 = c.right();
        const int y2 = c.bottom();
        const int cx = (x1 + x2) / 2;
        const int cy = (y1 + y2) / 2;
        switch (shape) {
        case Chevron::Down:
            lines->append(QLine(x1 + 1, cy, cx + 1, y2));
            lines->append(QLine(x2, cy, cx + 1, y2));
            break;
        case Chevron::Right:
            lines->append(QLine(cx, y1 + 1, x2, cy + 1));
            lines->append(QLine(cx, y2, x2, cy + 1));
            break;
        case Chevron::Left:
            lines->append(QLine(cx, y1 + 1, x1, cy + 1));
            lines->append(QLine(cx, y2, x1, cy + 1));
            break;
        }
    }
}

} // namespace

void PowerFlowPipes::lay(const Pictures &pictures, int offset, int width)
{
    const QRect &solar = pictures.solar;
    const QRect &line = pictures.line;
    const QRect &battery = pictures.battery;
    const QRect &load = pictures.load;
    const QRect &inverter = pictures.inverter;

    // The upper pipes run offset below the inverter's top and the lower ones offset above the
    // battery's bottom; the PV and grid drops leave their pictures at the horizontal middle.
    const int upper = inverter.y() + offset;
    const int lower = battery.y() + battery.height() - offset;
    const int px = solar.x() + solar.width() / 2;
    const int gx = line.x() + line.width() / 2;

    PipeLayout l;
    l.pvDrop = QPoint(px, solar.y() + solar.height());
    l.pvCorner = QPoint(px, upper);
    l.gridDrop = QPoint(gx, line.y() + line.height());
    l.gridCorner = QPoint(gx, upper);
    l.inverterUpperLeft = QPoint(inverter.x(), upper);
    l.inverterUpperRight = QPoint(inverter.x() + inverter.width(), upper);
    l.batteryPoint = QPoint(battery.x() + battery.width(), lower);
    l.inverterLowerLeft = QPoint(inverter.x(), lower);
    l.loadPoint = QPoint(load.x(), lower);
    l.inverterLowerRight = QPoint(inverter.x() + inverter.width(), lower);

    // Cells step by the pen width less 2 and stop short of the pipe's end. With width 8 and a PV
    // drop from y 100 to an upper level of 130, s is 6 and the cells start at 100, 106, 112 and
    // 118, the last ending at 123.
    const int s = width - 2;
    for (int e = l.pvDrop.y() + s; e < upper; e += s) {
        l.pvDownCells.append(chevronCell(px - 3, e - s, px + 2, e - 1));
    }
    for (int e = px + s; e < l.inverterUpperLeft.x(); e += s) {
        l.pvAcrossCells.append(chevronCell(e - s, upper - 3, e - 1, upper + 2));
    }
    for (int e = l.gridDrop.y() + s; e < upper; e += s) {
        l.gridDownCells.append(chevronCell(gx - 3, e - s, gx + 2, e - 1));
    }
    // The grid and load stretches are stepped down from their outer end, each cell 6 pixels wide,
    // so they too run from the outer end toward the inverter.
    for (int x = gx - s; x > l.inverterUpperRight.x(); x -= s) {
        l.gridAcrossCells.append(chevronCell(x, upper - 3, x + 5, upper + 2));
    }
    for (int e = l.batteryPoint.x() + s; e < l.inverterLowerLeft.x(); e += s) {
        l.batteryCells.append(chevronCell(e - s, lower - 3, e - 1, lower + 2));
    }
    for (int x = l.loadPoint.x() - s; x > l.inverterLowerRight.x(); x -= s) {
        l.loadCells.append(chevronCell(x, lower - 3, x + 5, lower + 2));
    }
    m_layout = l;

    m_pipes = {QLine(l.pvDrop, l.pvCorner),
               QLine(l.pvCorner, l.inverterUpperLeft),
               QLine(l.gridDrop, l.gridCorner),
               QLine(l.gridCorner, l.inverterUpperRight),
               QLine(l.batteryPoint, l.inverterLowerLeft),
               QLine(l.loadPoint, l.inverterLowerRight)};
    // Both phases of every shape the chevrons of a stretch of pipe take, each stretch on its
    // own (together they would span the corner between them), and the pen of 2 pixels
    // around them. The pictures the pipes end at lie over the first and last stroke's
    // edge: they are drawn over the chevrons, so a blink leaves them be.
    QRegion covered;
    for (const QRect &picture : {solar, line, battery, load, inverter}) {
        covered += picture;
    }
    const auto chevronArea = [&covered](const QVector<QRect> &cells,
                                        std::initializer_list<Chevron> shapes) {
        QVector<QLine> lines;
        for (const Chevron shape : shapes) {
            appendChevrons(&lines, cells, false, shape);
            appendChevrons(&lines, cells, true, shape);
        }
        QRect area;
        for (const QLine &stroke : qAsConst(lines)) {
            area |= QRect(stroke.p1(), stroke.p2()).normalized();
        }
        // A rectangle that met no strokes stays null; growing it anyway would put a small
        // rectangle at the origin into the region.
        return area.isNull() ? QRegion() : QRegion(area.adjusted(-1, -1, 1, 1)) - covered;
    };
    m_pvChevronArea = chevronArea(l.pvDownCells, {Chevron::Down}) +
                      chevronArea(l.pvAcrossCells, {Chevron::Right});
    m_gridChevronArea = chevronArea(l.gridDownCells, {Chevron::Down}) +
                        chevronArea(l.gridAcrossCells, {Chevron::Left});
    // Battery chevrons point either way with the sign of its flow, so its area takes both shapes.
    m_batteryChevronArea = chevronArea(l.batteryCells, {Chevron::Right, Chevron::Left});
    m_loadChevronArea = chevronArea(l.loadCells, {Chevron::Right});
}

void PowerFlowPipes::showFlows(const FlowState &flow, const FlowPhases &phase)
{
    // Cleared first, so a path that went idle leaves no strokes behind.
    m_greenChevrons.clear();
    m_orangeChevrons.clear();
    if (flow.pv > 0) {
        appendChevrons(&m_greenChevrons, m_layout.pvDownCells, phase.pv, Chevron::Down);
        appendChevrons(&m_greenChevrons, m_layout.pvAcrossCells, phase.pv, Chevron::Right);
    }
    // A positive battery flow points Right, from the battery toward the inverter; a negative one
    // points Left.
    if (flow.battery != 0) {
        appendChevrons(&m_greenChevrons, m_layout.batteryCells, phase.battery,
                       flow.battery > 0 ? Chevron::Right : Chevron::Left);
    }
    if (flow.grid > 0) {
        appendChevrons(&m_orangeChevrons, m_layout.gridDownCells, phase.grid, Chevron::Down);
        appendChevrons(&m_orangeChevrons, m_layout.gridAcrossCells, phase.grid, Chevron::Left);
    }
    if (flow.load > 0) {
        appendChevrons(&m_orangeChevrons, m_layout.loadCells, phase.load, Chevron::Right);
    }
}

// Tests each path as showFlows does, so the region holds the paths that draw chevrons, in both
// phases.
QRegion PowerFlowPipes::blinkArea(const FlowState &flow) const
{
    QRegion blinking;
    if (flow.pv > 0) {
        blinking += m_pvChevronArea;
    }
    if (flow.grid > 0) {
        blinking += m_gridChevronArea;
    }
    if (flow.battery != 0) {
        blinking += m_batteryChevronArea;
    }
    if (flow.load > 0) {
        blinking += m_loadChevronArea;
    }
    return blinking;
}
