// Every statement of LogReader against a fresh database built from data.sql.

#include "appfolder.h"
#include "logreader.h"
#include "storeclock.h"
#include "testdatabase.h"
#include "testmessages.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Every time in these tests is derived from this fixed moment, which init() hands to StoreClock,
// so that the reader's notion of now equals this value. For example, now.addDays(-2) stamps as
// 20240613120000.
const QDateTime now(QDate(2024, 6, 15), QTime(12, 0, 0));

// Gives the 14-digit form that the tm, rcdtm and fault_time columns hold. For example, now gives
// 20240615120000, and now.addSecs(-600) gives 20240615115000.
QString stamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMddhhmmss"));
}

// Builds one sample in the map form that saveCurveRow and saveCurveRows take. It has no rcdtm and
// no format, so the store fills or leaves those itself; tests that need them insert them
// afterwards.
QVariantMap curve(const QString &tm, int address, int device, double value)
{
    return {{QStringLiteral("tm"), tm},
            {QStringLiteral("address"), address},
            {QStringLiteral("device"), device},
            {QStringLiteral("cname"), QStringLiteral("负载功率")},
            {QStringLiteral("ename"), QStringLiteral("Load power")},
            {QStringLiteral("value"), value}};
}

// The exact key set that a row read back from Curve must carry. QVariantMap::keys() returns keys
// in sorted order, so this list is kept sorted and can be compared with keys() directly.
QStringList keysOfCurveRow()
{
    return {QStringLiteral("address"), QStringLiteral("charge"), QStringLiteral("cname"),
            QStringLiteral("device"),  QStringLiteral("ename"),  QStringLiteral("format"),
            QStringLiteral("rcdtm"),   QStringLiteral("tm"),     QStringLiteral("value")};
}

// Reduces rows to their value column in the order they were returned, so a single comparison
// checks both which rows came back and their order.
QList<double> valuesOf(const QList<QVariantMap> &rows)
{
    QList<double> values;
    for (const QVariantMap &row : rows) {
        values.append(row.value(QStringLiteral("value")).toDouble());
    }
    return values;
}

} // namespace

// Each test function gets a fresh folder and a fresh data.db3 from init(), and cleanup() takes
// them away again, so no test sees rows left by another.
class TestLogReader : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init() before each test function (and before each data row) and cleanup() after
    // it. A failed check in init() skips the test function.
    void init();
    void cleanup();

    void config_data();
    void config();

    void devices_data();
    void devices();

    void faults_data();
    void faults();

    void logRetention_data();
    void logRetention();

    void faultHistory_data();
    void faultHistory();
    void faultHistoryRetention_data();
    void faultHistoryRetention();
    void oldFaultRecordIsNotStoredAndDeletesNothing();

    // These curve tests pass a connection name, as the worker threads do; the other tests use the
    // default connection.
    void saveCurveRowsStoresBatch();
    void curveRowTime_data();
    void curveRowTime();
    void workerStatementsReleaseTheFile();
    void curvePurge_data();
    void curvePurge();

    void lastCurveTm_data();
    void lastCurveTm();

    void curveHistory_data();
    void curveHistory();
    void curveHistoryInterrupted_data();
    void curveHistoryInterrupted();

    void currentCurves();

    void connectionLifecycle();

private:
    // The database that TestDatabase::build lays out in the application folder. Fixtures open it
    // with their own connection names.
    QString dbPath() const { return QDir(m_app).filePath(QStringLiteral("data.db3")); }
    // Rows laid out with explicit insertion times, which saveCurveRows never takes.
    void addCurveRows(FixtureConnection &fixture, const QString &tm, int device,
                      const QDateTime &rcdtm, int count, int stepSecs = 0);

    // Owns the temporary folder. Resetting it in cleanup() deletes the folder together with
    // data.db3.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The application folder inside m_dir, which is handed to AppFolder so that LogReader finds
    // data.db3 there.
    QString m_app;
};

void TestLogReader::init()
{
    // A new QTemporaryDir for each function and row, so every row starts from the schema and data
    // that build() lays out.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_app = m_dir->filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(m_app));
    // build() returns an empty string on success and otherwise the reason, which the check prints.
    const QString failure = TestDatabase::build(m_app);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The folder and clock are set only after the database exists, so any LogReader created in the
    // test body opens the built file and stamps times with now.
    AppFolder::setPath(m_app);
    StoreClock::setNow(now);
}

void TestLogReader::cleanup()
{
    // A failed check may leave a default connection behind; the next test must
    // not inherit it, nor its folder.
    QSqlDatabase::removeDatabase(QString::fromLatin1(QSqlDatabase::defaultConnection));
    // An invalid QDateTime clears the fixed clock, and an empty path clears the folder, so nothing
    // from this test remains in the shared state.
    StoreClock::setNow(QDateTime());
    AppFolder::setPath(QString());
    // The folder is deleted last, after the default connection to its file has been removed.
    m_dir.reset();
}

// Inserts count rows for one device and recording tag, with values 0, 1, … and insertion times
// rcdtm + i*stepSecs. For example, rcdtm 11:00:00 with count 3 and step 60 gives 110000, 110100
// and 110200; with the default step of 0, every row shares rcdtm.
void TestLogReader::addCurveRows(FixtureConnection &fixture, const QString &tm, int device,
                                 const QDateTime &rcdtm, int count, int stepSecs)
{
    // A single transaction for the whole batch keeps the tens of thousands of rows in curvePurge
    // to one commit.
    fixture.db().transaction();
    QSqlQuery query(fixture.db());
    // The column list leaves out format, charge and status, so those take the defaults the schema
    // gives them.
    query.prepare(QStringLiteral("insert into Curve (tm,address,device,cname,ename,value,rcdtm) "
                                 "values (?,?,?,?,?,?,?)"));
    for (int i = 0; i < count; ++i) {
        query.addBindValue(tm);
        // Every row uses register 0x100 (256); the tests that call this helper tell rows apart by
        // device, tag and rcdtm only.
        query.addBindValue(0x100);
        query.addBindValue(device);
        query.addBindValue(QStringLiteral("负载功率"));
        query.addBindValue(QStringLiteral("Load power"));
        query.addBindValue(double(i));
        // Row i gets rcdtm shifted by i*stepSecs. The qint64 cast matches the type that addSecs
        // takes.
        query.addBindValue(stamp(rcdtm.addSecs(qint64(i) * stepSecs)));
        QVERIFY(query.exec());
    }
    QVERIFY(fixture.db().commit());
}

