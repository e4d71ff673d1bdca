#pragma once

#include "rtuframe.h"

#include <chrono>

// Cuts the byte stream of the line into frames the way a device does: a frame ends when
// the line has been quiet for the gap time. Nothing in the bytes is trusted for this.
class FrameAssembler
{
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameAssembler(std::chrono::milliseconds gap);

    // Call takeFrame first: bytes that arrive after a long enough silence start a new frame.
    void feed(const uint8_t *data, size_t size, Clock::time_point now);
    // Hands over the pending bytes once the line has been quiet for the gap time.
    bool takeFrame(Clock::time_point now, Bytes *frame);
    // When the pending bytes will make a frame if nothing more arrives; max() when none.
    Clock::time_point deadline() const;

private:
    // Longer than any Modbus frame; what comes beyond it is noise and is dropped.
    static constexpr size_t MaxPending = 512;

    std::chrono::milliseconds m_gap;
    Bytes m_pending;
    Clock::time_point m_lastByte;
};
