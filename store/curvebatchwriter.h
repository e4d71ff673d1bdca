#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class QSqlQuery;
class StoreConnection;

// A curve worker's batches into `Curve`, and the purge of old rows behind each. They run on
// the instance's own connection, so a worker keeps to its thread; rows a lock keeps out wait
// in KeptCurveRows for the next batch.
class CurveBatchWriter
{
    // Its texts are the store's, under the store's own name.
    Q_DECLARE_TR_FUNCTIONS(LogReader)

public:
    explicit CurveBatchWriter(StoreConnection &connection);
    ~CurveBatchWriter();
    CurveBatchWriter(const CurveBatchWriter &) = delete;
    CurveBatchWriter &operator=(const CurveBatchWriter &) = delete;

    bool saveCurveRows(QList<QVariantMap> &rows);
    void purgeCurve();

    // The kind a failed curve write is told under, once until a write works again.
    static const QString &writeKind();

    // The insert of one row, and its values bound in the order of its columns; a row
    // without a usable time of its own is stamped `insertedAt`.
    static const QString &insertStatement();
    static void bindRow(QSqlQuery &query, const QVariantMap &row, const QString &insertedAt);

private:
    StoreConnection &m_connection;
    // Run for every row of every batch of a worker.
    std::unique_ptr<QSqlQuery> m_insert;
};
