#include "chartsamples.h"

#include <algorithm>

void ChartSamples::queueLive(int key, qint64 msecs, double value)
{
    QList<qint64> &times = m_pendingTimes[key];
    QList<double> &values = m_pendingValues[key];
    times.append(msecs);
    values.append(value);
    // Without a running timer nothing merges them; keep only the newest.
    if (times.size() > MaxSamples) {
        times.removeFirst();
        values.removeFirst();
    }
}

void ChartSamples::queueStored(int key, qint64 msecs, double value)
{
    QList<qint64> &times = m_pendingStoredTimes[key];
    QList<double> &values = m_pendingStoredValues[key];
    // Stored samples come newest first: what arrives beyond the limit is the oldest.
    if (times.size() >= MaxSamples) {
        return;
    }
    times.prepend(msecs);
    values.prepend(value);
}

void ChartSamples::clear()
{
    m_series.clear();
    m_pendingValues.clear();
    m_pendingTimes.clear();
    m_pendingStoredValues.clear();
    m_pendingStoredTimes.clear();
    m_storedComplete = false;
}

QMap<int, ChartSamples::Series> ChartSamples::takeSeries()
{
    QMap<int, Series> taken = std::move(m_series);
    m_series.clear();
    return taken;
}

void ChartSamples::measure(Series *s)
{
    s->low = 0.0;
    s->high = 0.0;
    for (int i = 0; i < s->values.size(); ++i) {
        const double value = s->values.at(i);
        s->low = i == 0 ? value : qMin(s->low, value);
        s->high = i == 0 ? value : qMax(s->high, value);
    }
}

void ChartSamples::take(Series *s, qint64 time, double value, bool atFront)
{
    if (s->times.isEmpty()) {
        s->low = value;
        s->high = value;
    } else {
        s->low = qMin(s->low, value);
        s->high = qMax(s->high, value);
    }
    const int n = s->times.size();
    if (atFront && (n == 0 || time <= s->times.first())) {
        s->times.prepend(time);
        s->values.prepend(value);
        s->pixels.prepend(QPoint());
        ++s->newFront;
    } else if (!atFront && (n == 0 || time >= s->times.last())) {
        s->times.append(time);
        s->values.append(value);
        s->pixels.append(QPoint());
        ++s->newBack;
    } else {
        // Out of turn (a clock set back, a stored day overlapping the live samples): a series
        // out of order would cost every later pass the whole day again, where this costs the
        // samples after it once.
        const int at =
            int(std::upper_bound(s->times.cbegin(), s->times.cend(), time) - s->times.cbegin());
        s->times.insert(at, time);
        s->values.insert(at, value);
        s->pixels.insert(at, QPoint());
        if (at <= s->newFront) {
            ++s->newFront;
        } else {
            s->newBack = qMax(s->newBack + 1, n + 1 - at);
        }
    }
}

int ChartSamples::mergeLive(qint64 now)
{
    int merged = 0;
    for (auto key = m_pendingTimes.begin(); key != m_pendingTimes.end(); ++key) {
        QList<qint64> &times = key.value();
        QList<double> &values = m_pendingValues[key.key()];
        QList<qint64> laterTimes;
        QList<double> laterValues;
        QList<QPair<qint64, double>> due;
        for (int i = 0; i < times.size(); ++i) {
            // Stamped by a clock that ran ahead: drawn now it would lie past the window's
            // end; it is taken once the clock reaches it.
            if (times.at(i) > now) {
                laterTimes.append(times.at(i));
                laterValues.append(values.at(i));
                continue;
            }
            due.append({times.at(i), values.at(i)});
        }
        // A sample that waited for its time comes due beside ones queued after it but
        // stamped before it.
        std::stable_sort(due.begin(), due.end(),
                         [](const QPair<qint64, double> &a, const QPair<qint64, double> &b) {
                             return a.first < b.first;
                         });
        for (const QPair<qint64, double> &sample : qAsConst(due)) {
            take(&m_series[key.key()], sample.first, sample.second, false);
            ++merged;
        }
        times = laterTimes;
        values = laterValues;
    }
    // The stored day is drawn as soon as it is all here: waiting for a live sample left it
    // off the screen until the unit answered and the next refresh came.
    if (m_storedComplete) {
        for (auto key = m_pendingStoredTimes.cbegin(); key != m_pendingStoredTimes.cend(); ++key) {
            if (!key.value().isEmpty() && !m_series.contains(key.key())) {
                m_series.insert(key.key(), Series());
            }
        }
    }
    return merged;
}

