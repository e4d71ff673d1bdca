// The export worker in its own thread: the workbook it writes for a device's recording,
// read back both by the program's own workbook layer and by openpyxl; which curves get a
// column, where the rows end, the languages, the device 0 and no-data results, a failed
// save, a history that cannot be read whole, a lock it outlasts, and an interruption.
#include "curvefolder.h"
#include "exportcurvethread.h"
#include "fulldisk.h"
#include "logreader.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "xlsxdocument.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

const QString Tag = QStringLiteral("20240615080000");
const int DaySamples = 600;
const QByteArray OldestMarker = "oldest sample of the day";

QString stamp(int minute, int second = 0)
{
    return QStringLiteral("2024061510%1%2")
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'));
}

// Runs doExport in its own thread and gives what it reported: -1 nothing, 0 saved,
// 1 failed, -2 the thread did not end.
int runExport(const QString &fileName, int device, const QString &language,
              bool interrupted = false, QString *told = nullptr)
{
    auto *worker = new ExportCurveThread;
    worker->setFileName(fileName);
    worker->setDevice(device);
    worker->setLanguage(language);
    QThread thread;
    int outcome = -1;
    QObject context;
    QObject::connect(worker, &ExportCurveThread::exportCompleted, &context,
                     [&outcome, told](bool failed, const QString &failure) {
                         outcome = failed ? 1 : 0;
                         if (told) {
                             *told = failure;
                         }
                     });
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    std::atomic_bool done{false};
    QObject::connect(
        &thread, &QThread::started, worker,
        [worker, &thread, interrupted, &done]() {
            if (interrupted) {
                thread.requestInterruption();
            }
            worker->doExport();
            done = true;
        },
        Qt::DirectConnection);
    thread.start(QThread::InheritPriority);
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 15000) {
        QThread::msleep(10);
    }
    // Every way out ends the worker's thread by itself; -2 when it stayed.
    const bool ended = thread.wait(15000);
    if (!ended) {
        thread.quit();
        thread.wait();
    }
    QCoreApplication::processEvents();
    return ended ? outcome : -2;
}

QVariant cell(const QJsonObject &book, const QString &reference)
{
    const QJsonValue value = book.value(QStringLiteral("cells")).toObject().value(reference);
    return value.isUndefined() ? QVariant() : value.toArray().at(1).toVariant();
}

} // namespace

class TestExportCurveThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowsPairTheNewestSamples();
    void languages_data();
    void languages();
    void curveNamedAfterTheHundredthSampleIsLeftOut();
    void nullValueEndsTheRows();
    void deviceZeroGivesAnEmptyTable();
    void noSamplesNoFile();
    void failedSaveIsReported();
    void fullDiskKeepsTheOldWorkbook();
    void xlsNameGetsAWorkbook();
    void historyThatCannotBeReadWritesNothing_data();
    void historyThatCannotBeReadWritesNothing();
    void shortLockIsOutlasted();
    void interruptedExportWritesNothing();

private:
    QString file(const QString &name) const { return m_folder->filePath(name); }
    // Device 3: curve "Output voltage" with five samples, "Battery current" with three.
    void twoCurves();
    // Device 3: DaySamples samples of "Output voltage" a minute apart; the oldest alone has
    // the Chinese name OldestMarker, which no export in English shows.
    void aDay();

    std::unique_ptr<CurveFolder> m_folder;
};

void TestExportCurveThread::init()
{
    m_folder = std::make_unique<CurveFolder>();
    QVERIFY2(m_folder->error().isEmpty(), qPrintable(m_folder->error()));
}

void TestExportCurveThread::cleanup()
{
    m_folder.reset();
}

void TestExportCurveThread::twoCurves()
{
    for (int i = 0; i < 5; ++i) {
        QVERIFY(m_folder->insertCurve(Tag, 0x215, 3, 230.0 + i, stamp(i),
                                      QStringLiteral("Output voltage"),
                                      QStringLiteral("输出电压")));
        if (i < 3) {
            QVERIFY(m_folder->insertCurve(Tag, 0x21E, 3, -2.5 * i, stamp(i, 30),
                                          QStringLiteral("Battery current"),
                                          QStringLiteral("电池电流")));
        }
    }
}

void TestExportCurveThread::aDay()
{
    QVERIFY(m_folder->db().exec(QStringLiteral("begin")));
    const QDateTime first(QDate(2024, 6, 15), QTime(0, 0));
    for (int i = 0; i < DaySamples; ++i) {
        QVERIFY(m_folder->insertCurve(
            Tag, 0x215, 3, i, first.addSecs(60 * i).toString(QStringLiteral("yyyyMMddhhmmss")),
            QStringLiteral("Output voltage"),
            i == 0 ? QString::fromLatin1(OldestMarker) : QStringLiteral("输出电压")));
    }
    QVERIFY(m_folder->db().exec(QStringLiteral("commit")));
}

