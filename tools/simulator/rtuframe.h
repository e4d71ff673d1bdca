#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// What the simulator needs to know about Modbus RTU request frames. The replies are
// built by libmodbus; this side only has to recognise what the master sent.
class RtuFrame
{
public:
    // CRC-16/MODBUS, bit by bit (the link uses the table form; the two must agree).
    static uint16_t crc16(const uint8_t *data, size_t size);
    // The last two bytes are the CRC of all bytes before them, low byte first.
    static bool hasValidCrc(const uint8_t *data, size_t size);
    static void appendCrc(Bytes &frame);

    // Length, CRC included, of the standard request at the start of `frame` as its function
    // code and byte count fix it; 0 when the function does not fix one (the whole frame is
    // the request); -1 when the frame ends before the length can be known.
    static int requestLength(const Bytes &frame);
    // The registers a read or write request touches; false for other functions.
    static bool requestRange(const Bytes &frame, int *first, int *count);
    static bool isWrite(const Bytes &frame);

    // Lower-case hex, bytes separated by one space: "01 03 e2 01".
    static std::string toHex(const Bytes &bytes);
};