bool ChartSamples::mergeStored(int *merged)
{
    bool backlog = false;
    int count = 0;
    for (auto key = m_series.begin(); key != m_series.end(); ++key) {
        Series &s = key.value();
        QList<qint64> &storedTimes = m_pendingStoredTimes[key.key()];
        QList<double> &storedValues = m_pendingStoredValues[key.key()];
        // A whole reloaded day goes in at once: in slices, every slice moved the window and
        // the scale, and so computed every point held again.
        const int slice = m_storedComplete ? storedTimes.size() : StoredPerPass;
        for (int n = 0; n < slice && !storedTimes.isEmpty(); ++n) {
            take(&s, storedTimes.takeLast(), storedValues.takeLast(), true);
            ++count;
        }
        backlog = backlog || !storedTimes.isEmpty();
    }
    if (merged) {
        *merged = count;
    }
    return backlog;
}

bool ChartSamples::anyDueLive(qint64 now) const
{
    for (auto key = m_pendingTimes.cbegin(); key != m_pendingTimes.cend(); ++key) {
        for (const qint64 time : key.value()) {
            if (time <= now) {
                return true;
            }
        }
    }
    return false;
}

qint64 ChartSamples::nextDue(qint64 now) const
{
    qint64 next = -1;
    for (auto key = m_pendingTimes.cbegin(); key != m_pendingTimes.cend(); ++key) {
        for (const qint64 time : key.value()) {
            if (time > now && (next < 0 || time < next)) {
                next = time;
            }
        }
    }
    return next;
}

bool ChartSamples::dropOld(qint64 cutoff)
{
    bool droppedAny = false;
    for (auto key = m_series.begin(); key != m_series.end(); ++key) {
        Series &s = key.value();
        int dropped = 0;
        bool extremeDropped = false;
        while (dropped < s.times.size() && s.times.at(dropped) < cutoff) {
            const double value = s.values.at(dropped);
            extremeDropped = extremeDropped || value <= s.low || value >= s.high;
            ++dropped;
        }
        const int excess = s.times.size() - dropped - MaxSamples;
        if (excess > 0) {
            dropped += excess;
            extremeDropped = true;
        }
        if (dropped > 0) {
            droppedAny = true;
            s.times.erase(s.times.begin(), s.times.begin() + dropped);
            s.values.erase(s.values.begin(), s.values.begin() + dropped);
            s.pixels.erase(s.pixels.begin(), s.pixels.begin() + dropped);
            s.newFront = qMax(0, s.newFront - dropped);
            s.newBack = qMin(s.newBack, s.times.size());
        }
        if (extremeDropped) {
            measure(&s);
        }
    }
    return droppedAny;
}

bool ChartSamples::extent(qint64 *earliest, double *lowest, double *highest) const
{
    bool any = false;
    *earliest = 0;
    *lowest = 0.0;
    *highest = 0.0;
    for (auto key = m_series.cbegin(); key != m_series.cend(); ++key) {
        const Series &s = key.value();
        if (s.times.isEmpty()) {
            continue;
        }
        const qint64 first = s.times.first();
        *earliest = any ? qMin(*earliest, first) : first;
        any = true;
        *lowest = qMin(*lowest, s.low);
        *highest = qMax(*highest, s.high);
    }
    return any;
}
