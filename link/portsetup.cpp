#include "portsetup.h"

#include <QModbusDevice>
#include <QRegularExpression>
#include <QSerialPort>

bool applySerialSettings(QModbusDevice &device, const QVariantMap &settings)
{
    device.setConnectionParameter(QModbusDevice::SerialPortNameParameter,
                                  settings.value(QStringLiteral("commPort")).toString());
    device.setConnectionParameter(
        QModbusDevice::SerialBaudRateParameter,
        settings.value(QStringLiteral("commBaudRate")).toString().toUInt());
    device.setConnectionParameter(
        QModbusDevice::SerialDataBitsParameter,
        settings.value(QStringLiteral("commDataBits")).toString().toUInt());

    const QString parity = settings.value(QStringLiteral("commParity")).toString();
    switch (parity.isEmpty() ? 0 : parity.at(0).unicode()) {
    case 'N':
        device.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
        break;
    case 'E':
        device.setConnectionParameter(QModbusDevice::SerialParityParameter,
                                      QSerialPort::EvenParity);
        break;
    case 'O':
        device.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::OddParity);
        break;
    case 'M':
        device.setConnectionParameter(QModbusDevice::SerialParityParameter,
                                      QSerialPort::MarkParity);
        break;
    case 'S':
        // The communication page offers space parity; ignoring it would leave the
        // line on the previous parity without a word.
        device.setConnectionParameter(QModbusDevice::SerialParityParameter,
                                      QSerialPort::SpaceParity);
        break;
    default:
        break;
    }

    const QString stopBits = settings.value(QStringLiteral("commStopBit")).toString();
    if (stopBits == QLatin1String("1")) {
        device.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, QSerialPort::OneStop);
    } else if (stopBits == QLatin1String("1.5")) {
#ifdef Q_OS_WIN
        device.setConnectionParameter(QModbusDevice::SerialStopBitsParameter,
                                      QSerialPort::OneAndHalfStop);
#else
        // The termios driver has no one-and-a-half stop bits and Qt would quietly
        // use one; a line that cannot be set up as asked is not opened.
        return false;
#endif
    } else if (stopBits == QLatin1String("2")) {
        device.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, QSerialPort::TwoStop);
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
