// LogReader against databases that cannot serve it: missing, not a database,
// read-only, locked by another connection, full. Every operation must give its
// empty or false result with the error signal, commit nothing half-way, and
// leave no transaction or lock behind.

#include "appfolder.h"
#include "clog.h"
#include "keptcurverows.h"
#include "logreader.h"
#include "noticeboard.h"
#include "pendingchanges.h"
#include "storeclock.h"
#include "testdatabase.h"
#include "testmessages.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

namespace {

// Fixed clock for every case: the timestamps in the rows below fall on this day, and the log file
// checked in curveBatchKeptForRetry is named after it.
const QDateTime now(QDate(2024, 6, 15), QTime(12, 0, 0));
// Qt's default connection name; arrange() gets it for cases whose LogReader is built without a
// connection name, so the preset connection sits where that reader looks.
const QString defaultName = QString::fromLatin1(QSqlDatabase::defaultConnection);

// The ways the store can be broken, each laid out by arrange(); the data functions pick subsets of
// them as rows.
enum Fixture {
    Missing,
    EmptyFile,
    Garbage,
    Truncated,
    Directory,
    ReadOnly,
    Locked,
    CommitBlocked,
    DiskFull,
};

// Gives each fixture its row name in the data functions; writes_data joins it with writeName as
// "fixture: write".
const char *fixtureName(Fixture fixture)
{
    switch (fixture) {
    case Missing:
        return "missing file";
    case EmptyFile:
        return "empty file";
    case Garbage:
        return "not a database";
    case Truncated:
        return "truncated database";
    case Directory:
        return "a folder named data.db3";
    case ReadOnly:
        return "read-only";
    case Locked:
        return "write-locked by another connection";
    case CommitBlocked:
        return "commit blocked by a reader";
    case DiskFull:
        return "disk full";
    }
    // Reached only for a value outside the enum, which then gives an empty row name.
    return "";
}

// The write operations exercised by writes(), one case per LogReader write method.
enum Write {
    UpdateConfig,
    SaveDevice,
    ResetDeviceStatus,
    InsertLog,
    RecordFaultHistory,
    SaveCurveRow,
};

const char *writeName(Write write)
{
    switch (write) {
    case UpdateConfig:
        return "updateConfig";
    case SaveDevice:
        return "saveDevice";
    case ResetDeviceStatus:
        return "resetDeviceStatus";
    case InsertLog:
        return "insertLog";
    case RecordFaultHistory:
        return "recordFaultHistory";
    case SaveCurveRow:
        return "saveCurveRow";
    }
    return "";
}

// What the user is told when the store fails, one operation of each of its parts.
enum Told {
    ToldReadConfig,
    ToldUpdateConfig,
    ToldReadDevices,
    ToldSaveDevice,
    ToldReadFaults,
    ToldInsertLog,
    ToldRecordFaultHistory,
    ToldSaveCurveRows,
    ToldPurgeCurve,
    ToldReadCurveHistory,
};

// Builds one curve row as the store takes it: the keys are fixed, and only address and value vary.
// 288 is 0x120, the first address the batch tests use.
QVariantMap curve(int address, double value)
{
    return {{QStringLiteral("tm"), QStringLiteral("20240615080000")},
            {QStringLiteral("address"), address},
            {QStringLiteral("device"), 3},
            {QStringLiteral("cname"), QStringLiteral("电池电压")},
            {QStringLiteral("ename"), QStringLiteral("Battery voltage")},
            {QStringLiteral("value"), value}};
}

} // namespace

// Needed so that QTest::addColumn and QFETCH can carry these enums in their data tables.
Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(Told)

class TestLogReaderFailures : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each row of each test: it builds a fresh database in a new temporary folder, so
    // no case sees another's file.
    void init();
    // Runs after each row; it undoes init() and closes the connections arrange() left open.
    void cleanup();

    void reads_data();
    void reads();

    void writes_data();
    void writes();

    void curveBatchKeptForRetry_data();
    void curveBatchKeptForRetry();

    void refusedRowIsLeftOut();

    void failuresAreToldOnceUntilTheyWork();
    void failuresAreToldInTheUsersLanguage_data();
    void failuresAreToldInTheUsersLanguage();
    void missingDatabaseIsToldWithItsPath();
    void lockedChangesAreKeptInOrder();

private:
    // The store file inside the app folder that AppFolder::setPath points the program at.
    QString dbPath() const { return QDir(m_app).filePath(QStringLiteral("data.db3")); }
    // Lays out the fixture; the connection name is the one LogReader will use.
    void arrange(Fixture fixture, const QString &connection);
    // Ends the other connection's hold on the file.
    void release();
    // Every row of every table the program writes, to see that nothing changed.
    QString snapshot();
    // Whether a new writer gets the write lock at once.
    bool writableNow();
    // The file's bytes; empty when it is missing or a folder.
    QByteArray fileBytes() const;

    // Owns the temporary folder; resetting it in cleanup() deletes the folder with the database in
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_app;
    // The other program's connection holding a lock. release() ends its transaction.
    std::unique_ptr<FixtureConnection> m_holder;
    // Opened in arrange() under the connection name LogReader will use, with the options the
    // fixture needs: read-only, a short busy wait, or a page cap.
    std::unique_ptr<FixtureConnection> m_preset;
};