// Each row names the config code that is written, the value written, the LANGUAGE value expected
// afterwards and the expected number of config rows.
void TestLogReader::config_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("rows");

    QTest::newRow("switch to English") << "LANGUAGE"
                                       << "en"
                                       << "en" << 1;
    QTest::newRow("switch back to Chinese") << "LANGUAGE"
                                            << "cn"
                                            << "cn" << 1;
    // updateConfig reports success for an unknown code, but no THEME row appears: only existing
    // codes are updated.
    QTest::newRow("unknown code inserts nothing") << "THEME"
                                                  << "dark"
                                                  << "cn" << 1;
    // The value contains a quote and statement text. It comes back unchanged as the language, and
    // config still has its single row, which shows the value went in as a bound parameter.
    QTest::newRow("value is bound, not pasted") << "LANGUAGE"
                                                << "en' where 1=1; drop table config; --"
                                                << "en' where 1=1; drop table config; --" << 1;
}

void TestLogReader::config()
{
    QFETCH(QString, code);
    QFETCH(QString, value);
    QFETCH(QString, language);
    QFETCH(int, rows);

    LogReader reader;
    QSignalSpy errors(&reader, &LogReader::error);
    // The built database starts with exactly one config entry, LANGUAGE=cn.
    QCOMPARE(reader.readConfig(),
             QVariantMap({{QStringLiteral("LANGUAGE"), QStringLiteral("cn")}}));
    QVERIFY(reader.updateConfig(code, value));

    const QVariantMap config = reader.readConfig();
    QCOMPARE(config.value(QStringLiteral("LANGUAGE")).toString(), language);
    QCOMPARE(config.size(), rows);
    // Holds for every row, including the THEME row, where updateConfig returned true.
    QVERIFY(!config.contains(QStringLiteral("THEME")));
    QCOMPARE(errors.count(), 0);
}

// preset rows are inserted straight into Device in column order (no, addr, group, status, color,
// phase). saves are calls to saveDevice. listed is what readDevices shows afterwards, and
// addresses is what the table itself holds.
void TestLogReader::devices_data()
{
    QTest::addColumn<QVariantList>("preset"); // rows: no, addr, group, status, color, phase
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QVariantList>("saves"); // calls: no, color, group, phase
    QTest::addColumn<QString>("listed");     // no:group:color:phase, in address order
    QTest::addColumn<QString>("addresses");  // no:device_addr of every row

    // A device that saveDevice inserts gets the address 0xE201, as the addresses column shows.
    QTest::newRow("new address is inserted")
        << QVariantList() << false << QVariantList{QVariantList{5, 'S', 0, ""}} << "5:0:S:"
        << "5:0xE201";
    QTest::newRow("new parallel unit is inserted with its phase")
        << QVariantList() << false << QVariantList{QVariantList{4, 'G', 2, "120°"}} << "4:2:G:120°"
        << "4:0xE201";
    // An update changes group, color and phase but keeps the register 0xE300 that the preset row
    // had.
    QTest::newRow("listed address is updated, its register kept")
        << QVariantList{QVariantList{5, "0xE300", 0, 0, "R", "A"}} << false
        << QVariantList{QVariantList{5, 'P', 3, "C"}} << "5:3:P:C"
        << "5:0xE300";
    QTest::newRow("a unit that left its parallel system loses its phase")
        << QVariantList{QVariantList{6, "0xE201", 3, 1, "G", "B"}} << false
        << QVariantList{QVariantList{6, 'G', 0, ""}} << "6:0:G:"
        << "6:0xE201";
    QTest::newRow("saving twice keeps one row")
        << QVariantList() << false
        << QVariantList{QVariantList{7, 'S', 1, ""}, QVariantList{7, 'T', 3, "A"}} << "7:3:T:A"
        << "7:0xE201";
    // resetDeviceStatus leaves readDevices empty while both rows stay in the table.
    QTest::newRow("reset hides every device, keeps the rows")
        << QVariantList{QVariantList{1, "0xE201", 0, 1, "S", ""},
                        QVariantList{2, "0xE201", 1, 1, "P", "B"}}
        << true << QVariantList() << ""
        << "1:0xE201 2:0xE201";
    // After a reset, only devices that are saved again (2 and the new 9) are listed. Device 1
    // stays in the table but is hidden.
    QTest::newRow("a search relists only the devices that answer")
        << QVariantList{QVariantList{1, "0xE201", 0, 1, "S", ""},
                        QVariantList{2, "0xE201", 1, 1, "P", "B"}}
        << true << QVariantList{QVariantList{2, 'R', 0, ""}, QVariantList{9, 'S', 0, ""}}
        << "2:0:R: 9:0:S:"
        << "1:0xE201 2:0xE201 9:0xE201";
}

