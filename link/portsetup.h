#pragma once

#include <QSerialPort>
#include <QString>
#include <QVariantMap>

class QModbusDevice;

// The serial port as the settings file describes it, and the device node behind its name.

// Sets the port's name, baud rate, data bits, parity and stop bits from the entries of the
// settings file "communication", by the same rules that checked them. False when the line
// cannot be set up as asked; it is then not to be opened.
bool applySerialSettings(QModbusDevice &device, const QVariantMap &settings);

// The device node a serial port name stands for ("ttyUSB0" is /dev/ttyUSB0), or an empty text
// where ports are no device paths ("COM3"): only a node can be seen to vanish.
QString serialDeviceNode(const QString &portName);

// The line as the open serial port holds it: what the port runs at, whatever the settings file
// said. Empty port name until a port was opened.
struct OpenedSerialLine
{
    QString portName;
    qint32 baudRate = 0;
    QSerialPort::DataBits dataBits = QSerialPort::UnknownDataBits;
    QSerialPort::Parity parity = QSerialPort::UnknownParity;
    QSerialPort::StopBits stopBits = QSerialPort::UnknownStopBits;
};

// Notes the line of `device`'s serial port once it is open; from the device thread.
void noteOpenedLine(const QModbusDevice &device);
// The line the port was last opened at; from any thread.
OpenedSerialLine openedSerialLine();
