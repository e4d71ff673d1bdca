#pragma once

#include <QString>

// Reads the store's local times, "yyyyMMddhhmmss", as milliseconds since the epoch, as
// QDateTime::fromString would, at a fraction of its cost: the local offset is looked up
// once per hour of text, and rows of a reload come hour after hour. One reader per run of
// rows; it is not shared between threads.
//
// Where the clocks go back, the texts of the repeated stretch name two instants an offset
// change apart: the reader gives the earlier, and laterMSecs() the later, for the one who
// knows in which order the rows came to choose.
class StoredTimeReader
{
public:
    // -1 when the text is no such time.
    qint64 toMSecs(const QString &text);
    // The later instant the text last read names too, when the clocks showed it twice; -1
    // when it names one instant.
    qint64 laterMSecs() const { return m_later; }

private:
    qint64 m_hourKey = -1;
    qint64 m_hourMSecs = 0;
    // For an hour the clocks show twice over: how far its second showing lies after the
    // first; 0 for an ordinary hour.
    qint64 m_repeatMSecs = 0;
    qint64 m_later = -1;
};
