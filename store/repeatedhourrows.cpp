/*
 * Resolves rows from a repeated local hour: add collects them, and take replays them in storing
 * order, moving a row to its later instant when rows stored before it already lie more than
 * PassedMs past its earlier one. It then returns them newest first and empties the holder.
 */
#include "repeatedhourrows.h"

#include <algorithm>

void RepeatedHourRows::add(qint64 stored, const StoredSample &sample, qint64 later)
{
    m_rows.append({stored, sample, later});
}

QVector<StoredSample> RepeatedHourRows::take(qint64 now)
{
    std::sort(m_rows.begin(), m_rows.end(),
              [](const Row &a, const Row &b) { return a.stored < b.stored; });
    QVector<StoredSample> placed;
    placed.reserve(m_rows.size());
    qint64 newest = 0;
    for (const Row &row : qAsConst(m_rows)) {
        StoredSample sample = row.sample;
        // The first row has nothing before it, so it keeps its earlier instant. Example: with
        // newest at 01:55 and a row's earlier instant at 01:05, it lies 50 min behind, over 10, so
        // it moves.
        const bool passed = !placed.isEmpty() && newest - sample.msecs > PassedMs;
        if (passed && row.later > sample.msecs && row.later <= now) {
            sample.msecs = row.later;
        }
        // Tracks the placed instant, so a moved row raises the bar for the rows stored after it.
        newest = qMax(newest, sample.msecs);
        placed.append(sample);
    }
    m_rows.clear();
    // Newest first, as the rest of the read; rows of one instant keep their stored order.
    std::stable_sort(
        placed.begin(), placed.end(),
        [](const StoredSample &a, const StoredSample &b) { return a.msecs > b.msecs; });
    return placed;
}