void TestExportCurveThread::rowsPairTheNewestSamples()
{
    twoCurves();
    const QString path = file(QStringLiteral("curves.xlsx"));
    QCOMPARE(runExport(path, 3, QStringLiteral("en")), 0);

    // Our own layer.
    QXlsx::Document book(path);
    QVERIFY(book.isLoadPackage());
    QCOMPARE(book.read(1, 1).toString(), QStringLiteral("sequence"));
    QCOMPARE(book.read(1, 2).toString(), QStringLiteral("device"));
    QCOMPARE(book.read(1, 3).toString(), QStringLiteral("time"));
    QCOMPARE(book.read(1, 4).toString(), QStringLiteral("Output voltage"));
    QCOMPARE(book.read(1, 5).toString(), QStringLiteral("Battery current"));
    QVERIFY(!book.read(1, 6).isValid());
    for (int row = 2; row <= 4; ++row) {
        QCOMPARE(book.read(row, 1).toInt(), row - 1);
        QCOMPARE(book.read(row, 2).toInt(), 3);
    }
    // Newest first: the k-th newest of each curve share a row, timed by column D.
    QCOMPARE(book.read(2, 3).toString(), QStringLiteral("2024-06-15 10:04:00"));
    QCOMPARE(book.read(2, 4).toDouble(), 234.0);
    QCOMPARE(book.read(2, 5).toDouble(), -5.0);
    QCOMPARE(book.read(4, 3).toString(), QStringLiteral("2024-06-15 10:02:00"));
    QCOMPARE(book.read(4, 4).toDouble(), 232.0);
    QCOMPARE(book.read(4, 5).toDouble(), 0.0);
    // The voltage's two oldest samples have no current to pair with.
    QVERIFY(!book.read(5, 1).isValid());
    QCOMPARE(book.columnWidth(3), 20.0);

    // openpyxl.
    const QJsonObject other = openpyxlRead(path);
    QVERIFY(!other.isEmpty());
    QCOMPARE(cell(other, QStringLiteral("A1")).toString(), QStringLiteral("sequence"));
    QCOMPARE(cell(other, QStringLiteral("E1")).toString(), QStringLiteral("Battery current"));
    QCOMPARE(cell(other, QStringLiteral("A4")).toInt(), 3);
    QCOMPARE(cell(other, QStringLiteral("B2")).toInt(), 3);
    QCOMPARE(cell(other, QStringLiteral("C3")).toString(), QStringLiteral("2024-06-15 10:03:00"));
    QCOMPARE(cell(other, QStringLiteral("D3")).toDouble(), 233.0);
    QCOMPARE(cell(other, QStringLiteral("E3")).toDouble(), -2.5);
    QVERIFY(!cell(other, QStringLiteral("A5")).isValid());
    QCOMPARE(other.value(QStringLiteral("cells")).toObject().size(), 5 + 3 * 5);
    QCOMPARE(other.value(QStringLiteral("widths")).toObject().value(QStringLiteral("C")).toDouble(),
             20.0);
}

void TestExportCurveThread::languages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("cn") << "cn" << QStringLiteral("输出电压") << QStringLiteral("电池电流");
    QTest::newRow("en") << "en" << QStringLiteral("Output voltage")
                        << QStringLiteral("Battery current");
    QTest::newRow("unset") << "" << QStringLiteral("Output voltage")
                           << QStringLiteral("Battery current");
}

void TestExportCurveThread::languages()
{
    QFETCH(QString, language);
    QFETCH(QString, first);
    QFETCH(QString, second);
    twoCurves();
    const QString path = file(QStringLiteral("curves.xlsx"));
    QCOMPARE(runExport(path, 3, language), 0);
    QXlsx::Document book(path);
    QCOMPARE(book.read(1, 4).toString(), first);
    QCOMPARE(book.read(1, 5).toString(), second);
}

void TestExportCurveThread::curveNamedAfterTheHundredthSampleIsLeftOut()
{
    // 120 samples of one curve, newest first in the history; a second curve only among the
    // oldest twenty.
    for (int i = 0; i < 120; ++i) {
        QVERIFY(m_folder->insertCurve(Tag, 0x215, 3, i, stamp(i / 60 + 10, i % 60),
                                      QStringLiteral("Output voltage")));
    }
    for (int i = 0; i < 5; ++i) {
        QVERIFY(m_folder->insertCurve(Tag, 0x21E, 3, i, stamp(0, i), QStringLiteral("Late")));
    }
    const QString path = file(QStringLiteral("curves.xlsx"));
    QCOMPARE(runExport(path, 3, QStringLiteral("en")), 0);
    QXlsx::Document book(path);
    QCOMPARE(book.read(1, 4).toString(), QStringLiteral("Output voltage"));
    QVERIFY(!book.read(1, 5).isValid());
    QCOMPARE(book.read(121, 1).toInt(), 120);
    QVERIFY(!book.read(122, 1).isValid());
    QVERIFY(!book.read(2, 5).isValid());
}

