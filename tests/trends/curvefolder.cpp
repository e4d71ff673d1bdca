/*
 * Builds a throwaway application folder for one curve test. The constructor builds the database in
 * a temporary directory, adds xml/, points AppFolder there and opens the test's own connection,
 * stopping at the first failure and keeping its reason in m_error. The helpers write or copy curve
 * XML into xml/, insert and read Curve rows through that connection, and can zero one database
 * page on disk. Free functions build curve XML text and read a workbook through an external Python
 * script.
 */
#include "curvefolder.h"

#include "appfolder.h"
#include "testdatabase.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>

CurveFolder::CurveFolder()
{
    // Each step needs the one before. An early failure leaves m_db null, so db() and the row
    // helpers must not be used while error() is not empty.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    m_error = TestDatabase::build(m_dir.path());
    if (!m_error.isEmpty()) {
        return;
    }
    if (!QDir(m_dir.path()).mkpath(QStringLiteral("xml"))) {
        m_error = QStringLiteral("no folder xml");
        return;
    }
    AppFolder::setPath(m_dir.path());
    m_db = std::make_unique<FixtureConnection>(filePath(QStringLiteral("data.db3")),
                                               QStringLiteral("curve-test"));
    if (!m_db->isOpen()) {
        m_error = QStringLiteral("the test's own connection did not open");
    }
}

CurveFolder::~CurveFolder()
{
    // The connection closes before AppFolder is cleared. m_dir is destroyed after this body and
    // removes the folder along with data.db3.
    m_db.reset();
    AppFolder::setPath(QString());
}

QString CurveFolder::path() const
{
    return m_dir.path();
}

QString CurveFolder::filePath(const QString &relative) const
{
    return QDir(m_dir.path()).filePath(relative);
}

bool CurveFolder::writeXml(const QString &name, const QByteArray &content)
{
    QFile file(filePath(QStringLiteral("xml/") + name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // A short write fails just as a failed open does.
    return file.write(content) == content.size();
}

bool CurveFolder::installXml(const QString &name)
{
    QFile source(TestDatabase::deployFolder() + QStringLiteral("/xml/") + name);
    if (!source.open(QIODevice::ReadOnly)) {
        return false;
    }
    return writeXml(name, source.readAll());
}

bool CurveFolder::installCurveXml(int showIntervalMs)
{
    QFile source(TestDatabase::deployFolder() + QStringLiteral("/xml/curve.xml"));
    if (!source.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray curve = source.readAll();
    // The exact installed text is required. A curve.xml without a 5000 ms showInterval makes the
    // copy fail instead of keeping the installed interval; for example, 200 gives
    // <showInterval>200</showInterval>.
    const QByteArray installed = "<showInterval>5000</showInterval>";
    if (!curve.contains(installed)) {
        return false;
    }
    curve.replace(installed,
                  "<showInterval>" + QByteArray::number(showIntervalMs) + "</showInterval>");
    return writeXml(QStringLiteral("curve.xml"), curve);
}

void CurveFolder::removeXml(const QString &name)
{
    QFile::remove(filePath(QStringLiteral("xml/") + name));
}

FixtureConnection &CurveFolder::db()
{
    return *m_db;
}

bool CurveFolder::insertCurve(const QString &tm, int address, int device, double value,
                              const QString &rcdtm, const QString &ename, const QString &cname)
{
    return m_db->exec(
        QStringLiteral("insert into Curve (tm,address,device,cname,ename,value,rcdtm) "
                       "values (?,?,?,?,?,?,?)"),
        {tm, address, device, cname.isNull() ? QVariant() : QVariant(cname),
         ename.isNull() ? QVariant() : QVariant(ename), value, rcdtm});
}

bool CurveFolder::useRollbackJournal()
{
    return m_db->scalar(QStringLiteral("pragma journal_mode=delete")).toString() ==
           QLatin1String("delete");
}

bool CurveFolder::corruptPageHolding(const QByteArray &marker)
{
    const int pageSize = m_db->scalar(QStringLiteral("pragma page_size")).toInt();
    // With a rollback journal every committed row is in data.db3 itself, so the marker can be
    // found in the file's bytes.
    if (pageSize <= 0 || !useRollbackJournal()) {
        return false;
    }
    QFile file(filePath(QStringLiteral("data.db3")));
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    const int at = bytes.indexOf(marker);
    // A marker that is absent or found twice fails, so the page to zero is never in doubt.
    if (at < 0 || bytes.indexOf(marker, at + 1) >= 0) {
        return false;
    }
    // With a 4096-byte page, a marker at byte 9000 lies on page 2, so bytes 8192 to 12287 are
    // overwritten with zeros.
    const qint64 page = at / pageSize;
    return file.seek(page * pageSize) && file.write(QByteArray(pageSize, '\0')) == pageSize &&
           file.flush();
}

QList<QVariantMap> CurveFolder::curveRows(const QString &where, const QVariantList &values)
{
    QList<QVariantMap> rows;
    QSqlQuery query(m_db->db());
    // The where text goes in as written and its ? placeholders are bound in order from values; an
    // empty where selects every row.
    query.prepare(QStringLiteral("select * from Curve ") +
                  (where.isEmpty() ? QString() : QStringLiteral("where ") + where) +
                  QStringLiteral(" order by id"));
    for (const QVariant &value : values) {
        query.addBindValue(value);
    }
    // A query that fails gives an empty list, the same as one that matches no rows.
    if (!query.exec()) {
        return rows;
    }
    while (query.next()) {
        QVariantMap row;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i) {
            row.insert(record.fieldName(i), query.value(i));
        }
        rows.append(row);
    }
    return rows;
}

int CurveFolder::curveCount(const QString &where, const QVariantList &values)
{
    // Uses the same where and values rules as curveRows, counting instead of fetching.
    return m_db
        ->scalar(QStringLiteral("select count(*) from Curve ") +
                     (where.isEmpty() ? QString() : QStringLiteral("where ") + where),
                 values)
        .toInt();
}

QByteArray curveXml(const QList<QByteArray> &groups)
{
    // Groups are joined with no separator; an empty list gives a curve element with no groups.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<curve>";
    for (const QByteArray &group : groups) {
        xml += "<group>" + group + "</group>";
    }
    return xml + "</curve>\n";
}

QByteArray curveItem(const QString &address, const QByteArray &extra)
{
    return "<item><address>" + address.toUtf8() + "</address>" + extra + "</item>";
}

QJsonObject openpyxlRead(const QString &file)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(OPENPYXL_READ_SCRIPT), file});
    // A run that does not end within 120 seconds, or exits non-zero, logs its stderr as a warning
    // and gives an empty object; under TestMessages that warning fails the running test unless it
    // is allowed.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        qWarning("openpyxl: %s", python.readAllStandardError().constData());
        return QJsonObject();
    }
    // Output that is not a JSON object also gives an empty object.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}
