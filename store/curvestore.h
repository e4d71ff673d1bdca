#pragma once

#include "storedcurvebatch.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QSqlError;
class QSqlQuery;
class StoreConnection;

// The recording page's single curve rows, and the reads of `Curve` that name the newest
// recording, reload a chart or fill a workbook. The reads run on the instance's own
// connection, so a worker keeps to its thread; a single row is a change of the GUI thread.
class CurveStore
{
    // Its texts are the store's, under the store's own name.
    Q_DECLARE_TR_FUNCTIONS(LogReader)

public:
    using RowSink = std::function<void(const QVariantMap &row)>;
    using BatchSink = std::function<void(const StoredCurveBatch &batch)>;

    explicit CurveStore(StoreConnection &connection);
    ~CurveStore();
    CurveStore(const CurveStore &) = delete;
    CurveStore &operator=(const CurveStore &) = delete;

    void saveCurveRow(const QVariantMap &row);
    // Each row also goes to `onRow` as it is read.
    QList<QVariantMap> readCurrentCurves(const QString &tm, const RowSink &onRow);
    QString lastCurveTm(int device);

    // With `onRow`, each row goes there as it is read and an empty map marks the end.
    QList<QVariantMap> readCurveHistory(int device, const RowSink &onRow);
    // The history as samples, batchRows at a time, the last batch marked.
    void readRecentCurve(int device, int batchRows, const BatchSink &onBatch);

private:
    void readFailed(const QSqlError &error);
    // The tag of the device's newest recording and the time a day before its newest row;
    // false when it has no rows or they cannot be read (told).
    bool newestRecording(int device, QString *tag, QString *cutoff);

    StoreConnection &m_connection;
    // Asked at every batch of a worker.
    std::unique_ptr<QSqlQuery> m_newestTag;
};
