#pragma once

#include "storeconnection.h"
#include "storedcurvebatch.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QSqlError;
class QSqlQuery;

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

    // With `onRow`, each row goes there as it is read and an empty map marks the end. A read
    // that stopped on an error is told, and `failure` (empty when every row was read) says
    // what the user is told: the rows then are not the whole history.
    QList<QVariantMap> readCurveHistory(int device, const RowSink &onRow,
                                        QString *failure = nullptr);
    // The history as samples, batchRows at a time, the last batch marked, and marked failed
    // when the read stopped on an error.
    void readRecentCurve(int device, int batchRows, const BatchSink &onBatch);

private:
    enum class Newest { Found, None, Failed };

    void readFailed(const QSqlError &error);
    static StoreConnection::Told curveRead();
    // The tag of the device's newest recording and the time a day before its newest row;
    // Failed (told, with `failure` as by readCurveHistory) when they cannot be read.
    Newest newestRecording(int device, QString *tag, QString *cutoff, QString *failure);

    StoreConnection &m_connection;
    // Asked at every batch of a worker.
    std::unique_ptr<QSqlQuery> m_newestTag;
};