void TestLogReader::devices()
{
    QFETCH(QVariantList, preset);
    QFETCH(bool, reset);
    QFETCH(QVariantList, saves);
    QFETCH(QString, listed);
    QFETCH(QString, addresses);

    {
        // The preset goes in through a fixture that closes at the end of this scope, before the
        // reader opens the file.
        FixtureConnection fixture(dbPath(), QStringLiteral("fixture"));
        for (const QVariant &row : preset) {
            QVERIFY(fixture.exec(QStringLiteral("insert into Device values (?,?,?,?,?,?)"),
                                 row.toList()));
        }
    }

    LogReader reader;
    QSignalSpy errors(&reader, &LogReader::error);
    if (reset) {
        reader.resetDeviceStatus();
    }
    for (const QVariant &save : saves) {
        const QVariantList args = save.toList();
        // The color travels through the variant as a number; char() turns it back into the letter
        // that saveDevice takes.
        reader.saveDevice(args.at(0).toInt(), char(args.at(1).toInt()), args.at(2).toInt(),
                          args.at(3).toString());
    }

    QList<QVariantMap> devices = reader.readDevices();
    // Sorting by device number makes the compared string independent of the order readDevices
    // returns.
    std::sort(devices.begin(), devices.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value(QStringLiteral("no")).toInt() < b.value(QStringLiteral("no")).toInt();
    });
    QStringList shown;
    for (const QVariantMap &device : devices) {
        // A listed device carries exactly these four keys; the address and status stay out of it.
        QCOMPARE(device.keys(), QStringList({QStringLiteral("color"), QStringLiteral("group"),
                                             QStringLiteral("no"), QStringLiteral("phase")}));
        shown << QStringLiteral("%1:%2:%3:%4")
                     .arg(device.value(QStringLiteral("no")).toInt())
                     .arg(device.value(QStringLiteral("group")).toInt())
                     .arg(device.value(QStringLiteral("color")).toString(),
                          device.value(QStringLiteral("phase")).toString());
    }
    QCOMPARE(shown.join(QLatin1Char(' ')), listed);

    // A separate connection reads the table directly, so rows hidden from readDevices still count
    // here.
    FixtureConnection check(dbPath(), QStringLiteral("check"));
    QSqlQuery query(check.db());
    QVERIFY(
        query.exec(QStringLiteral("select device_no,device_addr from Device order by device_no")));
    QStringList stored;
    while (query.next()) {
        stored << query.value(0).toString() + QLatin1Char(':') + query.value(1).toString();
    }
    QCOMPARE(stored.join(QLatin1Char(' ')), addresses);
    QCOMPARE(errors.count(), 0);
}

void TestLogReader::faults_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("affect");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("descEn");
    QTest::addColumn<QString>("nameEn");

    QTest::newRow("output short circuit stops the output")
        << 10 << "Y"
        << "输出短路"
        << "A short circuit was detected on the output; the output was switched off."
        << "Output short circuit";
    QTest::newRow("battery low is a warning") << 7 << "N"
                                              << "电池电量低"
                                              << "The battery voltage is close to the discharge "
                                                 "cut-off; the output will soon be switched off."
                                              << "Battery low";
    QTest::newRow("parallel phase error stops the output")
        << 31 << "Y"
        << "并机相序错误"
        << "The phase settings or output phase sequence of the parallel system do not match the "
           "wiring."
        << "Parallel phase error";
    QTest::newRow("grid under-frequency is a warning")
        << 43 << "N"
        << "市电频率过低"
        << "The grid frequency is below the allowed range; the load was moved to the battery."
        << "Grid under-frequency";
}

