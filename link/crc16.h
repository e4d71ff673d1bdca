#pragma once

#include <QByteArray>

// CRC-16/MODBUS of all bytes of data; on the wire the low byte goes first.
quint16 crc16(const QByteArray &data);

// The request data this link sends carry a CRC of their own, over the server, the function and
// the data, at their end; the master's CRC over the whole frame then comes out as 00 00.
void appendOwnCrc(int server, quint8 function, QByteArray *data);
