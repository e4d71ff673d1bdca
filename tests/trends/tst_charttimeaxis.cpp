// The 24-hour charts' time axis at a made-up clock in a zone with daylight saving (Central
// Europe): the window is 24 hours of real time ending at the current time's minute on every
// day and in every hour of the nights the clocks change, with a label under each full hour of
// the local clock inside it; the day the series keep follows a clock set back at once and one
// that jumped ahead only as fast as time goes.
#include "charttimeaxis.h"
#include "testmessages.h"

#include <QDateTime>
#include <QtTest>

#include <ctime>

namespace {

QStringList hours(int from, int to)
{
    QStringList texts;
    for (int hour = from; hour <= to; ++hour) {
        texts.append(QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')));
    }
    return texts;
}

// A time as the local clock shows it, with its offset from UTC in hours: the hour that comes
// twice the night the clocks go back is told apart.
QString local(qint64 msecs)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(msecs);
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm ")) +
           QStringLiteral("%1%2")
               .arg(time.offsetFromUtc() < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(qAbs(time.offsetFromUtc()) / 3600, 2, 10, QLatin1Char('0'));
}

qint64 utc(int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second), Qt::UTC)
        .toMSecsSinceEpoch();
}

constexpr qint64 HourMs = 3600 * 1000;

} // namespace

class TestChartTimeAxis : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void windowAcrossTheClockChanges_data();
    void windowAcrossTheClockChanges();
    void windowMovesWithTheMinute();
    void dayKeptFollowsTheClockAsFarAsItCanBeBelieved_data();
    void dayKeptFollowsTheClockAsFarAsItCanBeBelieved();

private:
    QByteArray m_ownZone;
    bool m_hadZone = false;
};

void TestChartTimeAxis::initTestCase()
{
    m_hadZone = qEnvironmentVariableIsSet("TZ");
    m_ownZone = qgetenv("TZ");
    // The clocks go forward at 02:00 on the last Sunday of March and back at 03:00 on the
    // last Sunday of October: 29 March and 25 October in 2026.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QCOMPARE(local(utc(3, 29, 1, 0)), QStringLiteral("2026-03-29 03:00 +02"));
    QCOMPARE(local(utc(10, 25, 1, 0)), QStringLiteral("2026-10-25 02:00 +01"));
}

void TestChartTimeAxis::cleanupTestCase()
{
    if (m_hadZone) {
        qputenv("TZ", m_ownZone);
    } else {
        qunsetenv("TZ");
    }
    tzset();
}

void TestChartTimeAxis::windowAcrossTheClockChanges_data()
{
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("labels");

    QTest::newRow("an ordinary noon") << utc(6, 16, 10, 0) << "2026-06-15 12:00 +02"
                                      << "2026-06-16 12:00 +02" << hours(13, 23) + hours(0, 12);
    QTest::newRow("the clocks go forward tonight, 01:58:30")
        << utc(3, 29, 0, 58, 30) << "2026-03-28 01:59 +01"
        << "2026-03-29 01:59 +01" << hours(2, 23) + hours(0, 1);
    QTest::newRow("they have just gone forward, 03:00")
        << utc(3, 29, 1, 0) << "2026-03-28 02:00 +01"
        << "2026-03-29 03:00 +02" << hours(3, 23) + hours(0, 1) + hours(3, 3);
    QTest::newRow("noon of the day they went forward")
        << utc(3, 29, 10, 0) << "2026-03-28 11:00 +01"
        << "2026-03-29 12:00 +02" << hours(12, 23) + hours(0, 1) + hours(3, 12);
    // A day back from these times would be an hour of the night that did not exist.
    QTest::newRow("the night after, 02:00") << utc(3, 30, 0, 0) << "2026-03-29 01:00 +01"
                                            << "2026-03-30 02:00 +02" << hours(3, 23) + hours(0, 2);
    QTest::newRow("the night after, 02:29:10")
        << utc(3, 30, 0, 29, 10) << "2026-03-29 01:30 +01"
        << "2026-03-30 02:30 +02" << hours(3, 23) + hours(0, 2);
    QTest::newRow("the night after, 02:59") << utc(3, 30, 0, 59) << "2026-03-29 01:59 +01"
                                            << "2026-03-30 02:59 +02" << hours(3, 23) + hours(0, 2);
    QTest::newRow("the night after, 03:00") << utc(3, 30, 1, 0) << "2026-03-29 03:00 +02"
                                            << "2026-03-30 03:00 +02" << hours(4, 23) + hours(0, 3);
    QTest::newRow("the clocks go back tonight, the first 02:30")
        << utc(10, 25, 0, 30) << "2026-10-24 02:30 +02"
        << "2026-10-25 02:30 +02" << hours(3, 23) + hours(0, 2);
    QTest::newRow("the second 02:30")
        << utc(10, 25, 1, 30) << "2026-10-24 03:30 +02"
        << "2026-10-25 02:30 +01" << hours(4, 23) + hours(0, 2) + hours(2, 2);
    QTest::newRow("noon of the day they went back")
        << utc(10, 25, 11, 0) << "2026-10-24 13:00 +02"
        << "2026-10-25 12:00 +01" << hours(14, 23) + hours(0, 2) + hours(2, 12);
    // A day back from here is the 02:30 that came twice.
    QTest::newRow("the night after, 02:30") << utc(10, 26, 1, 30) << "2026-10-25 02:30 +01"
                                            << "2026-10-26 02:30 +01" << hours(3, 23) + hours(0, 2);
}