// Every row of the deployed faults.csv must come back from readFaults as one complete entry, and
// four sample codes must carry the texts listed in faults_data.
void TestLogReader::faults()
{
    QFETCH(int, code);
    QFETCH(QString, affect);
    QFETCH(QString, name);
    QFETCH(QString, descEn);
    QFETCH(QString, nameEn);

    QFile csv(QDir(TestDatabase::deployFolder()).filePath(QStringLiteral("faults.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // Data rows of the CSV: trimmed() drops a trailing newline so that no empty last line is
    // counted, and the header line is subtracted.
    const int csvRows = csv.readAll().trimmed().split('\n').size() - 1;

    LogReader reader;
    QSignalSpy errors(&reader, &LogReader::error);
    const QVariantList faults = reader.readFaults();
    QCOMPARE(faults.size(), csvRows);
    QCOMPARE(errors.count(), 0);

    QSet<int> codes;
    QVariantMap found;
    for (const QVariant &entry : faults) {
        const QVariantMap fault = entry.toMap();
        // Each fault entry has eight fields, and the loop below requires all of them to be
        // non-empty.
        QCOMPARE(fault.size(), 8);
        const int faultCode = fault.value(QStringLiteral("code")).toInt();
        // Codes lie in 1..60 and appear only once; a duplicate would fail on the contains check
        // before insertion.
        QVERIFY(faultCode >= 1 && faultCode <= 60);
        QVERIFY(!codes.contains(faultCode));
        codes.insert(faultCode);
        const QString flag = fault.value(QStringLiteral("affect")).toString();
        QVERIFY2(flag == QLatin1String("Y") || flag == QLatin1String("N"), qPrintable(flag));
        for (const QString &key : fault.keys()) {
            QVERIFY2(!fault.value(key).toString().isEmpty(),
                     qPrintable(QStringLiteral("code %1 has no %2").arg(faultCode).arg(key)));
        }
        if (faultCode == code) {
            // If the row's code never appears, found stays empty and the comparisons below fail.
            found = fault;
        }
    }
    QCOMPARE(found.value(QStringLiteral("affect")).toString(), affect);
    QCOMPARE(found.value(QStringLiteral("name")).toString(), name);
    QCOMPARE(found.value(QStringLiteral("desc_en")).toString(), descEn);
    QCOMPARE(found.value(QStringLiteral("name_en")).toString(), nameEn);
}

// Ten days is 864000 s. An age of exactly 864000 is deleted and 863999 is kept, so a text goes
// once it is ten days old or older, counted back from now.
void TestLogReader::logRetention_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<qint64>("ageSecs");
    QTest::addColumn<bool>("kept");

    const qint64 tenDays = 10 * 86400;
    QTest::newRow("exactly ten days old is deleted") << 1 << tenDays << false;
    QTest::newRow("one second younger is kept") << 1 << tenDays - 1 << true;
    QTest::newRow("one second older is deleted") << 1 << tenDays + 1 << false;
    // An old text of device 9 goes when device 1 inserts one, so log retention is not per device.
    QTest::newRow("another device's old text is deleted too") << 9 << tenDays + 3600 << false;
    QTest::newRow("today's text is kept") << 9 << qint64(60) << true;
}

// A stored text of a given age is deleted or kept when insertLog writes a new text, and the new
// text is stored exactly as given.
void TestLogReader::logRetention()
{
    QFETCH(int, device);
    QFETCH(qint64, ageSecs);
    QFETCH(bool, kept);

    // For example, the age 864000 gives the stamp 20240605120000 for the old row.
    const QString oldTm = stamp(now.addSecs(-ageSecs));
    {
        FixtureConnection fixture(dbPath(), QStringLiteral("fixture"));
        QVERIFY(fixture.exec(QStringLiteral("insert into Log values (?,?,?)"),
                             {device, oldTm, QStringLiteral("old")}));
    }

    LogReader reader;
    QSignalSpy errors(&reader, &LogReader::error);
    // Quote, double quote, percent signs and %s must all reach log_text unchanged.
    const QString text = QStringLiteral("PV 1 OK; 100% ' \" %s");
    // Inserting a text is what runs the retention delete; no other call is made before the check.
    reader.insertLog(1, now.addSecs(-5), text);

    FixtureConnection check(dbPath(), QStringLiteral("check"));
    QCOMPARE(check.scalar(QStringLiteral("select count(*) from Log where tm=?"), {oldTm}).toInt(),
             kept ? 1 : 0);
    QCOMPARE(check
                 .scalar(QStringLiteral("select log_text from Log where device=1 and tm=?"),
                         {stamp(now.addSecs(-5))})
                 .toString(),
             text);
    QCOMPARE(errors.count(), 0);
}

void TestLogReader::faultHistory_data()
{
    // Each record is a call to recordFaultHistory with a code and a 14-digit time.
    QTest::addColumn<QVariantList>("records"); // calls: code, time
    QTest::addColumn<int>("stored");

    const QString t1 = stamp(now.addDays(-2));
    const QString t2 = stamp(now.addDays(-1));
    QTest::newRow("a record is stored with its texts") << QVariantList{QVariantList{10, t1}} << 1;
    QTest::newRow("the same record twice is stored once")
        << QVariantList{QVariantList{10, t1}, QVariantList{10, t1}} << 1;
    QTest::newRow("same code at another time is a new record")
        << QVariantList{QVariantList{10, t1}, QVariantList{10, t2}} << 2;
    // Code 999 has no entry in the fault table, so nothing is stored for it.
    QTest::newRow("a code without fault text stores nothing")
        << QVariantList{QVariantList{999, t1}} << 0;
}

// The join requires the stored name and description to equal the fault table's texts for the same
// code, so every stored record took its texts from there.
void TestLogReader::faultHistory()
{
    QFETCH(QVariantList, records);
    QFETCH(int, stored);

    LogReader reader;
    QSignalSpy errors(&reader, &LogReader::error);
    for (const QVariant &record : records) {
        const QVariantList args = record.toList();
        reader.recordFaultHistory(args.at(0).toInt(), args.at(1).toString());
    }

    FixtureConnection check(dbPath(), QStringLiteral("check"));
    QCOMPARE(check.scalar(QStringLiteral("select count(*) from FaultHis")).toInt(), stored);
    QCOMPARE(check
                 .scalar(QStringLiteral("select count(*) from FaultHis h join fault f on "
                                        "f.fault_code=h.fault_code and f.fault_name=h.fault_name "
                                        "and f.fault_desc=h.fault_desc"))
                 .toInt(),
             stored);
    QCOMPARE(errors.count(), 0);
}

// Thirty days is 2592000 s; an age of exactly that is deleted, as with log texts.
void TestLogReader::faultHistoryRetention_data()
{
    QTest::addColumn<qint64>("ageSecs");
    QTest::addColumn<bool>("kept");

    const qint64 thirtyDays = 30 * 86400;
    QTest::newRow("exactly thirty days old is deleted") << thirtyDays << false;
    QTest::newRow("one second younger is kept") << thirtyDays - 1 << true;
    QTest::newRow("one second older is deleted") << thirtyDays + 1 << false;
}

// A fault record is kept or deleted by its age when recordFaultHistory stores a new record.
void TestLogReader::faultHistoryRetention()
{
    QFETCH(qint64, ageSecs);
    QFETCH(bool, kept);

    const QString oldTime = stamp(now.addSecs(-ageSecs));
    {
        FixtureConnection fixture(dbPath(), QStringLiteral("fixture"));
        // The aged record goes in directly, since recordFaultHistory does not store records that
        // are already past retention.
        QVERIFY(fixture.exec(QStringLiteral("insert into FaultHis values (?,?,?,?)"),
                             {5, oldTime, QStringLiteral("电池过压"), QStringLiteral("old")}));
    }

    LogReader reader;
    // Storing code 6 at now runs the delete, and the second check shows it was stored once.
    reader.recordFaultHistory(6, stamp(now));

    FixtureConnection check(dbPath(), QStringLiteral("check"));
    QCOMPARE(
        check.scalar(QStringLiteral("select count(*) from FaultHis where fault_time=?"), {oldTime})
            .toInt(),
        kept ? 1 : 0);
    QCOMPARE(
        check.scalar(QStringLiteral("select count(*) from FaultHis where fault_code=6")).toInt(),
        1);
}

// A record that is already past retention is not stored and triggers no deletion, while the next
// record that is stored does remove the stale one.
void TestLogReader::oldFaultRecordIsNotStoredAndDeletesNothing()
{
    // Lists stored records as code@time, oldest first. A failed query gives an empty list, which
    // fails the comparison.
    const auto stored = [this]() {
        FixtureConnection check(dbPath(), QStringLiteral("check"));
        QSqlQuery query(check.db());
        QStringList records;
        if (query.exec(
                QStringLiteral("select fault_code,fault_time from FaultHis order by fault_time"))) {
            while (query.next()) {
                records << query.value(0).toString() + QLatin1Char('@') + query.value(1).toString();
            }
        }
        return records;
    };

    LogReader reader;
    const QString recent = stamp(now.addDays(-3));
    const QString old = stamp(now.addDays(-31));
    const QString later = stamp(now.addDays(-1));
    reader.recordFaultHistory(10, recent);
    QCOMPARE(stored(), QStringList({QStringLiteral("10@") + recent}));
    // A record already past retention, left from an earlier run.
    const QString stale = stamp(now.addDays(-40));
    {
        FixtureConnection fixture(dbPath(), QStringLiteral("fixture"));
        QVERIFY(fixture.exec(QStringLiteral("insert into FaultHis values (?,?,?,?)"),
                             {5, stale, QStringLiteral("电池过压"), QStringLiteral("old")}));
    }
    const QStringList before{QStringLiteral("5@") + stale, QStringLiteral("10@") + recent};

    // Stored, it would go with the next record while other old records stayed; it is not
    // stored, and it deletes nothing either.
    reader.recordFaultHistory(7, old);
    QCOMPARE(stored(), before);
    // Exactly thirty days old is already past retention, so it is refused like the 31-day record.
    reader.recordFaultHistory(7, stamp(now.addDays(-30)));
    QCOMPARE(stored(), before);

    // A record within retention is stored and its delete takes the 40-day record along with it.
    reader.recordFaultHistory(12, later);
    QCOMPARE(stored(),
             QStringList({QStringLiteral("10@") + recent, QStringLiteral("12@") + later}));
}

// One batch through a worker's connection stores every map as a row, fills or keeps rcdtm, and
// empties the list it was given.
void TestLogReader::saveCurveRowsStoresBatch()
{
    const QString tag = stamp(now.addSecs(-600));
    QVariantMap withOwnTime = curve(tag, 0x120, 3, 1.5);
    // A usable 14-digit time, even one far in the past, is kept as the row's rcdtm.
    withOwnTime.insert(QStringLiteral("rcdtm"), QStringLiteral("19990101000000"));
    QVariantMap withFormat = curve(tag, 0x121, 3, -2.25);
    withFormat.insert(QStringLiteral("format"), QStringLiteral("%.2f"));
    // An rcdtm that is not a 14-digit time is replaced by the insertion time, stamp(now).
    withFormat.insert(QStringLiteral("rcdtm"), QStringLiteral("yesterday"));
    // A map without cname and ename stores nulls in those columns.
    QVariantMap unnamed;
    unnamed.insert(QStringLiteral("tm"), tag);
    unnamed.insert(QStringLiteral("address"), 0x122);
    unnamed.insert(QStringLiteral("device"), 3);
    unnamed.insert(QStringLiteral("value"), 48.0);
    QList<QVariantMap> rows{withOwnTime, withFormat, unnamed};

    LogReader reader(nullptr, QStringLiteral("SaveCurveThread"));
    QSignalSpy errors(&reader, &LogReader::error);
    QVERIFY(reader.saveCurveRows(rows));
    // saveCurveRows takes the list by reference and clears it after storing.
    QVERIFY(rows.isEmpty());
    QCOMPARE(errors.count(), 0);

    FixtureConnection check(dbPath(), QStringLiteral("check"));
    QSqlQuery query(check.db());
    // Rows are read back in insertion order by id. Addresses 0x120, 0x121 and 0x122 show up as
    // 288, 289 and 290.
    QVERIFY(query.exec(QStringLiteral("select tm,address,device,cname,ename,value,format,charge,"
                                      "rcdtm,status from Curve order by id")));
    QStringList stored;
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < 10; ++i) {
            // Nulls are written out as null, so they stay distinct from empty strings.
            fields << (query.isNull(i) ? QStringLiteral("null") : query.value(i).toString());
        }
        stored << fields.join(QLatin1Char('|'));
    }
    // Every new row has status Y and a null charge, and a value of 48.0 reads back as 48.
    const QString at = stamp(now);
    // A row keeps the time its sample was taken; one without a usable time gets the time of
    // its insertion.
    QCOMPARE(stored, QStringList({tag + "|288|3|负载功率|Load power|1.5|null|null|19990101000000|Y",
                                  tag + "|289|3|负载功率|Load power|-2.25|%.2f|null|" + at + "|Y",
                                  tag + "|290|3|null|null|48|null|null|" + at + "|Y"}));

    // An empty batch still succeeds and writes nothing.
    QList<QVariantMap> none;
    QVERIFY(reader.saveCurveRows(none));
    QCOMPARE(check.scalar(QStringLiteral("select count(*) from Curve")).toInt(), 3);
}

