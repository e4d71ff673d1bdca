#pragma once

#include <QByteArray>

// CRC-16/MODBUS of all bytes of data; on the wire the low byte goes first.
quint16 crc16(const QByteArray &data);
