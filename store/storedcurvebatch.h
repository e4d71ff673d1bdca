#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

// One stored curve sample as a reload hands it on: its time already read from the
// stored text, so the window never parses a row.
struct StoredSample
{
    qint64 msecs = 0; // milliseconds since the epoch
    int address = 0;
    double value = 0.0;
};

// A run of one device's stored samples of one recording, newest first. The last batch of
// a reload says so, and may carry no samples at all (a device without rows). A reload that
// stopped on a store failure marks its last batch failed: the batches before it are part of
// the day at most.
struct StoredCurveBatch
{
    int device = 0;
    QString tag;
    QVector<StoredSample> samples;
    bool last = false;
    bool failed = false;
};

Q_DECLARE_METATYPE(StoredCurveBatch)