void TestChartTimeAxis::windowAcrossTheClockChanges()
{
    QFETCH(qint64, now);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QStringList, labels);

    ChartTimeAxis axis;
    QVERIFY(axis.moveTo(now));
    QCOMPARE(local(axis.start()), start);
    QCOMPARE(local(axis.end()), end);
    QCOMPARE(axis.end() - axis.start(), 24 * HourMs);
    QCOMPARE(ChartTimeAxis::dayBack(now), now - 24 * HourMs);

    QStringList texts;
    for (const qint64 mark : axis.marks()) {
        texts.append(ChartTimeAxis::hourText(mark));
        // Inside the window, on a full hour of the local clock; the left edge's own hour is
        // left out.
        QVERIFY2(mark > axis.start() && mark <= axis.end(), qPrintable(local(mark)));
        QVERIFY2(local(mark).mid(14, 2) == QLatin1String("00"), qPrintable(local(mark)));
    }
    QCOMPARE(texts, labels);
    // Each an hour of real time after the one before: the axis is real time.
    for (int i = 1; i < axis.marks().size(); ++i) {
        QCOMPARE(axis.marks().at(i) - axis.marks().at(i - 1), HourMs);
    }
}

void TestChartTimeAxis::windowMovesWithTheMinute()
{
    ChartTimeAxis axis;
    const qint64 now = utc(3, 30, 0, 29, 10);
    QVERIFY(axis.moveTo(now));
    const QList<qint64> marks = axis.marks();
    // Within the minute it stays; its end is the minute's.
    QVERIFY(!axis.moveTo(now + 40 * 1000));
    QCOMPARE(local(axis.end()), QStringLiteral("2026-03-30 02:30 +02"));
    QCOMPARE(ChartTimeAxis::untilNextMove(now), 50 * 1000);
    QCOMPARE(ChartTimeAxis::untilNextMove(utc(3, 30, 0, 30)), 60 * 1000);
    // The next minute moves it; past the full hour a new label joins at the end.
    QVERIFY(axis.moveTo(now + 50 * 1000 + 1));
    QCOMPARE(local(axis.end()), QStringLiteral("2026-03-30 02:31 +02"));
    QCOMPARE(axis.marks(), marks);
    QVERIFY(axis.moveTo(utc(3, 30, 1, 0)));
    QCOMPARE(ChartTimeAxis::hourText(axis.marks().last()), QStringLiteral("03"));
    QCOMPARE(ChartTimeAxis::hourText(axis.marks().first()), QStringLiteral("04"));
}

void TestChartTimeAxis::dayKeptFollowsTheClockAsFarAsItCanBeBelieved_data()
{
    // Readings of the wall clock and the monotonic clock, in seconds from a start, and the
    // start of the day kept after each, in seconds from the same start.
    QTest::addColumn<QList<int>>("walls");
    QTest::addColumn<QList<int>>("ticks");
    QTest::addColumn<QList<int>>("kept");
    constexpr int Day = 24 * 3600;

    QTest::newRow("a clock that keeps time")
        << QList<int>{0, 5, 10} << QList<int>{0, 5, 10} << QList<int>{-Day, 5 - Day, 10 - Day};
    // At most a minute ahead of the monotonic clock each reading.
    QTest::newRow("a day ahead for a moment, then put right")
        << QList<int>{0, Day, 10} << QList<int>{0, 5, 10} << QList<int>{-Day, 65 - Day, 10 - Day};
    QTest::newRow("set back an hour") << QList<int>{0, -3600, -3595} << QList<int>{0, 5, 10}
                                      << QList<int>{-Day, -3600 - Day, -3595 - Day};
    QTest::newRow("ahead a minute a reading, as fast as it may go")
        << QList<int>{0, 65, 130} << QList<int>{0, 5, 10} << QList<int>{-Day, 65 - Day, 130 - Day};
}

void TestChartTimeAxis::dayKeptFollowsTheClockAsFarAsItCanBeBelieved()
{
    QFETCH(QList<int>, walls);
    QFETCH(QList<int>, ticks);
    QFETCH(QList<int>, kept);

    ChartTimeAxis axis;
    const qint64 start = utc(3, 30, 0, 29, 10);
    const qint64 tickStart = 123456;
    for (int i = 0; i < walls.size(); ++i) {
        const qint64 from = axis.keptFrom(start + walls.at(i) * qint64(1000),
                                          tickStart + ticks.at(i) * qint64(1000));
        QCOMPARE(int((from - start) / 1000), kept.at(i));
    }
}

KARVEL_TEST_GUILESS_MAIN(TestChartTimeAxis)
#include "tst_charttimeaxis.moc"