// Only a 14-digit string that names a real calendar moment is kept as rcdtm; every other value,
// including the empty string, is replaced by stamp(now).
void TestLogReader::curveRowTime_data()
{
    QTest::addColumn<QString>("taken");
    QTest::addColumn<bool>("kept");

    QTest::newRow("a second before now") << "20240615115959" << true;
    QTest::newRow("leap day") << "20240229235959" << true;
    QTest::newRow("midnight") << "20240615000000" << true;
    QTest::newRow("no leap day that year") << "20230229120000" << false;
    QTest::newRow("month 13") << "20241315120000" << false;
    QTest::newRow("day 0") << "20240600120000" << false;
    QTest::newRow("hour 24") << "20240615240000" << false;
    QTest::newRow("minute 60") << "20240615126000" << false;
    QTest::newRow("second 60") << "20240615120060" << false;
    QTest::newRow("a letter") << "2024061512000x" << false;
    QTest::newRow("a sign") << "+2024061512000" << false;
    QTest::newRow("one digit short") << "2024061512000" << false;
    QTest::newRow("one digit long") << "202406151200000" << false;
    QTest::newRow("with separators") << "2024-06-15 12:00:00" << false;
    QTest::newRow("none") << "" << false;
}

// Each batch uses its own register, 0x120 + batch, so the two rows are checked apart.
void TestLogReader::curveRowTime()
{
    QFETCH(QString, taken);
    QFETCH(bool, kept);

    // Two batches through one worker's connection: the second runs the statement the
    // first prepared.
    LogReader reader(nullptr, QStringLiteral("SaveCurveThread"));
    for (int batch = 0; batch < 2; ++batch) {
        QVariantMap row = curve(stamp(now.addSecs(-600)), 0x120 + batch, 3, batch);
        row.insert(QStringLiteral("rcdtm"), taken);
        QList<QVariantMap> rows{row};
        QVERIFY(reader.saveCurveRows(rows));
    }
    FixtureConnection check(dbPath(), QStringLiteral("check"));
    for (int batch = 0; batch < 2; ++batch) {
        QCOMPARE(
            check.scalar(QStringLiteral("select rcdtm from Curve where address=?"), {0x120 + batch})
                .toString(),
            kept ? taken : stamp(now));
    }
}

