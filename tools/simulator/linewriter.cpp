#include "linewriter.h"

#include <algorithm>

LineWriter::LineWriter(Clock::duration byteTime, Clock::duration chunk, Clock::duration gap)
    : m_byteTime(byteTime)
    , m_chunk(chunk)
    , m_gap(gap)
    , m_epoch(Clock::now())
    , m_lineFreeAt(m_epoch - gap)
{
}

LineWriter::Clock::duration LineWriter::byteTimeAt(int baud, int bitsPerCharacter)
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(bitsPerCharacter) / baud));
}

void LineWriter::send(const Bytes &frame, Clock::time_point ready)
{
    Clock::time_point start = std::max(ready, m_lineFreeAt + m_gap);
    for (uint8_t byte : frame) {
        // A byte is whole at the far end once its stop bit is out.
        start += m_byteTime;
        m_queue.push_back({byte, deliveryOf(start)});
    }
    if (!frame.empty()) {
        m_lineFreeAt = start;
    }
}

// An adapter passes on what it holds when its timer runs out, so a byte waits for the next
// tick of that timer.
LineWriter::Clock::time_point LineWriter::deliveryOf(Clock::time_point onWire) const
{
    if (m_chunk <= Clock::duration::zero()) {
        return onWire;
    }
    const auto ticks = (onWire - m_epoch + m_chunk - Clock::duration(1)) / m_chunk;
    return m_epoch + ticks * m_chunk;
}

bool LineWriter::isIdle(Clock::time_point now) const
{
    return m_queue.empty() && now >= m_lineFreeAt + m_gap;
}

Bytes LineWriter::takeDue(Clock::time_point now)
{
    Bytes due;
    while (!m_queue.empty() && m_queue.front().delivered <= now) {
        due.push_back(m_queue.front().byte);
        m_queue.pop_front();
    }
    return due;
}

LineWriter::Clock::time_point LineWriter::nextDue() const
{
    return m_queue.empty() ? Clock::time_point::max() : m_queue.front().delivered;
}
