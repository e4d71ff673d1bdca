#pragma once

#include <QList>
#include <QMap>
#include <QPoint>

// The samples a chart draws, by series: an int key (a register address) with samples of a
// time (milliseconds since the epoch) and a value, oldest first. Live samples queue at the
// end of their series, stored ones in front, until a pass of the chart merges them. A series
// keeps the day back from the current time only, up to MaxSamples. A live sample stamped
// after the current time (a clock that was set wrong) waits in its queue until its time has
// come, and then joins its series where its time puts it.
//
// Each sample has a slot for the pixel the chart computes for it; a series counts the
// samples merged at either end since the chart last computed its pixels, so a pass that
// changed neither the window nor the scale computes only those.
class ChartSamples
{
public:
    // Samples per series, and per queue of samples not merged yet.
    static constexpr int MaxSamples = 100000;
    // Stored samples merged into a series per pass while their reload runs. Once the reload
    // has ended, a pass takes all of them.
    static constexpr int StoredPerPass = 1000;

    struct Series
    {
        QList<qint64> times; // milliseconds since the epoch
        QList<double> values;
        // The pixel of each sample; the first and last few may wait for the next pass.
        QList<QPoint> pixels;
        // The first newFront and the last newBack samples wait for their pixel: a sample
        // that joined between two others counts the samples after it too.
        int newFront = 0;
        int newBack = 0;
        bool allNew = true;
        double low = 0.0;
        double high = 0.0;
    };

    // Queues a live sample; without a pass that merges them only the newest MaxSamples stay.
    void queueLive(int key, qint64 msecs, double value);
    // Queues a stored sample in front of the ones queued before; callers hand them newest
    // first, so beyond MaxSamples the oldest are refused.
    void queueStored(int key, qint64 msecs, double value);
    // Forgets every series and every queued sample.
    void clear();
    // Hands the series over and forgets them; the queues stay.
    QMap<int, Series> takeSeries();
    // The reload of the stored day has ended: its samples open their series themselves.
    void storedDayComplete() { m_storedComplete = true; }

    // Merges the queued live samples stamped at or before `now` into their series, in the
    // order of their times, and returns how many; later ones wait. A key's stored samples are
    // merged once it has a series, so once the stored day is complete, every key with queued
    // stored samples gets one.
    int mergeLive(qint64 now);
    // Merges queued stored samples in front of their series: all of them once the stored
    // day is complete, a slice each pass before. True while more wait; *merged, when given,
    // is how many went in.
    bool mergeStored(int *merged = nullptr);
    // Drops what lies before `cutoff` and what exceeds MaxSamples. True when a sample went.
    bool dropOld(qint64 cutoff);
    // The earliest time and the value range of all series, the range holding 0; false
    // when no series holds a sample.
    bool extent(qint64 *earliest, double *lowest, double *highest) const;

    bool isEmpty() const { return m_series.isEmpty(); }
    const QMap<int, Series> &series() const { return m_series; }
    // For the chart to fill in the pixels and reset what counts as new.
    QMap<int, Series> &series() { return m_series; }
    int queuedLive(int key) const { return m_pendingTimes.value(key).size(); }
    int queuedStored(int key) const { return m_pendingStoredTimes.value(key).size(); }
    // True when a live sample stamped at or before `now` waits for a pass.
    bool anyDueLive(qint64 now) const;
    // The earliest time of a queued live sample stamped after `now`; -1 when none waits.
    qint64 nextDue(qint64 now) const;

private:
    // Merges one sample at the front (stored) or the end (live) of a series, or between two
    // of its samples where its time falls among them.
    static void take(Series *s, qint64 time, double value, bool atFront);
    static void measure(Series *s);

    QMap<int, Series> m_series;
    QMap<int, QList<double>> m_pendingValues;
    QMap<int, QList<qint64>> m_pendingTimes;
    QMap<int, QList<double>> m_pendingStoredValues;
    QMap<int, QList<qint64>> m_pendingStoredTimes;
    bool m_storedComplete = false;
};