void TestExportCurveThread::nullValueEndsTheRows()
{
    for (int i = 0; i < 4; ++i) {
        QVERIFY(m_folder->insertCurve(Tag, 0x215, 3, 10 + i, stamp(i),
                                      QStringLiteral("Output voltage")));
    }
    QVERIFY(m_folder->db().exec(QStringLiteral("update Curve set value=null where rcdtm=?"),
                                {stamp(1)}));
    const QString path = file(QStringLiteral("curves.xlsx"));
    QCOMPARE(runExport(path, 3, QStringLiteral("en")), 0);
    QXlsx::Document book(path);
    QCOMPARE(book.read(3, 4).toDouble(), 12.0);
    QVERIFY(!book.read(4, 1).isValid());
    QVERIFY(!book.read(4, 4).isValid());
}

void TestExportCurveThread::deviceZeroGivesAnEmptyTable()
{
    twoCurves();
    const QString path = file(QStringLiteral("curves.xlsx"));
    QCOMPARE(runExport(path, 0, QStringLiteral("en")), 0);
    const QJsonObject book = openpyxlRead(path);
    QCOMPARE(book.value(QStringLiteral("cells")).toObject().keys(),
             (QStringList{QStringLiteral("A1"), QStringLiteral("B1")}));
}

void TestExportCurveThread::noSamplesNoFile()
{
    twoCurves();
    const QString path = file(QStringLiteral("curves.xlsx"));
    QCOMPARE(runExport(path, 9, QStringLiteral("en")), 1);
    QVERIFY(!QFile::exists(path));
    // data.db3 removed: made anew, empty, and the same.
    QVERIFY(QFile::remove(file(QStringLiteral("data.db3"))));
    TestMessages::allow(QStringLiteral("^LogReader: Read curve from db fail"));
    QCOMPARE(runExport(path, 3, QStringLiteral("en")), 1);
    QVERIFY(!QFile::exists(path));
}

void TestExportCurveThread::failedSaveIsReported()
{
    twoCurves();
    QCOMPARE(runExport(file(QStringLiteral("no/such/folder/curves.xlsx")), 3, QStringLiteral("en")),
             1);
    // A folder in the way of the file.
    QVERIFY(QDir(m_folder->path()).mkpath(QStringLiteral("taken.xlsx")));
    QCOMPARE(runExport(file(QStringLiteral("taken.xlsx")), 3, QStringLiteral("en")), 1);
}

void TestExportCurveThread::fullDiskKeepsTheOldWorkbook()
{
    FullDisk disk(256);
    if (!disk.isValid()) {
        KARVEL_SKIP_ON_PURPOSE(qPrintable(disk.refusal()));
    }
    twoCurves();
    const QString path = disk.filePath(QStringLiteral("curves.xlsx"));
    QCOMPARE(runExport(path, 3, QStringLiteral("en")), 0);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    QVERIFY(disk.fill());

    QString told;
    QCOMPARE(runExport(path, 3, QStringLiteral("cn"), false, &told), 1);
    QVERIFY2(told.contains(QStringLiteral("No space left on device")), qPrintable(told));
    QVERIFY2(told.contains(QDir::toNativeSeparators(path)), qPrintable(told));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), before);
    QCOMPARE(QDir(disk.path()).entryList({QStringLiteral("*.part")}, QDir::Files), QStringList());
    // Nor is a half workbook left under a new name.
    const QString fresh = disk.filePath(QStringLiteral("fresh.xlsx"));
    QCOMPARE(runExport(fresh, 3, QStringLiteral("en")), 1);
    QVERIFY(!QFile::exists(fresh));
}

void TestExportCurveThread::xlsNameGetsAWorkbook()
{
    twoCurves();
    const QString path = file(QStringLiteral("curves.XLS"));
    QCOMPARE(runExport(path, 3, QStringLiteral("en")), 0);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.read(2), QByteArray("PK"));
    saved.close();
    // openpyxl goes by the name; under its proper one the content is a workbook.
    const QString renamed = file(QStringLiteral("renamed.xlsx"));
    QVERIFY(QFile::copy(path, renamed));
    QCOMPARE(openpyxlRead(renamed).value(QStringLiteral("cells")).toObject().size(), 5 + 3 * 5);
}

