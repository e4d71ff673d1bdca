/*
 * Reads and writes the config and Device tables through a StoreConnection on its default side.
 * Reads go through startRead() and endRead() with a Told kind and text, and return an empty result
 * when either step fails, so rows of a failed read are never handed out. Writes are given to
 * PendingChanges::store() as a lambda of statements together with a kind, a failure text and a
 * description for the log. The lambdas capture their values by copy, as a change may be kept and
 * stored after the call has returned.
 */
#include "configanddevices.h"

#include "pendingchanges.h"
#include "storeconnection.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Kinds of failure, each told once until it works again.
const QString configReadKind = QStringLiteral("store:config-read");
const QString configWriteKind = QStringLiteral("store:config-write");
const QString deviceReadKind = QStringLiteral("store:device-read");
const QString deviceWriteKind = QStringLiteral("store:device-write");

} // namespace

ConfigAndDevices::ConfigAndDevices(StoreConnection &connection)
    : m_connection(connection)
{
}

QVariantMap ConfigAndDevices::readConfig()
{
    QVariantMap config;
    // Shared by startRead() and endRead(), so both steps report under one kind and one text.
    const StoreConnection::Told told{configReadKind,
                                     [] { return tr("Read configuration from db fail."); }};
    std::optional<QSqlQuery> query = m_connection.startRead(
        StoreConnection::Side::Default, QStringLiteral("select code,code_v from config"), {}, told);
    if (!query) {
        return config;
    }
    while (query->next()) {
        // Column 0 is the code and column 1 its value; when a code repeats, the row read last
        // wins.
        config.insert(query->value(0).toString(), query->value(1));
    }
    // endRead() decides whether the rows read are complete; on false everything gathered is
    // dropped.
    return m_connection.endRead(*query, told) ? config : QVariantMap();
}

bool ConfigAndDevices::updateConfig(const QString &code, const QString &value)
{
    return PendingChanges::store(
        m_connection, configWriteKind, [] { return tr("Save configuration to db fail."); },
        QStringLiteral("configuration %1=%2").arg(code, value),
        [code, value](QSqlQuery &query) {
            return StoreConnection::run(
                query, QStringLiteral("update config set code_v=:codeV where code=:code"),
                {{":code", code}, {":codeV", value}});
        });
}

QList<QVariantMap> ConfigAndDevices::readDevices()
{
    QList<QVariantMap> devices;
    const StoreConnection::Told told{deviceReadKind,
                                     [] { return tr("Read device from db fail."); }};
    std::optional<QSqlQuery> query =
        m_connection.startRead(StoreConnection::Side::Default,
                               QStringLiteral("select device_no,device_group_id,device_color,"
                                              "phase from device where device_status=1"),
                               {}, told);
    if (!query) {
        return devices;
    }
    // Each row becomes a map with the keys no, group, color and phase; only rows whose
    // device_status is 1 are selected.
    while (query->next()) {
        QVariantMap device;
        device.insert(QStringLiteral("no"), query->value(0));
        device.insert(QStringLiteral("group"), query->value(1));
        device.insert(QStringLiteral("color"), query->value(2));
        device.insert(QStringLiteral("phase"), query->value(3));
        devices.append(device);
    }
    return m_connection.endRead(*query, told) ? devices : QList<QVariantMap>();
}

void ConfigAndDevices::saveDevice(int no, char color, int group, const QString &phase)
{
    // The colour is stored as a one-character text: the char 'G' becomes "G".
    const QString colorText = QString(QChar::fromLatin1(color));
    // Never null: a unit that left its parallel system has no phase, not an unknown one.
    const QString phaseText = phase.isNull() ? QStringLiteral("") : phase;
    PendingChanges::store(
        m_connection, deviceWriteKind, [] { return tr("Save device to db fail."); },
        QStringLiteral("device %1 (%2, group %3)").arg(no).arg(colorText).arg(group),
        [no, group, colorText, phaseText](QSqlQuery &query) {
            // Updates first; an insert follows only when no row with this number exists.
            if (!StoreConnection::run(query,
                                      QStringLiteral("update Device set device_group_id=:group,"
                                                     "device_status=1,device_color=:color,"
                                                     "phase=:phase where device_no=:no"),
                                      {{":no", no},
                                       {":group", group},
                                       {":color", colorText},
                                       {":phase", phaseText}})) {
                return false;
            }
            // Zero rows affected means the number is not stored yet, so the insert below adds it.
            if (query.numRowsAffected() >= 1) {
                return true;
            }
            // The inserted row takes its device_addr from the literal in the statement; the update
            // above never writes that column.
            return StoreConnection::run(
                query,
                QStringLiteral("insert into Device (device_no,device_addr,"
                               "device_group_id,device_status,device_color,phase) "
                               "values (:no,'0xE201',:group,1,:color,:phase)"),
                {{":no", no}, {":group", group}, {":color", colorText}, {":phase", phaseText}});
        });
}

void ConfigAndDevices::moveDevice(int from, int to)
{
    PendingChanges::store(
        m_connection, deviceWriteKind, [] { return tr("Save device to db fail."); },
        QStringLiteral("device %1 moved to address %2").arg(from).arg(to),
        [from, to](QSqlQuery &query) {
            // Any row already at the target number is deleted first, so the moved row does not end
            // up beside it; && skips the update when the delete fails and returns false.
            return StoreConnection::run(query,
                                        QStringLiteral("delete from Device where device_no=:to"),
                                        {{":to", to}}) &&
                   StoreConnection::run(query,
                                        QStringLiteral("update Device set "
                                                       "device_no=:to where "
                                                       "device_no=:from"),
                                        {{":to", to}, {":from", from}});
        });
}

void ConfigAndDevices::resetDeviceStatus()
{
    PendingChanges::store(
        m_connection, deviceWriteKind, [] { return tr("Save device to db fail."); },
        QStringLiteral("every device marked silent"),
        [](QSqlQuery &query) {
            // Run with exec() directly, as there is nothing to bind; every active device becomes
            // silent, and saveDevice() sets status 1 again for each one stored afterwards.
            return query.exec(
                QStringLiteral("update Device set device_status=0 where device_status=1"));
        });
}
