/*
 * Gathers received bytes into a pending buffer and hands them over as one frame once the gap has
 * passed since the last byte, with deadline telling the caller when to ask.
 */
#include "frameassembler.h"

#include <algorithm>

FrameAssembler::FrameAssembler(std::chrono::milliseconds gap)
    : m_gap(gap)
{
}

void FrameAssembler::feed(const uint8_t *data, size_t size, Clock::time_point now)
{
    if (size == 0) {
        return;
    }
    size_t room = MaxPending - m_pending.size();
    // Bytes beyond MaxPending are dropped, yet they still restart the silence below.
    m_pending.insert(m_pending.end(), data, data + std::min(size, room));
    m_lastByte = now;
}

bool FrameAssembler::takeFrame(Clock::time_point now, Bytes *frame)
{
    if (m_pending.empty() || now - m_lastByte < m_gap) {
        return false;
    }
    // Swapping and then clearing leaves m_pending empty, whatever the frame held before.
    frame->swap(m_pending);
    m_pending.clear();
    return true;
}

FrameAssembler::Clock::time_point FrameAssembler::deadline() const
{
    if (m_pending.empty()) {
        return Clock::time_point::max();
    }
    return m_lastByte + m_gap;
}
