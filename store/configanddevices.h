#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QVariantMap>

class StoreConnection;

// The rows of `config` (the language) and `Device` (the device tree as a search left it).
// They belong to the GUI thread: every statement runs on the default connection.
class ConfigAndDevices
{
    // Its texts are the store's, under the store's own name.
    Q_DECLARE_TR_FUNCTIONS(LogReader)

public:
    explicit ConfigAndDevices(StoreConnection &connection);

    QVariantMap readConfig();
    // True when stored, or kept to be stored once another program's lock clears.
    bool updateConfig(const QString &code, const QString &value);

    QList<QVariantMap> readDevices();
    void saveDevice(int no, char color, int group, const QString &phase);
    void resetDeviceStatus();
    void moveDevice(int from, int to);

private:
    StoreConnection &m_connection;
};
