/*
 * Lays out an application folder for benchmarks and fills its curve table with made-up history.
 * The curve items come from the curve description, each with an address. layOutFolder builds the
 * database, copies the XML files and points the application folder at the result. write inserts
 * one row per item per sample time in a single transaction on a connection of its own.
 * reloadCommands gives the sqlite3 tool the statements that read the last day of that history
 * back.
 */
#include "storedcurves.h"

#include "appfolder.h"
#include "curvedescription.h"
#include "testdatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>

namespace {

// One addressed curve item: its address decoded from hex text, its two names, and its decimals,
// which stay -1 unless the description sets them.
struct Item
{
    int address = 0;
    QString cname;
    QString ename;
    int decimals = -1;
};

// An empty list results both when the description cannot be read and when no item has an address.
QList<Item> items()
{
    QList<Item> found;
    const CurveDescription description = CurveDescription::read();
    if (description.status != CurveDescription::Status::Ok) {
        return found;
    }
    for (const CurveDescription::Group &group : description.groups) {
        for (const QVariantMap &map : group.items) {
            if (!CurveDescription::hasAddress(map)) {
                continue;
            }
            found.append(
                {CurveDescription::hexAddress(map.value(QStringLiteral("address")).toString()),
                 map.value(QStringLiteral("cname")).toString(),
                 map.value(QStringLiteral("ename")).toString(),
                 CurveDescription::rateDecimals(map)});
        }
    }
    return found;
}

} // namespace

namespace StoredCurves {

QString stamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMddhhmmss"));
}

// An empty xmlFiles list means every .xml file in the deployed folder. The first failure stops the
// work and returns its message, and the application folder is moved only once everything has
// succeeded; an empty string means success.
QString layOutFolder(const QString &folder, const QStringList &xmlFiles)
{
    const QDir installed(QDir(TestDatabase::deployFolder()).filePath(QStringLiteral("xml")));
    const QStringList files =
        xmlFiles.isEmpty() ? installed.entryList({QStringLiteral("*.xml")}, QDir::Files) : xmlFiles;
    const QDir xml(QDir(folder).filePath(QStringLiteral("xml")));
    if (!QDir().mkpath(xml.path())) {
        return QStringLiteral("cannot make %1").arg(xml.path());
    }
    const QString built = TestDatabase::build(folder);
    if (!built.isEmpty()) {
        return built;
    }
    for (const QString &file : files) {
        if (!QFile::copy(installed.filePath(file), xml.filePath(file))) {
            return QStringLiteral("cannot copy %1").arg(file);
        }
    }
    AppFolder::setPath(folder);
    return QString();
}

QList<int> itemAddresses()
{
    QList<int> addresses;
    for (const Item &item : items()) {
        addresses.append(item.address);
    }
    return addresses;
}

History write(const QString &database, int device, int hours, int sampleSecs)
{
    History history;
    // Whole seconds, as the store keeps them; the newest row a little in the past.
    const QDateTime newest = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 10);
    // The tag marks the start of the span, hours before the newest row, and every row written
    // shares it.
    const QString tag = stamp(newest.addSecs(-qint64(hours) * 3600));
    const QList<Item> curves = items();
    if (curves.isEmpty()) {
        std::fprintf(stderr, "no curve items in curve.xml\n");
        return history;
    }
    const QString connection = QStringLiteral("storedcurves");
    int written = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(database);
        bool ok = db.open() && db.transaction();
        {
            QSqlQuery insert(db);
            ok = ok && insert.prepare(QStringLiteral(
                           "insert into Curve (tm,address,device,cname,ename,value,rcdtm) "
                           "values (?,?,?,?,?,?,?)"));
            // With 24 hours and 5-second samples there are 17280 samples; i counts down, so rows
            // go in oldest first and i 0 lands on newest.
            const int samples = hours * 3600 / sampleSecs;
            for (int i = samples - 1; ok && i >= 0; --i) {
                const QString rcdtm = stamp(newest.addSecs(-qint64(i) * sampleSecs));
                for (int c = 0; ok && c < curves.size(); ++c) {
                    const Item &item = curves.at(c);
                    // Something that moves, in the range of a unit's readings.
                    const double raw = double((i * 7 + c * 13) % 3000);
                    insert.addBindValue(tag);
                    insert.addBindValue(item.address);
                    insert.addBindValue(device);
                    insert.addBindValue(item.cname);
                    insert.addBindValue(item.ename);
                    insert.addBindValue(CurveDescription::decimalValue(
                        item.decimals > 0 ? raw / 10 : raw, item.decimals));
                    insert.addBindValue(rcdtm);
                    // The first failed insert ends both loops, because each loop tests ok.
                    ok = insert.exec();
                    written += ok ? 1 : 0;
                }
            }
            if (!ok) {
                std::fprintf(stderr, "curve rows not written: %s\n",
                             qPrintable(insert.lastError().text()));
            }
        }
        // The commit is attempted only when every insert succeeded, and any failure reports -1
        // rows even if some inserts went through.
        ok = ok && db.commit();
        db.close();
        if (!ok) {
            written = -1;
        }
    }
    // This runs after the scope closes, so no QSqlDatabase handle for the connection is still
    // alive when it is removed.
    QSqlDatabase::removeDatabase(connection);
    history.tag = tag;
    history.newest = newest;
    history.rows = written;
    return history;
}

QStringList reloadCommands(int device, const History &history)
{
    // The inner quotes keep the times bound as text. The first statement yields the newest row.
    // The second reads the rows of the history's tag stamped no earlier than one day before the
    // newest.
    return {QStringLiteral(".parameter set :device %1").arg(device),
            QStringLiteral(".parameter set :tm \"'%1'\"").arg(history.tag),
            QStringLiteral(".parameter set :rcdtm \"'%1'\"").arg(stamp(history.newest.addDays(-1))),
            QStringLiteral("select rcdtm,device,tm from Curve where device=:device order by "
                           "rcdtm desc limit 1;"),
            QStringLiteral("select address,value,rcdtm from Curve where tm=:tm and device=:device "
                           "and rcdtm>=:rcdtm order by rcdtm desc;")};
}

} // namespace StoredCurves
