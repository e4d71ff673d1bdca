// Stored times read cheaply must read exactly as the store's format reads them, in runs
// of rows as a reload hands them over, across hours, days and garbage; and the times the
// store writes read as the local clock shows them, across daylight-saving changes and a
// zone picked anew.
#include "storeclock.h"
#include "storedtime.h"
#include "testmessages.h"

#include <QDateTime>
#include <QtTest>

#include <ctime>

// Three groups of checks: StoredTimeReader::toMSecs against QDateTime::fromString for the same
// text, its earlier and later readings of local times that occur twice or never, and
// StoreClock::stamp against the local display of an instant.
class TestStoredTime : public QObject
{
    Q_OBJECT

private slots:
    void readsAsTheFormatDoes_data();
    void readsAsTheFormatDoes();
    void aDayOfRowsNewestFirst();
    void timesTheClocksShowTwice_data();
    void timesTheClocksShowTwice();
    void writtenAsTheClockShows_data();
    void writtenAsTheClockShows();
};

void TestStoredTime::readsAsTheFormatDoes_data()
{
    // Read in order by one reader; an empty expectation means the text is refused.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<bool>>("valid");
    QTest::newRow("one time") << QStringList{"20240615134712"} << QList<bool>{true};
    QTest::newRow("same hour") << QStringList{"20240615134712", "20240615130000", "20240615135959"}
                               << QList<bool>{true, true, true};
    QTest::newRow("across midnight and a month")
        << QStringList{"20240701000005", "20240630235959", "20240630230000"}
        << QList<bool>{true, true, true};
    QTest::newRow("leap day") << QStringList{"20240229120000", "20230301120000"}
                              << QList<bool>{true, true};
    // After the first good text come refusals for 13 and 15 digits, a letter O, 30 February, hour
    // 24, minute 60, empty text, a leading plus and a leading space. The last good text checks
    // that reading still works after them.
    QTest::newRow("garbage between good ones")
        << QStringList{"20240615134712", "2024061513471",   "202406151347123", "2024O615134712",
                       "20240230120000", "20240615246000",  "20240615136000",  "",
                       "+2024061513471", " 20240615134712", "20240615134713"}
        << QList<bool>{true, false, false, false, false, false, false, false, false, false, true};
}

void TestStoredTime::readsAsTheFormatDoes()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, valid);
    QCOMPARE(texts.size(), valid.size());
    StoredTimeReader reader;
    // One reader takes every text in turn, so whatever it keeps from one text must not change how
    // the next one reads.
    for (int i = 0; i < texts.size(); ++i) {
        const qint64 read = reader.toMSecs(texts.at(i));
        if (!valid.at(i)) {
            QCOMPARE(read, qint64(-1));
            continue;
        }
        // The expected value is read as local time with the store's format, so the test holds in
        // any zone the machine runs in.
        const QDateTime expected =
            QDateTime::fromString(texts.at(i), QStringLiteral("yyyyMMddhhmmss"));
        QVERIFY(expected.isValid());
        QCOMPARE(read, expected.toMSecsSinceEpoch());
    }
}

void TestStoredTime::aDayOfRowsNewestFirst()
{
    // Every 5 s back over a day, the way a reload hands them over.
    StoredTimeReader reader;
    const QDateTime newest(QDate(2024, 6, 15), QTime(12, 0, 3));
    // 24 * 720 steps of 5 s make 86400 s. The walk goes from 12:00:03 back to 12:00:08 the day
    // before, passing every hour boundary and midnight once.
    for (int i = 0; i < 24 * 720; ++i) {
        const QDateTime time = newest.addSecs(-5 * i);
        const QString text = time.toString(QStringLiteral("yyyyMMddhhmmss"));
        QCOMPARE(reader.toMSecs(text), time.toMSecsSinceEpoch());
    }
}

void TestStoredTime::timesTheClocksShowTwice_data()
{
    // Texts read in order by one reader in the zone of central Europe, and the UTC times they
    // name: one, or two an hour apart.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("earlier");
    QTest::addColumn<QStringList>("later");
    // In this zone the clock goes from 03:00 CEST back to 02:00 CET. For example, 02:59:59 local
    // is 00:59:59 UTC at +2 and then 01:59:59 UTC at +1, while 03:00:00 occurs only once, at 02:00
    // UTC.
    QTest::newRow("the hour the clocks go back, newest first")
        << QStringList{"20261025030000", "20261025025959", "20261025020000", "20261025015959"}
        << QStringList{"2026-10-25T02:00:00", "2026-10-25T00:59:59", "2026-10-25T00:00:00",
                       "2026-10-24T23:59:59"}
        << QStringList{"", "2026-10-25T01:59:59", "2026-10-25T01:00:00", ""};
    // 02:30 local is skipped on this day, so it has no UTC time and reads as -1; 03:00 CEST is
    // 01:00 UTC.
    QTest::newRow("the hour the clocks go forward")
        << QStringList{"20260329030000", "20260329015959", "20260329023000"}
        << QStringList{"2026-03-29T01:00:00", "2026-03-29T00:59:59", ""} << QStringList{"", "", ""};
    QTest::newRow("midnight") << QStringList{"20260615000001", "20260614235959"}
                              << QStringList{"2026-06-14T22:00:01", "2026-06-14T21:59:59"}
                              << QStringList{"", ""};
}