// In write-ahead-log mode, a checkpoint that finds no open read transaction on the reader's side
// reports 0 in its first column. That result is required after each lastCurveTm and saveCurveRows
// call, over three rounds.
void TestLogReader::workerStatementsReleaseTheFile()
{
    {
        FixtureConnection fixture(dbPath(), QStringLiteral("fixture"));
        // Device 1 has three rows of tag 20240615080000 from now-3600 s; device 2 has two rows of
        // tag 20240614080000 from now-600 s.
        addCurveRows(fixture, QStringLiteral("20240615080000"), 1, now.addSecs(-3600), 3, 60);
        addCurveRows(fixture, QStringLiteral("20240614080000"), 2, now.addSecs(-600), 2, 60);
    }
    LogReader reader(nullptr, QStringLiteral("ReadAddDeviceThread"));
    FixtureConnection other(dbPath(), QStringLiteral("other"));
    // A checkpoint that must wait for a reader reports itself busy (first column 1). A reader
    // holds it back only when it began while the log had frames, so another writer puts some
    // there before each read.
    const QString checkpoint = QStringLiteral("pragma wal_checkpoint(TRUNCATE)");
    // Changing only value leaves rcdtm, and so the answers of lastCurveTm, unchanged.
    const QString write = QStringLiteral("update Curve set value=value+1 where device=1");
    for (int round = 0; round < 3; ++round) {
        // Statements kept from one call to the next answer each call for its own device.
        QVERIFY(other.exec(write));
        QCOMPARE(reader.lastCurveTm(1), QStringLiteral("20240615080000"));
        QCOMPARE(other.scalar(checkpoint).toInt(), 0);
        QVERIFY(other.exec(write));
        // Round 0 saves a device 2 row stamped now-10 s, which is newer than that device's rows at
        // now-600 and now-540, so from round 1 on its tag 20240615110000 is the answer.
        QCOMPARE(reader.lastCurveTm(2),
                 round == 0 ? QStringLiteral("20240614080000") : QStringLiteral("20240615110000"));
        QCOMPARE(reader.lastCurveTm(3), QString());
        QCOMPARE(other.scalar(checkpoint).toInt(), 0);

        QVERIFY(other.exec(write));
        QVariantMap row = curve(QStringLiteral("20240615110000"), 0x120, 2, round);
        // Round r stamps now + r - 10 s, so each saved row is newer than the one before.
        row.insert(QStringLiteral("rcdtm"), stamp(now.addSecs(round - 10)));
        QList<QVariantMap> rows{row};
        QVERIFY(reader.saveCurveRows(rows));
        QCOMPARE(other.scalar(checkpoint).toInt(), 0);
    }
    // The two preset rows of device 2 plus one saved row per round make 5.
    QCOMPARE(other.scalar(QStringLiteral("select count(*) from Curve where device=2")).toInt(), 5);
}

// The cut-off is 93600 s, that is 26 h, before now. Rows go only when more than 5000 lie strictly
// before it, and then those exactly at it go too. For example, 5001 + 2 + 1 rows with a batch of 1
// leave the young row and the new one: 2.
void TestLogReader::curvePurge_data()
{
    QTest::addColumn<int>("older");    // strictly before the 26-hour cut-off
    QTest::addColumn<int>("atCutoff"); // exactly at it
    QTest::addColumn<int>("younger");  // one second after it
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("remaining");

    QTest::newRow("5000 old rows are kept") << 5000 << 1 << 1 << 1 << 5003;
    QTest::newRow("5001 old rows go, with those at the cut-off") << 5001 << 2 << 1 << 1 << 2;
    QTest::newRow("rows at the cut-off are not counted as old") << 5000 << 20 << 0 << 1 << 5021;
    // With a batch of 0, saveCurveRows never purges, so all 5003 rows stay.
    QTest::newRow("an empty batch never purges") << 5001 << 1 << 1 << 0 << 5003;
    // Many times the rows one chunk of the purge deletes.
    QTest::newRow("a purge of many rows leaves exactly the young ones")
        << 45001 << 3 << 7 << 1 << 8;
}

// A batch saved through a worker connection purges old Curve rows of every device by the rule in
// curvePurge_data and never touches newer rows or the batch.
void TestLogReader::curvePurge()
{
    QFETCH(int, older);
    QFETCH(int, atCutoff);
    QFETCH(int, younger);
    QFETCH(int, batch);
    QFETCH(int, remaining);

    // now minus 26 h is 20240614100000.
    const QDateTime cutoff = now.addSecs(-93600);
    {
        FixtureConnection fixture(dbPath(), QStringLiteral("fixture"));
        // Old rows of two devices and two recordings: the purge is not per device.
        addCurveRows(fixture, QStringLiteral("20240610080000"), 1, cutoff.addSecs(-1 - (older / 2)),
                     older / 2, 1);
        addCurveRows(fixture, QStringLiteral("20240611080000"), 2,
                     cutoff.addSecs(-1 - (older - older / 2) + 1), older - older / 2, 1);
        addCurveRows(fixture, QStringLiteral("20240612080000"), 2, cutoff, atCutoff);
        addCurveRows(fixture, QStringLiteral("20240612080000"), 2, cutoff.addSecs(1), younger);
        QCOMPARE(
            fixture
                .scalar(QStringLiteral("select count(*) from Curve where rcdtm<?"), {stamp(cutoff)})
                .toInt(),
            older);
    }

    QList<QVariantMap> rows;
    for (int i = 0; i < batch; ++i) {
        // The batch maps carry no rcdtm, so they get the insertion time now, which is after the
        // cut-off.
        rows.append(curve(stamp(now), 0x100, 4, i));
    }
    LogReader reader(nullptr, QStringLiteral("ReadAddDeviceThread"));
    QVERIFY(reader.saveCurveRows(rows));

    FixtureConnection check(dbPath(), QStringLiteral("check"));
    QCOMPARE(check.scalar(QStringLiteral("select count(*) from Curve")).toInt(), remaining);
    // Whatever is purged or kept, every row after the cut-off and the new batch stay.
    QCOMPARE(
        check.scalar(QStringLiteral("select count(*) from Curve where rcdtm>?"), {stamp(cutoff)})
            .toInt(),
        younger + batch);
}

