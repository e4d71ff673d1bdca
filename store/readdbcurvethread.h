#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

class LogReader;

// Reloads a device's recent curve from the table Curve when the device is selected: the
// rows of its newest recording within a day of its newest row, newest first, then an
// empty map as the end marker. Runs once in the curve panel's reload thread and then ends
// that thread. The device is the dynamic property "server", set before the thread starts.
//
// The rows go out in batches: a queued call per row cost the window more than reading
// the rows cost the store.
class ReadDbCurveThread : public QObject
{
    Q_OBJECT

public:
    explicit ReadDbCurveThread(QObject *parent = nullptr);
    ~ReadDbCurveThread() override;

    // Rows per batch.
    static constexpr int BatchRows = 1000;

signals:
    // A batch of rows, newest first; the last batch of a reload ends with the end marker.
    void readCurveRows(QList<QVariantMap> rows);

public slots:
    void doRead();

private:
    void take(const QVariantMap &row);

    LogReader *m_store = nullptr;
    QList<QVariantMap> m_batch;
};
