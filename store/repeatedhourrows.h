#pragma once

#include "storedcurvebatch.h"

#include <QVector>

// A unit's stored rows whose local time the clocks showed twice (the hour they go back), met
// together in a read by time. Their texts alone cannot say which showing each row was taken
// in; the order they were stored in can: one unit's rows are stored as they are taken.
class RepeatedHourRows
{
public:
    // How far a row may lie behind the unit's newest before it is taken for the second
    // showing: the recording worker and the save worker store one unit's rows a batch apart,
    // a second showing lies an offset change (an hour) behind.
    static constexpr qint64 PassedMs = 10 * 60 * 1000;

    // `stored` is the row's place in the order of storing (its id); `sample` carries the
    // earlier instant, `later` the second.
    void add(qint64 stored, const StoredSample &sample, qint64 later);
    bool isEmpty() const { return m_rows.isEmpty(); }
    // The rows held, newest first, each at its earlier instant unless the unit's rows stored
    // before it had passed that by more than PassedMs, or at its later one, unless that lies
    // after `now`. Holds nothing afterwards.
    QVector<StoredSample> take(qint64 now);

private:
    struct Row
    {
        qint64 stored = 0;
        StoredSample sample;
        qint64 later = 0;
    };
    QVector<Row> m_rows;
};
