#pragma once

#include "rtuframe.h"

#include <chrono>
#include <deque>

// The simulator's side of the wire: the frames it sends go out one after another, each byte
// at its time on the line, never faster than the baud rate lets them. A unit on a real line
// shifts its answer out a byte at a time, and a USB adapter hands what it received to the
// master in chunks, every few milliseconds; the master has to cope with either.
class LineWriter
{
public:
    using Clock = std::chrono::steady_clock;

    // `byteTime` is one character on the wire (start, data and stop bits); `chunk` is the
    // adapter's delivery period, zero for byte by byte; `gap` is the silence kept between
    // two frames so that they stay two frames.
    LineWriter(Clock::duration byteTime, Clock::duration chunk, Clock::duration gap);

    // One character at 9600 baud, 8 data bits, no parity, one stop bit.
    static Clock::duration byteTimeAt(int baud, int bitsPerCharacter = 10);

    // Queues a frame that is ready at `ready`; it starts once the line is free and the gap
    // after the frame before it has passed.
    void send(const Bytes &frame, Clock::time_point ready);
    // Nothing queued, and the last frame's gap has passed: a byte sent now stands alone.
    bool isIdle(Clock::time_point now) const;
    // The bytes that reach the other end by `now`, in order.
    Bytes takeDue(Clock::time_point now);
    // When the next byte reaches the other end; max() when none is queued.
    Clock::time_point nextDue() const;

private:
    struct Timed
    {
        uint8_t byte;
        Clock::time_point delivered;
    };

    Clock::time_point deliveryOf(Clock::time_point onWire) const;

    Clock::duration m_byteTime;
    Clock::duration m_chunk;
    Clock::duration m_gap;
    Clock::time_point m_epoch;
    // When the last queued byte is off the wire.
    Clock::time_point m_lineFreeAt;
    std::deque<Timed> m_queue;
};
