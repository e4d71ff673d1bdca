/*
 * Computes and checks Modbus RTU CRCs and reads the shape of request frames: the length set by the
 * function code, the registers touched, and whether the request writes. It also renders bytes as
 * hex for traces. Every function is static and works only on the bytes it is given.
 */
#include "rtuframe.h"

uint16_t RtuFrame::crc16(const uint8_t *data, size_t size)
{
    // Standard CRC-16/MODBUS: start at 0xFFFF, shift right, and XOR with the reflected polynomial
    // 0xA001 when the bit shifted out is 1.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

bool RtuFrame::hasValidCrc(const uint8_t *data, size_t size)
{
    // Anything shorter than 3 bytes cannot hold an address together with a two-byte CRC.
    if (size < 3) {
        return false;
    }
    uint16_t crc = crc16(data, size - 2);
    return data[size - 2] == (crc & 0xFF) && data[size - 1] == (crc >> 8);
}

void RtuFrame::appendCrc(Bytes &frame)
{
    uint16_t crc = crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

int RtuFrame::requestLength(const Bytes &frame)
{
    if (frame.size() < 2) {
        return -1;
    }
    switch (frame[1]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
        // Reads and single writes are always address, function, four data bytes and the CRC.
        return 8;
    case 0x0F:
    case 0x10:
        // address, function, first (2), count (2), byte count, data, CRC (2)
        if (frame.size() < 7) {
            return -1;
        }
        // frame[6] is the byte count. Writing two registers gives a count of 4 and a length of 13.
        return 9 + frame[6];
    case 0x17:
        if (frame.size() < 11) {
            return -1;
        }
        // 0x17 carries a read range and a write range before its byte count at offset 10.
        return 13 + frame[10];
    default:
        return 0;
    }
}

bool RtuFrame::requestRange(const Bytes &frame, int *first, int *count)
{
    if (frame.size() < 6) {
        return false;
    }
    int start = (frame[2] << 8) | frame[3];
    int number = (frame[4] << 8) | frame[5];
    switch (frame[1]) {
    case 0x03:
    case 0x04:
    // For 0x10 the second field is the number of registers written.
    case 0x10:
        *first = start;
        *count = number;
        return true;
    case 0x06:
        *first = start;
        *count = 1;
        return true;
    default:
        return false;
    }
}

bool RtuFrame::isWrite(const Bytes &frame)
{
    return frame.size() >= 2 && (frame[1] == 0x06 || frame[1] == 0x10);
}

std::string RtuFrame::toHex(const Bytes &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}