// lastCurveTm gives the tag of a device's row with the latest insertion time, or an empty string
// when the device has no rows.
void TestLogReader::lastCurveTm_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("expected");

    QTest::newRow("tag of the newest row by insertion time") << 1 << "20240614080000";
    QTest::newRow("a device's own rows only") << 2 << "20240601080000";
    QTest::newRow("no rows gives an empty tag") << 3 << "";
}

void TestLogReader::lastCurveTm()
{
    QFETCH(int, device);
    QFETCH(QString, expected);

    {
        FixtureConnection fixture(dbPath(), QStringLiteral("fixture"));
        // The newer tag was inserted earlier: insertion time decides, not the tag.
        addCurveRows(fixture, QStringLiteral("20240615080000"), 1, now.addSecs(-7200), 3, 60);
        // Device 1's older tag was inserted an hour later than its newer tag, so it is the one
        // expected.
        addCurveRows(fixture, QStringLiteral("20240614080000"), 1, now.addSecs(-3600), 3, 60);
        addCurveRows(fixture, QStringLiteral("20240601080000"), 2, now.addSecs(-60), 1);
    }
    LogReader reader(nullptr, QStringLiteral("ReadAddDeviceThread"));
    QCOMPARE(reader.lastCurveTm(device), expected);
}

void TestLogReader::curveHistory_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QList<double>>("values");

    // Layout (device, tag, insertion time, value) in curveHistory():
    // device 1, tag A: 1 at newest-1d-1s, 2 at newest-1d, 3 at newest-1h, 4 at newest
    // device 1, tag B: 9 at newest-2h (an older recording of the same day)
    // device 2, tag A: 7 at newest+30s, newer than device 1's newest
    // device 4, tag C: 5 at newest-10m and 6 at newest; tag D: 8 at now+36h (a clock that ran
    // ahead in an earlier recording)
    QTest::newRow("the newest recording, one day back, newest first")
        << 1 << "20240614120000" << QList<double>{4, 3, 2};
    QTest::newRow("another device with the same tag") << 2 << "20240614120000" << QList<double>{7};
    QTest::newRow("a device without rows") << 3 << "" << QList<double>{};
    // Device 4's row dated 36 h after now does not pick the recording; the tag of its newest row
    // at or before now does.
    QTest::newRow("a row ahead of now names no recording")
        << 4 << "20240615100000" << QList<double>{6, 5};
}

// readCurveHistory(device, true) returns the newest recording's last day of rows, newest first,
// and emits each row and then an empty map. With false, it returns the same rows and emits
// nothing.
void TestLogReader::curveHistory()
{
    QFETCH(int, device);
    QFETCH(QString, tag);
    QFETCH(QList<double>, values);

    const QString tagA = QStringLiteral("20240614120000");
    // newest lies 30 s before now, so device 2's row at newest+30 s is exactly now.
    const QDateTime newest = now.addSecs(-30);
    {
        FixtureConnection fixture(dbPath(), QStringLiteral("fixture"));
        const QVariantList rows[] = {
            {1, tagA, newest.addDays(-1).addSecs(-1), 1.0},
            {1, tagA, newest.addDays(-1), 2.0},
            {1, tagA, newest.addSecs(-3600), 3.0},
            {1, tagA, newest, 4.0},
            {1, QStringLiteral("20240615090000"), newest.addSecs(-7200), 9.0},
            {2, tagA, newest.addSecs(30), 7.0},
            {4, QStringLiteral("20240615100000"), newest.addSecs(-600), 5.0},
            {4, QStringLiteral("20240615100000"), newest, 6.0},
            {4, QStringLiteral("20240613080000"), now.addSecs(36 * 3600), 8.0},
        };
        for (const QVariantList &row : rows) {
            QVERIFY(fixture.exec(
                QStringLiteral("insert into Curve (device,tm,rcdtm,value,address,cname,ename) "
                               "values (?,?,?,?,256,'负载功率','Load power')"),
                {row.at(0), row.at(1), stamp(row.at(2).toDateTime()), row.at(3)}));
        }
    }

    LogReader reader(nullptr, QStringLiteral("ReadDbCurveThread"));
    QSignalSpy emitted(&reader, &LogReader::readCurveData);
    QSignalSpy errors(&reader, &LogReader::error);

    const QList<QVariantMap> rows = reader.readCurveHistory(device, true);
    QCOMPARE(valuesOf(rows), values);
    // One signal per row plus an empty map that closes the read.
    QCOMPARE(emitted.count(), rows.size() + 1);
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(emitted.at(i).at(0).toMap(), rows.at(i));
        QCOMPARE(rows.at(i).keys(), keysOfCurveRow());
        QCOMPARE(rows.at(i).value(QStringLiteral("tm")).toString(), tag);
        QCOMPARE(rows.at(i).value(QStringLiteral("device")).toInt(), device);
        // rcdtm comes back as the stored string, not as a converted time.
        QCOMPARE(rows.at(i).value(QStringLiteral("rcdtm")).type(), QVariant::String);
    }
    QVERIFY(emitted.last().at(0).toMap().isEmpty());
    QCOMPARE(errors.count(), 0);

    emitted.clear();
    QCOMPARE(valuesOf(reader.readCurveHistory(device, false)), values);
    QCOMPARE(emitted.count(), 0);
}

void TestLogReader::curveHistoryInterrupted_data()
{
    // A negative value asks for interruption before readCurveHistory starts.
    QTest::addColumn<int>(
        "interruptAfter"); // rows delivered before the request; -1: before the call
    QTest::addColumn<int>("returned");

    QTest::newRow("asked before the read") << -1 << 0;
    // Interruption requested while the second row is delivered stops the read with 2 rows, emitted
    // and returned.
    QTest::newRow("asked while rows arrive") << 2 << 2;
}

