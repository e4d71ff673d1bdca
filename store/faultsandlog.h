#pragma once

#include <QCoreApplication>
#include <QString>
#include <QVariantList>

class QDateTime;
class StoreConnection;

// The installed fault table, the device log texts and the fault history. They belong to the
// GUI thread: every statement runs on the default connection.
class FaultsAndLog
{
    // Its texts are the store's, under the store's own name.
    Q_DECLARE_TR_FUNCTIONS(LogReader)

public:
    explicit FaultsAndLog(StoreConnection &connection);

    QVariantList readFaults();
    void insertLog(int device, const QDateTime &time, const QString &text);
    void recordFaultHistory(int code, const QString &time);

private:
    StoreConnection &m_connection;
};
