#pragma once

#include "storedcurvebatch.h"

#include <QObject>

class LogReader;

// Reloads a device's recent curve from the table Curve when the device is selected: the
// samples of its newest recording within a day of its newest row, newest first, the last
// batch marked. Runs once in the curve panel's reload thread and then ends that thread.
// The device is the dynamic property "server", set before the thread starts.
//
// The samples go out in batches with their times already read: a queued call and a
// parsed row per sample cost the window many times what reading them cost the store.
class ReadDbCurveThread : public QObject
{
    Q_OBJECT

public:
    explicit ReadDbCurveThread(QObject *parent = nullptr);
    ~ReadDbCurveThread() override;

    // Samples per batch.
    static constexpr int BatchRows = 1000;

signals:
    void readCurveData(const StoredCurveBatch &batch);

public slots:
    void doRead();

private:
    LogReader *m_store = nullptr;
};