void TestLogReaderFailures::init()
{
    // Every case breaks the store on purpose; the reader says so in the log each time.
    TestMessages::allow(
        QStringLiteral("^LogReader: |^QSqlDatabasePrivate::database: unable to open"));
    // A fresh temporary folder per case. QVERIFY returns from init() if it cannot be made, and
    // QTest then skips the test body.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_app = m_dir->filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(m_app));
    // TestDatabase::build reports failure as a message; an empty string means the schema was
    // built.
    const QString failure = TestDatabase::build(m_app);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    AppFolder::setPath(m_app);
    StoreClock::setNow(now);
    // Rows a case left in the store's keeping belong to its own database.
    KeptCurveRows::take();
    // Each case starts with nothing told.
    for (const NoticeBoard::Notice &notice : NoticeBoard::notices()) {
        NoticeBoard::clear(notice.kind);
    }
}

void TestLogReaderFailures::cleanup()
{
    // Connections into the file go first, then the default connection name is dropped, then the
    // folder is removed, so no connection still refers to the deleted file.
    m_holder.reset();
    m_preset.reset();
    QSqlDatabase::removeDatabase(defaultName);
    StoreClock::setNow(QDateTime());
    AppFolder::setPath(QString());
    m_dir.reset();
}

void TestLogReaderFailures::arrange(Fixture fixture, const QString &connection)
{
    // The driver would wait five seconds for a lock; the tests need not.
    const QString shortWait = QStringLiteral("QSQLITE_BUSY_TIMEOUT=50");
    switch (fixture) {
    case Missing:
        // The file that init() built must exist for the removal to succeed; afterwards nothing is
        // at the path at all.
        QVERIFY(QFile::remove(dbPath()));
        break;
    case EmptyFile: {
        QFile file(dbPath());
        // Opening with Truncate leaves a zero-byte file, closed when the QFile leaves scope.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        break;
    }
    case Garbage: {
        QFile file(dbPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 512 lines of 25 bytes give a file of 12800 bytes with plain text where SQLite expects
        // its header, so SQLite rejects it as not a database.
        for (int i = 0; i < 512; ++i) {
            file.write("Inverter log, not SQLite\n");
        }
        break;
    }
    case Truncated: {
        // Page one (the schema) survives, the tables' pages do not.
        QFile file(dbPath());
        // The file must be longer than the cut, or resize would not remove any table data.
        QVERIFY(file.size() > 8192);
        QVERIFY(file.resize(8192));
        break;
    }
    case Directory:
        QVERIFY(QFile::remove(dbPath()));
        // A folder now stands where the file was, so the path exists but cannot be opened as a
        // file.
        QVERIFY(QDir().mkpath(dbPath()));
        break;
    case ReadOnly:
        // QSQLITE_OPEN_READONLY opens the file so that any write through this connection fails
        // with a read-only error, while reads still work.
        m_preset = std::make_unique<FixtureConnection>(dbPath(), connection,
                                                       QStringLiteral("QSQLITE_OPEN_READONLY"));
        QVERIFY(m_preset->isOpen());
        break;
    case Locked:
        m_preset = std::make_unique<FixtureConnection>(dbPath(), connection, shortWait);
        // A second connection plays the other program; its begin immediate takes SQLite's reserved
        // lock, so any other writer gets busy once the 50 ms wait ends.
        m_holder = std::make_unique<FixtureConnection>(dbPath(), QStringLiteral("holder"));
        QVERIFY(m_holder->exec(QStringLiteral("begin immediate")));
        QVERIFY(
            m_holder->exec(QStringLiteral("insert into Log values (1,'20240615115900','held')")));
        break;
    case CommitBlocked: {
        // With a rollback journal a reader's shared lock lets the inserts through
        // but makes the commit wait for it.
        {
            // Switched to a rollback journal for this case, since under WAL a reader's shared lock
            // would not stop another connection's commit.
            FixtureConnection journal(dbPath(), QStringLiteral("journal"));
            QSqlQuery query(journal.db());
            QVERIFY(query.exec(QStringLiteral("pragma journal_mode=delete")));
        }
        m_preset = std::make_unique<FixtureConnection>(dbPath(), connection, shortWait);
        m_holder = std::make_unique<FixtureConnection>(dbPath(), QStringLiteral("holder"));
        // A deferred begin takes no lock until the first read. The count query takes the shared
        // lock, and the lock stays held until release() rolls back.
        QVERIFY(m_holder->exec(QStringLiteral("begin")));
        QCOMPARE(m_holder->scalar(QStringLiteral("select count(*) from fault")).isValid(), true);
        break;
    }
    case DiskFull: {
        m_preset = std::make_unique<FixtureConnection>(dbPath(), connection);
        // max_page_count holds only for the connection that sets it. Capping it at the current
        // page count makes any insert that needs a new page fail as a full database, and only on
        // the connection named for LogReader.
        const int pages = m_preset->scalar(QStringLiteral("pragma page_count")).toInt();
        QVERIFY(pages > 0);
        QSqlQuery query(m_preset->db());
        QVERIFY(query.exec(QStringLiteral("pragma max_page_count=%1").arg(pages)));
        break;
    }
    }
}

void TestLogReaderFailures::release()
{
    // Rolling back drops the holder's locks and its uncommitted Log row before the connection
    // closes; a null holder makes this a no-op.
    if (m_holder) {
        m_holder->exec(QStringLiteral("rollback"));
        m_holder.reset();
    }
}

QString TestLogReaderFailures::snapshot()
{
    // Reads through its own connection, so it sees only committed rows, never the holder's
    // uncommitted insert.
    FixtureConnection check(dbPath(), QStringLiteral("snapshot"));
    QStringList lines;
    const QStringList tables{QStringLiteral("config"), QStringLiteral("Device"),
                             QStringLiteral("Curve"), QStringLiteral("Log"),
                             QStringLiteral("FaultHis")};
    for (const QString &table : tables) {
        QSqlQuery query(check.db());
        // Any table that cannot be read makes the whole snapshot this one word, so two broken
        // stores compare equal and any readable one differs from them.
        if (!query.exec(QStringLiteral("select * from ") + table)) {
            return QStringLiteral("unreadable");
        }
        while (query.next()) {
            // Each row becomes "table|field|field…", so a changed value in any column changes the
            // text.
            QStringList fields{table};
            for (int i = 0; i < query.record().count(); ++i) {
                fields << query.value(i).toString();
            }
            lines << fields.join(QLatin1Char('|'));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

bool TestLogReaderFailures::writableNow()
{
    // A busy timeout of 0 makes begin immediate fail at once instead of waiting while someone
    // still holds a lock.
    FixtureConnection probe(dbPath(), QStringLiteral("probe"),
                            QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    // begin immediate succeeds only if no other connection holds a reserved or stronger lock; the
    // rollback then frees the probe's own lock.
    const bool locked = probe.exec(QStringLiteral("begin immediate"));
    probe.exec(QStringLiteral("rollback"));
    return locked;
}

QByteArray TestLogReaderFailures::fileBytes() const
{
    QFile file(dbPath());
    // A missing file and a folder both give an empty array, so the comparisons in reads() and
    // writes() still work for those fixtures.
    if (!QFileInfo(dbPath()).isFile() || !file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.readAll();
}

void TestLogReaderFailures::reads_data()
{
    QTest::addColumn<Fixture>("fixture");
    // Only the fixtures that make the file itself unreadable; the others still allow reads.
    for (Fixture fixture : {Missing, EmptyFile, Garbage, Truncated, Directory}) {
        QTest::newRow(fixtureName(fixture)) << fixture;
    }
}

void TestLogReaderFailures::reads()
{
    QFETCH(Fixture, fixture);
    arrange(fixture, defaultName);
    // Taken after arrange() so the broken state is the baseline. A reader that created data.db3
    // for Missing, or rewrote the file, would fail the comparisons at the end.
    const QStringList filesBefore = QDir(m_app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QByteArray bytesBefore = fileBytes();

    {
        LogReader gui;
        QSignalSpy errors(&gui, &LogReader::error);
        // Each read gives its empty result and exactly one error signal; the count goes 1, 2, 3
        // because the spy accumulates.
        QVERIFY(gui.readConfig().isEmpty());
        QCOMPARE(errors.count(), 1);
        QVERIFY(gui.readDevices().isEmpty());
        QCOMPARE(errors.count(), 2);
        QVERIFY(gui.readFaults().isEmpty());
        QCOMPARE(errors.count(), 3);
        for (const QList<QVariant> &error : errors) {
            QVERIFY(!error.at(0).toString().isEmpty());
        }
    }
    {
        // A reader under the worker's connection name, with a second spy for the rows it streams.
        LogReader worker(nullptr, QStringLiteral("ReadDbCurveThread"));
        QSignalSpy errors(&worker, &LogReader::error);
        QSignalSpy rows(&worker, &LogReader::readCurveData);
        // An empty string when the last curve time of device 3 cannot be read.
        QCOMPARE(worker.lastCurveTm(3), QString());
        QVERIFY(worker.readCurrentCurves(QStringLiteral("20240615080000")).isEmpty());
        // A failed read of current curves streams no rows at all, not even an end marker.
        QCOMPARE(rows.count(), 0);
        QVERIFY(worker.readCurveHistory(3, true).isEmpty());
        // Only the end marker, so the chart knows the reload is over.
        QCOMPARE(rows.count(), 1);
        QVERIFY(rows.first().at(0).toMap().isEmpty());
        // Only a lower bound here: one or more errors from the worker's three calls.
        QVERIFY(errors.count() >= 3);
    }
    // Nothing was created or changed beside the program.
    QCOMPARE(QDir(m_app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
    QCOMPARE(fileBytes(), bytesBefore);
}

void TestLogReaderFailures::writes_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<Write>("write");
    // Five fixtures times six writes give thirty rows, named like "read-only: insertLog".
    for (Fixture fixture : {Missing, Garbage, ReadOnly, Locked, CommitBlocked}) {
        for (Write write : {UpdateConfig, SaveDevice, ResetDeviceStatus, InsertLog,
                            RecordFaultHistory, SaveCurveRow}) {
            QTest::addRow("%s: %s", fixtureName(fixture), writeName(write)) << fixture << write;
        }
    }
}

void TestLogReaderFailures::writes()
{
    QFETCH(Fixture, fixture);
    QFETCH(Write, write);
    // A kept change is tried again every 50 ms instead of every second: twelve rows wait for
    // a lock to clear, and what they check does not hang on the pause.
    PendingChanges::instance()->setRetryMs(50);
    // The guard sets the retry interval back to 0 when the function leaves, even when a failed
    // QVERIFY returns early.
    const auto restore = qScopeGuard([] { PendingChanges::instance()->setRetryMs(0); });

    {
        // Something for every write to change, so that a change would show.
        FixtureConnection setup(dbPath(), QStringLiteral("setup"));
        // Device 4 and one Curve row at address 288, so that saveDevice(4), resetDeviceStatus and
        // saveCurveRow each have an existing row that a write would visibly change.
        QVERIFY(setup.exec(QStringLiteral("insert into Device values (4,'0xE201',1,1,'S','A')")));
        QVERIFY(setup.exec(QStringLiteral("insert into Curve (tm,address,device,value,rcdtm) "
                                          "values ('20240614080000',288,3,1.0,'20240614090000')")));
    }
    // Taken before arrange(), because Missing and Garbage destroy the file that later snapshots
    // would read.
    const QString before = snapshot();
    arrange(fixture, defaultName);
    const QByteArray bytesBefore = fileBytes();
    // The GUI thread's own changes, its fault records and curve rows too, wait for a lock
    // held elsewhere and land after it.
    const bool kept = fixture == Locked || fixture == CommitBlocked;

    {
        LogReader reader;
        QSignalSpy errors(&reader, &LogReader::error);
        switch (write) {
        case UpdateConfig:
            // updateConfig reports true when the change is kept for later, and false when it fails
            // outright.
            QCOMPARE(reader.updateConfig(QStringLiteral("LANGUAGE"), QStringLiteral("en")), kept);
            break;
        case SaveDevice:
            // Device 4 already exists and device 8 does not, so both an update and an insert are
            // tried.
            reader.saveDevice(4, 'P', 2, QStringLiteral("120°"));
            reader.saveDevice(8, 'S', 0, QString());
            break;
        case ResetDeviceStatus:
            reader.resetDeviceStatus();
            break;
        case InsertLog:
            reader.insertLog(3, now, QStringLiteral("Battery low"));
            break;
        case RecordFaultHistory:
            reader.recordFaultHistory(7, QStringLiteral("20240615110000"));
            break;
        case SaveCurveRow:
            reader.saveCurveRow(curve(288, 2.0));
            break;
        }
        if (kept) {
            // A kept change raises no error, and the file stays as it was while the lock lasts.
            QCOMPARE(errors.count(), 0);
            QCOMPARE(snapshot(), before);
        } else {
            QVERIFY(errors.count() >= 1);
        }
        for (const QList<QVariant> &error : errors) {
            QVERIFY(!error.at(0).toString().isEmpty());
        }
        release();
        // Missing and Garbage have no readable file to lock; for the rest, a new writer must get
        // the lock at once, so the failed write left no open transaction.
        if (fixture != Missing && fixture != Garbage) {
            // Checked while the reader and its connection still live.
            QVERIFY(writableNow());
        }
    }

    if (kept) {
        // After release() the kept changes are retried every 50 ms; ten seconds bound the wait for
        // the queue to drain.
        QTRY_VERIFY_WITH_TIMEOUT(PendingChanges::instance()->isEmpty(), 10000);
        // Drops the preset connection before reading the result through a fresh one.
        m_preset.reset();
        FixtureConnection check(dbPath(), QStringLiteral("check"));
        switch (write) {
        case UpdateConfig:
            QCOMPARE(check
                         .scalar(QStringLiteral("select code_v from config where code=?"),
                                 {QStringLiteral("LANGUAGE")})
                         .toString(),
                     QStringLiteral("en"));
            break;
        case SaveDevice:
            QCOMPARE(check
                         .scalar(QStringLiteral("select group_concat(device_no||device_color||"
                                                "device_group_id||device_status) from "
                                                "(select * from Device order by device_no)"))
                         .toString(),
                     QStringLiteral("4P21,8S01"));
            break;
        case ResetDeviceStatus:
            QCOMPARE(check.scalar(QStringLiteral("select device_status from Device")).toInt(), 0);
            break;
        case InsertLog:
            QCOMPARE(check.scalar(QStringLiteral("select log_text from Log")).toString(),
                     QStringLiteral("Battery low"));
            break;
        case RecordFaultHistory:
            QCOMPARE(
                check.scalar(QStringLiteral("select fault_code||'@'||fault_time from FaultHis"))
                    .toString(),
                QStringLiteral("7@20240615110000"));
            break;
        case SaveCurveRow:
            QCOMPARE(check
                         .scalar(QStringLiteral("select group_concat(value||status) from "
                                                "(select * from Curve order by id)"))
                         .toString(),
                     QStringLiteral("1.0N,2.0Y"));
            break;
        }
        // Kept writes changed the file on purpose, so the unchanged checks below apply only to the
        // other fixtures.
        return;
    }

    switch (fixture) {
    case Missing:
        // The missing database must not have been created by any write.
        QVERIFY(QDir(m_app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        break;
    case Garbage:
        // Garbage is compared byte for byte, since snapshot() cannot read it.
        QCOMPARE(fileBytes(), bytesBefore);
        break;
    default:
        // ReadOnly, the only fixture left here, keeps every table row as it was.
        QCOMPARE(snapshot(), before);
        break;
    }
}

void TestLogReaderFailures::curveBatchKeptForRetry_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<QString>("logged");

    // Under another program's lock the store keeps the rows itself, so the worker goes on
    // sampling; for every other cause the caller keeps them.
    QTest::newRow(fixtureName(Missing)) << Missing << "[RERROR]Curve batch of 600 rows rolled back";
    QTest::newRow(fixtureName(Garbage)) << Garbage << "[RERROR]Curve batch of 600 rows rolled back";
    QTest::newRow(fixtureName(ReadOnly))
        << ReadOnly << "[RERROR]Curve batch of 600 rows rolled back";
    QTest::newRow(fixtureName(Locked))
        << Locked << "[RWARNING]Curve batch of 600 rows kept until data.db3 is free";
    QTest::newRow(fixtureName(CommitBlocked))
        << CommitBlocked << "[RWARNING]Curve batch of 600 rows kept until data.db3 is free";
    QTest::newRow(fixtureName(DiskFull))
        << DiskFull << "[RERROR]Curve batch of 600 rows rolled back";
}

void TestLogReaderFailures::curveBatchKeptForRetry()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, logged);

    CLogOptions options;
    // CLog is started with default options so the failed batch's message lands in the day's log
    // file read below.
    QVERIFY(CLog::init(options));
    const QString logFile = m_dir->filePath(QStringLiteral("logs/2024-06-15.log"));

    const QString worker = QStringLiteral("SaveCurveThread");
    arrange(fixture, worker);
    // Mirrors the store's choice: only Locked and CommitBlocked hand the rows to KeptCurveRows.
    const bool keptByStore = fixture == Locked || fixture == CommitBlocked;

    // Enough rows to need new pages, so that a full disk shows.
    QList<QVariantMap> rows;
    for (int i = 0; i < 600; ++i) {
        // Addresses cycle through 288 to 296 (i % 9), and values run 0, 0.5, … 299.5.
        rows.append(curve(0x120 + i % 9, i * 0.5));
    }
    // A copy to compare with, since saveCurveRows may empty the list it is given.
    const QList<QVariantMap> handedIn = rows;

    {
        LogReader reader(nullptr, worker);
        QSignalSpy errors(&reader, &LogReader::error);
        QVERIFY(!reader.saveCurveRows(rows));
        if (keptByStore) {
            // The store took the rows: the caller's list is emptied and all 600 wait in
            // KeptCurveRows.
            QVERIFY(rows.isEmpty());
            QCOMPARE(KeptCurveRows::size(), handedIn.size());
        } else {
            // For every other cause the caller's list comes back as handed in, and nothing is
            // kept.
            QCOMPARE(rows, handedIn);
            QCOMPARE(KeptCurveRows::size(), 0);
        }
        QVERIFY(errors.count() >= 1);

        QFile log(logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The line must appear in the file written by CLog; on failure the whole text is printed.
        const QString text = QString::fromLocal8Bit(log.readAll());
        QVERIFY2(text.contains(logged), qPrintable(text));

        release();
        if (fixture != Missing && fixture != Garbage) {
            // The failed batch holds no lock and committed nothing.
            QVERIFY(writableNow());
            FixtureConnection check(dbPath(), QStringLiteral("check"));
            // The new database starts with no Curve rows, so 0 proves that none of the 600 rows
            // committed.
            QCOMPARE(check.scalar(QStringLiteral("select count(*) from Curve")).toInt(), 0);
        }
    }
    // Drops the fixture's connection so its read-only flag, page cap or short wait no longer sits
    // under the worker's name for the retry.
    m_preset.reset();

    if (fixture == Missing || fixture == Garbage) {
        // Missing and Garbage leave no usable file, so a fresh database is built before the retry.
        QFile::remove(dbPath());
        const QString failure = TestDatabase::build(m_app);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The caller hands the same rows in again, or the store its own with the next batch of
    // any worker; they are stored exactly once.
    LogReader retry(nullptr, worker);
    QSignalSpy errors(&retry, &LogReader::error);
    // For stored kept rows, rows is already empty and the kept ones go in with this call;
    // otherwise the caller's 600 go in.
    QVERIFY(retry.saveCurveRows(rows));
    QVERIFY(rows.isEmpty());
    QCOMPARE(KeptCurveRows::size(), 0);
    QCOMPARE(errors.count(), 0);
    FixtureConnection check(dbPath(), QStringLiteral("check"));
    QCOMPARE(check.scalar(QStringLiteral("select count(*) from Curve")).toInt(), handedIn.size());
    // Each row stored once gives 0.5 × (0 + 1 + … + 599) = 0.5 × 179700 = 89850; a duplicate or a
    // lost row would change it.
    QCOMPARE(check.scalar(QStringLiteral("select sum(value) from Curve")).toDouble(),
             0.5 * (599 * 600 / 2));
}

void TestLogReaderFailures::refusedRowIsLeftOut()
{
    {
        FixtureConnection setup(dbPath(), QStringLiteral("setup"));
        // The trigger aborts any Curve insert whose value is null, so one row of the batch can
        // never be stored.
        QVERIFY(setup.exec(QStringLiteral(
            "create trigger refuse_empty before insert on Curve when new.value is null "
            "begin select raise(abort, 'no value'); end")));
    }
    QVariantMap empty = curve(0x121, 0);
    empty.remove(QStringLiteral("value"));
    // Addresses 288, 289 and 290; the middle row has no value key, so it reaches the insert with a
    // null value.
    QList<QVariantMap> rows{curve(0x120, 1), empty, curve(0x122, 3)};

    LogReader reader(nullptr, QStringLiteral("ReadAddDeviceThread"));
    QSignalSpy errors(&reader, &LogReader::error);
    // A row that can never be stored must not hold back the others for ever.
    QVERIFY(reader.saveCurveRows(rows));
    QVERIFY(rows.isEmpty());
    QCOMPARE(errors.count(), 1);

    FixtureConnection check(dbPath(), QStringLiteral("check"));
    // 289 is missing; the rows before and after it are both stored.
    QCOMPARE(check.scalar(QStringLiteral("select group_concat(address) from Curve")).toString(),
             QStringLiteral("288,290"));
}

void TestLogReaderFailures::failuresAreToldOnceUntilTheyWork()
{
    arrange(Garbage, defaultName);
    // Counts notices posted, to tell them apart from error signals.
    QSignalSpy changed(NoticeBoard::instance(), &NoticeBoard::changed);
    {
        LogReader reader;
        QSignalSpy errors(&reader, &LogReader::error);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(reader.readConfig().isEmpty());
        }
        QVERIFY(reader.readDevices().isEmpty());
        // Every failure is signalled; the user is told once per kind.
        QCOMPARE(errors.count(), 6);
    }
    QCOMPARE(changed.count(), 2);
    const QList<NoticeBoard::Notice> told = NoticeBoard::notices();
    QCOMPARE(told.size(), 2);
    for (const NoticeBoard::Notice &notice : told) {
        QVERIFY2(notice.text.contains(dbPath()), qPrintable(notice.text));
    }
    // No translator is installed here, so the notice texts are in English.
    QVERIFY(told.at(0).text.contains(QStringLiteral("Read configuration from db fail.")));
    QVERIFY(told.at(1).text.contains(QStringLiteral("Read device from db fail.")));

    // A database that works again clears what it told, kind by kind. Put in place of the
    // file the session began with, it is told as such, for the session. The old one is kept
    // aside until the new one is there: removed first, the file system may give the new one
    // its number, and nothing would tell the two apart.
    const QString aside = dbPath() + QStringLiteral(".aside");
    QVERIFY(QFile::rename(dbPath(), aside));
    // The fresh database appears while the old file still exists aside, so the two files can be
    // told apart.
    const QString failure = TestDatabase::build(m_app);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(QFile::remove(aside));
    {
        LogReader reader;
        // The first successful read against the new file clears the config notice and tells of the
        // replacement.
        QVERIFY(!reader.readConfig().isEmpty());
    }
    QVERIFY(NoticeBoard::isTold(QStringLiteral("store:replaced")));
    NoticeBoard::clear(QStringLiteral("store:replaced"));
    // The replacement notice cleared, only the device-read notice remains, because no device read
    // has worked yet.
    QCOMPARE(NoticeBoard::notices().size(), 1);
    QVERIFY(NoticeBoard::notices().first().text.contains(QStringLiteral("Read device")));
    {
        LogReader reader;
        // A device read that works clears its own notice; the result is not needed.
        reader.readDevices();
    }
    QVERIFY(NoticeBoard::notices().isEmpty());

    // Failing again is told again.
    QVERIFY(QFile::remove(dbPath()));
    // A garbage file again, so the config read fails after its notice was cleared.
    arrange(Garbage, defaultName);
    {
        LogReader reader;
        QVERIFY(reader.readConfig().isEmpty());
    }
    // The file at the path changed again, so the replacement notice may be posted too; it is
    // cleared to count only the failure.
    NoticeBoard::clear(QStringLiteral("store:replaced"));
    // The config failure is told once more, now that it is new again.
    QCOMPARE(NoticeBoard::notices().size(), 1);
}

void TestLogReaderFailures::failuresAreToldInTheUsersLanguage_data()
{
    QTest::addColumn<Told>("operation");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("text");
    const QString worker = QStringLiteral("SaveCurveThread");
    // GUI-thread operations use an empty connection name; the three curve operations run under the
    // worker's name.
    QTest::newRow("settings: read")
        << ToldReadConfig << QString() << QStringLiteral("从数据库读取配置失败。");
    QTest::newRow("settings: save")
        << ToldUpdateConfig << QString() << QStringLiteral("保存配置到数据库失败。");
    QTest::newRow("devices: read")
        << ToldReadDevices << QString() << QStringLiteral("从数据库读取设备失败。");
    QTest::newRow("devices: save")
        << ToldSaveDevice << QString() << QStringLiteral("保存设备到数据库失败。");
    QTest::newRow("faults: read") << ToldReadFaults << QString()
                                  << QStringLiteral("从数据库读取故障失败。");
    QTest::newRow("log: write") << ToldInsertLog << QString()
                                << QStringLiteral("写入日志到数据库失败。");
    QTest::newRow("fault history: record")
        << ToldRecordFaultHistory << QString() << QStringLiteral("记录故障历史到数据库失败。");
    QTest::newRow("curves: save a batch")
        << ToldSaveCurveRows << worker << QStringLiteral("保存曲线到数据库失败。");
    QTest::newRow("curves: purge")
        << ToldPurgeCurve << worker << QStringLiteral("清理数据库中的曲线失败。");
    QTest::newRow("curves: reload")
        << ToldReadCurveHistory << worker << QStringLiteral("从数据库读取曲线失败。");
}

void TestLogReaderFailures::failuresAreToldInTheUsersLanguage()
{
    QFETCH(Told, operation);
    QFETCH(QString, connection);
    QFETCH(QString, text);
    QTranslator chinese;
    // KARVEL_TRANSLATIONS_DIR comes from the build; the test fails if the catalogue is missing.
    QVERIFY(chinese.load(QStringLiteral(KARVEL_TRANSLATIONS_DIR "/lang_cn.qm")));
    QVERIFY(QCoreApplication::installTranslator(&chinese));
    // The translator is removed even when a check fails, so later cases are not translated.
    const auto uninstall =
        qScopeGuard([&chinese] { QCoreApplication::removeTranslator(&chinese); });
    arrange(Garbage, connection);

    {
        LogReader reader(nullptr, connection);
        QSignalSpy errors(&reader, &LogReader::error);
        // One row, enough for the batch save to fail once.
        QList<QVariantMap> rows{curve(288, 1.0)};
        switch (operation) {
        case ToldReadConfig:
            reader.readConfig();
            break;
        case ToldUpdateConfig:
            reader.updateConfig(QStringLiteral("LANGUAGE"), QStringLiteral("cn"));
            break;
        case ToldReadDevices:
            reader.readDevices();
            break;
        case ToldSaveDevice:
            reader.saveDevice(4, 'G', 0, QString());
            break;
        case ToldReadFaults:
            reader.readFaults();
            break;
        case ToldInsertLog:
            reader.insertLog(3, now, QStringLiteral("Battery low"));
            break;
        case ToldRecordFaultHistory:
            reader.recordFaultHistory(7, QStringLiteral("20240615110000"));
            break;
        case ToldSaveCurveRows:
            QVERIFY(!reader.saveCurveRows(rows));
            break;
        case ToldPurgeCurve:
            reader.purgeCurve();
            break;
        case ToldReadCurveHistory:
            reader.readCurveHistory(3, false);
            break;
        }
        QCOMPARE(errors.count(), 1);
        // The error signal carries the translated message for the operation, not the English
        // source.
        QCOMPARE(errors.first().at(0).toString(), text);
    }
    // The notice line shows the file and what failed, both in the user's language.
    const QList<NoticeBoard::Notice> told = NoticeBoard::notices();
    QCOMPARE(told.size(), 1);
    // The notice text starts with the path and the message, joined by the translated format.
    const QString expected = QStringLiteral("数据库 %1：%2").arg(dbPath(), text);
    QVERIFY2(told.first().text.startsWith(expected), qPrintable(told.first().text));
}

void TestLogReaderFailures::missingDatabaseIsToldWithItsPath()
{
    arrange(Missing, defaultName);
    {
        LogReader reader;
        QVERIFY(reader.readConfig().isEmpty());
        // A write after the failed read, so that the notices may hold more than one entry.
        reader.updateConfig(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    }
    const QList<NoticeBoard::Notice> told = NoticeBoard::notices();
    QVERIFY(told.size() >= 1);
    // The first notice is the cause, with the path where the file was looked for.
    QCOMPARE(told.first().text, NoticeBoard::unreadableFile(dbPath(), true));
    QVERIFY(told.first().text.contains(dbPath()));
}

void TestLogReaderFailures::lockedChangesAreKeptInOrder()
{
    {
        FixtureConnection setup(dbPath(), QStringLiteral("setup"));
        // Device 4 starts as G, so its change to R shows in the result.
        QVERIFY(setup.exec(QStringLiteral("insert into Device values (4,'0xE201',1,1,'G','')")));
    }
    // Another program holds a write transaction.
    m_holder = std::make_unique<FixtureConnection>(dbPath(), QStringLiteral("holder"));
    QVERIFY(m_holder->exec(QStringLiteral("begin immediate")));
    QVERIFY(m_holder->exec(QStringLiteral("insert into Log values (1,'20240615115900','held')")));
    // Taken with the lock held; the holder's uncommitted row is not visible in it.
    const QString before = snapshot();

    // A search as the window makes it: reset, then one row per answering address; the log
    // text of the selected unit and a language switch meanwhile.
    {
        LogReader reader;
        // Six changes in all: reset, three device saves, a log line and the config. Replayed in
        // any other order, the reset would wipe the statuses saved after it.
        reader.resetDeviceStatus();
        reader.saveDevice(1, 'G', 0, QString());
        reader.saveDevice(4, 'R', 0, QString());
        reader.insertLog(1, now, QStringLiteral("Charging"));
        // updateConfig reports true because the change is kept for later.
        QVERIFY(reader.updateConfig(QStringLiteral("LANGUAGE"), QStringLiteral("en")));
        reader.saveDevice(2, 'G', 1, QString());
    }
    // All six calls queued while the holder's reserved lock lasts.
    QCOMPARE(PendingChanges::instance()->size(), 6);
    QVERIFY(NoticeBoard::isTold(QStringLiteral("store:busy")));
    QVERIFY(NoticeBoard::notices().first().text.contains(dbPath()));

    // Retries while the lock lasts change nothing and lose nothing.
    QTest::qWait(2 * PendingChanges::RetryMs + 200);
    QCOMPARE(snapshot(), before);
    QCOMPARE(PendingChanges::instance()->size(), 6);

    release();
    // With the lock gone, the queue drains and the busy notice clears.
    QTRY_VERIFY_WITH_TIMEOUT(PendingChanges::instance()->isEmpty(), 10000);
    QVERIFY(!NoticeBoard::isTold(QStringLiteral("store:busy")));
    FixtureConnection check(dbPath(), QStringLiteral("check"));
    // After the reset the saves set status 1: "1G01", "2G11" (group 1) and device 4 as "4R01". The
    // ones prove the reset ran before the saves.
    QCOMPARE(check
                 .scalar(QStringLiteral("select group_concat(device_no||device_color||"
                                        "device_group_id||device_status) from "
                                        "(select * from Device order by device_no)"))
                 .toString(),
             QStringLiteral("1G01,2G11,4R01"));
    // Only "Charging": the holder's "held" row was rolled back.
    QCOMPARE(check.scalar(QStringLiteral("select group_concat(log_text) from Log")).toString(),
             QStringLiteral("Charging"));
    QCOMPARE(check
                 .scalar(QStringLiteral("select code_v from config where code=?"),
                         {QStringLiteral("LANGUAGE")})
                 .toString(),
             QStringLiteral("en"));
}

KARVEL_TEST_GUILESS_MAIN(TestLogReaderFailures)
#include "tst_logreaderfailures.moc"