void TestExportCurveThread::historyThatCannotBeReadWritesNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause");
    QTest::newRow("locked past every wait") << "lock"
                                            << "database is locked";
    QTest::newRow("a damaged page met mid-way") << "damage"
                                                << "database disk image is malformed";
}

void TestExportCurveThread::historyThatCannotBeReadWritesNothing()
{
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    TestMessages::allow(QStringLiteral("^LogReader: Read curve from db fail\\."));
    aDay();
    // The workbook of an earlier export, which a failed one must leave as it was.
    const QString path = file(QStringLiteral("curves.xlsx"));
    const QByteArray earlier = "the workbook of an earlier export";
    {
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::WriteOnly));
        QCOMPARE(saved.write(earlier), qint64(earlier.size()));
    }

    // Another program holds the file for as long as the export tries it, or a page with the
    // oldest rows is damaged, so the read stops after most of the day.
    std::unique_ptr<FixtureConnection> holder;
    if (fault == QLatin1String("lock")) {
        QVERIFY(m_folder->useRollbackJournal());
        holder = std::make_unique<FixtureConnection>(m_folder->filePath(QStringLiteral("data.db3")),
                                                     QStringLiteral("holder"));
        QVERIFY(holder->exec(QStringLiteral("begin exclusive")));
    } else {
        QVERIFY(m_folder->corruptPageHolding(OldestMarker));
        LogReader check(nullptr, QStringLiteral("check"));
        QString failure;
        const int before = check.readCurveHistory(3, false, &failure).size();
        QVERIFY2(before > 0 && before < DaySamples, qPrintable(QString::number(before)));
        QVERIFY(!failure.isEmpty());
    }

    QString told;
    QCOMPARE(runExport(path, 3, QStringLiteral("en"), false, &told), 1);
    const QString expected = QStringLiteral("Database %1: Read curve from db fail. (%2)")
                                 .arg(m_folder->filePath(QStringLiteral("data.db3")), cause);
    QCOMPARE(told, expected);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), earlier);
    QCOMPARE(QDir(m_folder->path()).entryList({QStringLiteral("*.xlsx*")}, QDir::Files),
             QStringList{QStringLiteral("curves.xlsx")});
    if (holder) {
        QVERIFY(holder->exec(QStringLiteral("rollback")));
    }
}

void TestExportCurveThread::shortLockIsOutlasted()
{
    aDay();
    QVERIFY(m_folder->useRollbackJournal());
    const QString db = m_folder->filePath(QStringLiteral("data.db3"));
    QSemaphore held;
    std::atomic_bool locked{false};
    // Its own thread, so the lock ends while the test waits on the export.
    std::unique_ptr<QThread> holder(QThread::create([&]() {
        FixtureConnection connection(db, QStringLiteral("short holder"));
        locked = connection.exec(QStringLiteral("begin exclusive"));
        held.release();
        if (locked) {
            // Longer than one lock wait of the export's connection, well within its attempts.
            QThread::msleep(LogReader::WorkerBusyTimeoutMs * 3 / 2);
            connection.exec(QStringLiteral("rollback"));
        }
    }));
    holder->start();
    held.acquire();
    QVERIFY(locked);

    const QString path = file(QStringLiteral("curves.xlsx"));
    QString told;
    const int outcome = runExport(path, 3, QStringLiteral("en"), false, &told);
    // The holder's thread ends before any check can end the test.
    QVERIFY(holder->wait(15000));
    QCOMPARE(told, QString());
    QCOMPARE(outcome, 0);
    // The whole day, newest first.
    QXlsx::Document book(path);
    QVERIFY(book.isLoadPackage());
    QCOMPARE(book.read(2, 4).toDouble(), double(DaySamples - 1));
    QCOMPARE(book.read(DaySamples + 1, 1).toInt(), DaySamples);
    QCOMPARE(book.read(DaySamples + 1, 4).toDouble(), 0.0);
    QVERIFY(!book.read(DaySamples + 2, 1).isValid());
}

void TestExportCurveThread::interruptedExportWritesNothing()
{
    twoCurves();
    const QString path = file(QStringLiteral("curves.xlsx"));
    QCOMPARE(runExport(path, 3, QStringLiteral("en"), true), 1);
    QVERIFY(!QFile::exists(path));
    // Without a file name or a device nothing is done, and that is reported too.
    QCOMPARE(runExport(QString(), 3, QStringLiteral("en")), 1);
    QCOMPARE(runExport(path, -1, QStringLiteral("en")), 1);
    QVERIFY(!QFile::exists(path));
}

KARVEL_TEST_GUILESS_MAIN(TestExportCurveThread)
#include "tst_exportcurvethread.moc"
