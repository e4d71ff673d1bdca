#include "portsetup.h"

#include "serialrules.h"

#include <QModbusDevice>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSerialPort>

namespace {

QMutex openedMutex;
OpenedSerialLine opened;

} // namespace

bool applySerialSettings(QModbusDevice &device, const QVariantMap &settings)
{
    // The rules the window checked the file by before asking for the port: what it let pass
    // is what the port is set to.
    const std::optional<SerialRules::Line> line = SerialRules::read(settings);
    if (!line) {
        return false;
    }
    device.setConnectionParameter(QModbusDevice::SerialPortNameParameter, line->portName);
    if (line->baudRate) {
        device.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, *line->baudRate);
    }
    if (line->dataBits) {
        device.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, *line->dataBits);
    }
    if (line->parity) {
        device.setConnectionParameter(QModbusDevice::SerialParityParameter, *line->parity);
    }
    if (line->stopBits) {
        device.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, *line->stopBits);
    }
    return true;
}

QString serialDeviceNode(const QString &portName)
{
#ifdef Q_OS_WIN
    Q_UNUSED(portName)
    return QString();
#else
    // "COM3", or "\\.\COM10" as ports above 9 are written.
    static const QRegularExpression windowsName(QStringLiteral(R"(^(COM\d+|\\\\\.\\.*)$)"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (portName.isEmpty() || windowsName.match(portName).hasMatch()) {
        return QString();
    }
    return portName.contains(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
#endif
}

void noteOpenedLine(const QModbusDevice &device)
{
    // The client's own port, as it was set up for the opening: the client keeps its settings
    // apart and hands them to the port only as it opens.
    const auto *port = device.findChild<QSerialPort *>();
    if (!port) {
        return;
    }
    OpenedSerialLine line;
    line.portName = port->portName();
    line.baudRate = port->baudRate();
    line.dataBits = port->dataBits();
    line.parity = port->parity();
    line.stopBits = port->stopBits();
    QMutexLocker locker(&openedMutex);
    opened = line;
}

OpenedSerialLine openedSerialLine()
{
    QMutexLocker locker(&openedMutex);
    return opened;
}
