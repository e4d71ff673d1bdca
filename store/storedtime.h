#pragma once

#include <QString>

// Reads the store's local times, "yyyyMMddhhmmss", as milliseconds since the epoch, as
// QDateTime::fromString would, at a fraction of its cost: the local offset is looked up
// once per hour of text, and rows of a reload come hour after hour. One reader per run of
// rows; it is not shared between threads.
class StoredTimeReader
{
public:
    // -1 when the text is no such time.
    qint64 toMSecs(const QString &text);

private:
    qint64 m_hourKey = -1;
    qint64 m_hourMSecs = 0;
};
