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
    s->newest = 0;
    s->ordered = true;
    for (int i = 0; i < s->times.size(); ++i) {
        const double value = s->values.at(i);
        s->low = i == 0 ? value : qMin(s->low, value);
        s->high = i == 0 ? value : qMax(s->high, value);
        s->newest = qMax(s->newest, s->times.at(i));
        if (i > 0 && s->times.at(i) < s->times.at(i - 1)) {
            s->ordered = false;
        }
    }
}

void ChartSamples::take(Series *s, qint64 time, double value, bool atFront)
{
    if (s->times.isEmpty()) {
        s->low = value;
        s->high = value;
        s->newest = time;
    } else {
        s->ordered = s->ordered && (atFront ? time <= s->times.first() : time >= s->times.last());
        s->low = qMin(s->low, value);
        s->high = qMax(s->high, value);
        s->newest = qMax(s->newest, time);
    }
    if (atFront) {
        s->times.prepend(time);
        s->values.prepend(value);
        s->pixels.prepend(QPoint());
        ++s->newFront;
    } else {
        s->times.append(time);
        s->values.append(value);
        s->pixels.append(QPoint());
        ++s->newBack;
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
        for (int i = 0; i < times.size(); ++i) {
            // Stamped by a clock that ran ahead: drawn now it would lie past the window's
            // end; it is taken once the clock reaches it.
            if (times.at(i) > now) {
                laterTimes.append(times.at(i));
                laterValues.append(values.at(i));
                continue;
            }
            take(&m_series[key.key()], times.at(i), values.at(i), false);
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

bool ChartSamples::anyQueuedLive() const
{
    for (auto key = m_pendingTimes.cbegin(); key != m_pendingTimes.cend(); ++key) {
        if (!key.value().isEmpty()) {
            return true;
        }
    }
    return false;
}

bool ChartSamples::dropOld(qint64 cutoff)
{
    bool droppedAny = false;
    for (auto key = m_series.begin(); key != m_series.end(); ++key) {
        Series &s = key.value();
        int dropped = 0;
        bool extremeDropped = false;
        if (s.ordered) {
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
            continue;
        }
        // Times that went back (a clock set back): old samples may sit anywhere.
        QList<qint64> keptTimes;
        QList<double> keptValues;
        for (int i = 0; i < s.times.size(); ++i) {
            if (s.times.at(i) < cutoff) {
                ++dropped;
                continue;
            }
            keptTimes.append(s.times.at(i));
            keptValues.append(s.values.at(i));
        }
        if (dropped > 0) {
            s.times = keptTimes;
            s.values = keptValues;
        }
        const int excess = s.times.size() - MaxSamples;
        if (excess > 0) {
            s.times.erase(s.times.begin(), s.times.begin() + excess);
            s.values.erase(s.values.begin(), s.values.begin() + excess);
        }
        s.pixels = QList<QPoint>();
        s.pixels.reserve(s.times.size());
        for (int i = 0; i < s.times.size(); ++i) {
            s.pixels.append(QPoint());
        }
        s.allNew = true;
        droppedAny = droppedAny || dropped > 0 || excess > 0;
        measure(&s);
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
        qint64 first = s.times.first();
        if (!s.ordered) {
            first = *std::min_element(s.times.cbegin(), s.times.cend());
        }
        *earliest = any ? qMin(*earliest, first) : first;
        any = true;
        *lowest = qMin(*lowest, s.low);
        *highest = qMax(*highest, s.high);
    }
    return any;
}