void TestStoredTime::timesTheClocksShowTwice()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, earlier);
    QFETCH(QStringList, later);
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray ownZone = qgetenv("TZ");
    // CET is one hour ahead of UTC. Summer time runs from the last Sunday of March at 02:00 to the
    // last Sunday of October at 03:00. tzset makes the C library take the new TZ.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    // -1 for none.
    const auto utc = [](const QString &text) {
        // The appended Z makes the ISO text read as UTC, not local time.
        return text.isEmpty() ? qint64(-1)
                              : QDateTime::fromString(text + QLatin1Char('Z'), Qt::ISODate)
                                    .toMSecsSinceEpoch();
    };
    StoredTimeReader reader;
    for (int i = 0; i < texts.size(); ++i) {
        QCOMPARE(reader.toMSecs(texts.at(i)), utc(earlier.at(i)));
        // laterMSecs gives the second reading of the text just read, or -1 when there is only one.
        QCOMPARE(reader.laterMSecs(), utc(later.at(i)));
    }
    if (hadZone) {
        qputenv("TZ", ownZone);
    } else {
        qunsetenv("TZ");
    }
    tzset();
}

void TestStoredTime::writtenAsTheClockShows_data()
{
    // Instants stamped in this order by one thread, each in the zone beside it.
    QTest::addColumn<QStringList>("zones");
    QTest::addColumn<QList<qint64>>("instants");
    const QString europe = QStringLiteral("CET-1CEST,M3.5.0,M10.5.0/3");
    const QString tokyo = QStringLiteral("JST-9");
    // msec may be negative or larger than an hour. For example, 22:00 plus 3599600 ms is
    // 22:59:59.600 UTC, which is 23:59:59 local on 31 December; the next instant is 23:00:00.100
    // UTC, which is 00:00:00 on 1 January.
    const auto utc = [](int month, int day, int hour, int msec) {
        return QDateTime(QDate(2026, month, day), QTime(hour, 0), Qt::UTC)
            .addMSecs(msec)
            .toMSecsSinceEpoch();
    };
    QTest::newRow("within a second")
        << QStringList{europe, europe, europe}
        << QList<qint64>{utc(6, 15, 10, 200), utc(6, 15, 10, 500), utc(6, 15, 10, 1199)};
    QTest::newRow("across midnight")
        << QStringList{europe, europe}
        << QList<qint64>{utc(12, 31, 22, 3599 * 1000 + 600), utc(12, 31, 23, 100)};
    // 00:59:59.500 UTC stamps as 01:59:59 CET, and 0.7 s later 01:00:00.200 UTC stamps as 03:00:00
    // CEST.
    QTest::newRow("spring forward within a second")
        << QStringList{europe, europe, europe}
        << QList<qint64>{utc(3, 29, 1, -500), utc(3, 29, 1, 200), utc(3, 29, 1, 900)};
    // 00:59:59.500 UTC stamps as 02:59:59 CEST, and 0.7 s later 01:00:00.200 UTC stamps as
    // 02:00:00 CET, an hour earlier.
    QTest::newRow("fall back within a second")
        << QStringList{europe, europe, europe}
        << QList<qint64>{utc(10, 25, 1, -500), utc(10, 25, 1, 200), utc(10, 25, 1, 900)};
    // The instants run backward by nearly an hour and then forward again, crossing the spring
    // change both ways.
    QTest::newRow("clock set back over a change")
        << QStringList{europe, europe, europe}
        << QList<qint64>{utc(3, 29, 1, 200), utc(3, 29, 0, 300), utc(3, 29, 1, 400)};
    // JST-9 is nine hours ahead of UTC. Each stamp must follow the zone set just before it.
    QTest::newRow("zone picked anew") << QStringList{europe, tokyo, tokyo, europe}
                                      << QList<qint64>{utc(6, 16, 10, 0), utc(6, 16, 10, 1000),
                                                       utc(6, 16, 10, 1500), utc(6, 16, 10, 2500)};
}

void TestStoredTime::writtenAsTheClockShows()
{
    QFETCH(QStringList, zones);
    QFETCH(QList<qint64>, instants);
    QCOMPARE(zones.size(), instants.size());
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray ownZone = qgetenv("TZ");
    for (int i = 0; i < instants.size(); ++i) {
        qputenv("TZ", zones.at(i).toLatin1());
        // The zone is set before both the expected text and the stamp are made. The format drops
        // milliseconds, so both sides show whole seconds.
        tzset();
        const QString shown = QDateTime::fromMSecsSinceEpoch(instants.at(i), Qt::LocalTime)
                                  .toString(QStringLiteral("yyyyMMddhhmmss"));
        QCOMPARE(StoreClock::stamp(instants.at(i)), shown);
    }
    if (hadZone) {
        qputenv("TZ", ownZone);
    } else {
        qunsetenv("TZ");
    }
    tzset();
}

KARVEL_TEST_GUILESS_MAIN(TestStoredTime)
#include "tst_storedtime.moc"