// A read that sees its thread's interruption request returns the rows delivered so far, sends no
// empty closing map and still drops its connection.
void TestLogReader::curveHistoryInterrupted()
{
    QFETCH(int, interruptAfter);
    QFETCH(int, returned);

    {
        FixtureConnection fixture(dbPath(), QStringLiteral("fixture"));
        addCurveRows(fixture, QStringLiteral("20240615080000"), 1, now.addSecs(-600), 5, 60);
    }

    // Interruption is a request to a worker thread, so the read runs in one.
    int emittedRows = 0;
    bool endMarker = false;
    int returnedRows = -1;
    // The lambda connection below has no receiver object, so it is called directly from within
    // readCurveHistory on the worker thread, and requestInterruption reaches the thread that is
    // reading.
    QThread *reload = QThread::create([&]() {
        LogReader reader(nullptr, QStringLiteral("ReadDbCurveThread"));
        QObject::connect(&reader, &LogReader::readCurveData, [&](const QVariantMap &row) {
            if (row.isEmpty()) {
                endMarker = true;
                return;
            }
            if (++emittedRows == interruptAfter) {
                QThread::currentThread()->requestInterruption();
            }
        });
        if (interruptAfter < 0) {
            QThread::currentThread()->requestInterruption();
        }
        returnedRows = reader.readCurveHistory(1, true).size();
    });
    reload->start();
    // The captured counters are read only after wait() has returned, once the thread has finished
    // writing them.
    QVERIFY(reload->wait(10000));
    delete reload;

    QCOMPARE(returnedRows, returned);
    QCOMPARE(emittedRows, returned);
    QVERIFY(!endMarker);
    // The reader was destroyed inside the thread, and its named connection went with it even
    // though the read stopped early.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("ReadDbCurveThread")));
}

// saveCurveRow marks old rows with status N, and readCurrentCurves returns a tag's rows with
// status Y, ordered by device, emitting each row without a closing empty map.
void TestLogReader::currentCurves()
{
    const QString oldTag = QStringLiteral("20240614080000");
    const QString newTag = QStringLiteral("20240615080000");

    LogReader reader;
    QSignalSpy errors(&reader, &LogReader::error);
    reader.saveCurveRow(curve(oldTag, 0x100, 2, 1));
    reader.saveCurveRow(curve(oldTag, 0x101, 2, 2));
    reader.saveCurveRow(curve(oldTag, 0x102, 1, 3));
    // A new recording of a device and register makes that register's rows of
    // other recordings old, and nothing else.
    reader.saveCurveRow(curve(newTag, 0x100, 2, 4));
    reader.saveCurveRow(curve(newTag, 0x100, 1, 5));

    FixtureConnection check(dbPath(), QStringLiteral("check"));
    QCOMPARE(check
                 .scalar(QStringLiteral("select group_concat(value) from (select value from "
                                        "Curve where status='N' order by id)"))
                 .toString(),
             QStringLiteral("1.0"));

    QSignalSpy emitted(&reader, &LogReader::readCurveData);
    const QList<QVariantMap> current = reader.readCurrentCurves(oldTag);
    // Ordered by device.
    QCOMPARE(valuesOf(current), QList<double>({3, 2}));
    QCOMPARE(emitted.count(), current.size());
    for (int i = 0; i < current.size(); ++i) {
        const QVariantMap &row = current.at(i);
        QCOMPARE(emitted.at(i).at(0).toMap(), row);
        QCOMPARE(row.keys(), keysOfCurveRow());
        QCOMPARE(row.value(QStringLiteral("tm")).toString(), oldTag);
        // These rows were saved without rcdtm, so each carries the insertion time.
        QCOMPARE(row.value(QStringLiteral("rcdtm")).toString(), stamp(now));
    }

    QCOMPARE(valuesOf(reader.readCurrentCurves(newTag)), QList<double>({5, 4}));
    QCOMPARE(reader.readCurrentCurves(QStringLiteral("20200101000000")).size(), 0);
    QCOMPARE(errors.count(), 0);
}

// The default connection opens on the first statement, not on construction. Destroying any
// default-connection instance removes it, and the next call from a remaining instance opens it
// again. A named worker connection comes and goes with its instance only.
void TestLogReader::connectionLifecycle()
{
    const QString defaultName = QString::fromLatin1(QSqlDatabase::defaultConnection);
    LogReader page; // kept for a page's lifetime
    QVERIFY(!QSqlDatabase::contains(defaultName));
    QCOMPARE(page.readConfig().value(QStringLiteral("LANGUAGE")).toString(), QStringLiteral("cn"));
    QVERIFY(QSqlDatabase::contains(defaultName));
    {
        LogReader once;
        // This instance opens the default connection that page already holds; its destruction
        // below removes it for both.
        QVERIFY(once.updateConfig(QStringLiteral("LANGUAGE"), QStringLiteral("en")));
    }
    // The short-lived instance dropped the shared default connection...
    QVERIFY(!QSqlDatabase::contains(defaultName));
    // ...and the long-lived one opens it again.
    QCOMPARE(page.readConfig().value(QStringLiteral("LANGUAGE")).toString(), QStringLiteral("en"));
    QVERIFY(QSqlDatabase::contains(defaultName));

    {
        LogReader worker(nullptr, QStringLiteral("SaveCurveThread"));
        // A device without Curve rows gives an empty tag, and the call opens the SaveCurveThread
        // connection.
        QCOMPARE(worker.lastCurveTm(1), QString());
        QVERIFY(QSqlDatabase::contains(QStringLiteral("SaveCurveThread")));
    }
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("SaveCurveThread")));
    // A worker's instance leaves the GUI thread's connection alone.
    QVERIFY(QSqlDatabase::contains(defaultName));
}

KARVEL_TEST_GUILESS_MAIN(TestLogReader)
#include "tst_logreader.moc"
