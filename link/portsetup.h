#pragma once

#include <QString>
#include <QVariantMap>

class QModbusDevice;

// The serial port as the settings file describes it, and the device node behind its name.

// Sets the port's name, baud rate, data bits, parity and stop bits from the entries of the
// settings file "communication". False when the line cannot be set up as asked; it is then not
// to be opened.
bool applySerialSettings(QModbusDevice &device, const QVariantMap &settings);

// The device node a serial port name stands for ("ttyUSB0" is /dev/ttyUSB0), or an empty text
// where ports are no device paths ("COM3"): only a node can be seen to vanish.
QString serialDeviceNode(const QString &portName);
