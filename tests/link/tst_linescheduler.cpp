#include "linescheduler.h"
#include "testmessages.h"
#include "testtime.h"

#include <QModbusReply>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// What the scheduler publishes of the line, at a made-up clock. The clock may move on at every
// reading, as it does on a busy machine when the thread is held between two readings.
class TestLineScheduler : public QObject
{
    Q_OBJECT

private slots:
    void publishedWaitEnds_data();
    void publishedWaitEnds();
};

// A unit whose exchange the port's loss cut short owes its answer until its wait ends; the
// state published must say so until then and stop saying so once it ended, whenever the last
// publishing before that end began: tests and benchmarks wait on it.
void TestLineScheduler::publishedWaitEnds_data()
{
    // How long before the unit's wait ends the state is published, and how far the clock
    // moves on at each reading meanwhile.
    QTest::addColumn<qint64>("before");
    QTest::addColumn<qint64>("perReading");
    QTest::newRow("the clock stands still") << qint64(1) << qint64(0);
    QTest::newRow("the wait ends during the publishing") << qint64(1) << qint64(1);
    QTest::newRow("the thread is held during the publishing") << qint64(100) << qint64(300);
}

void TestLineScheduler::publishedWaitEnds()
{
    QFETCH(qint64, before);
    QFETCH(qint64, perReading);

    LinkTiming timing;
    timing.replyTimeoutMs = 1000;
    timing.retries = 1;
    LineScheduler scheduler;
    scheduler.setTiming(timing);
    qint64 clock = 0;
    qint64 step = 0;
    scheduler.setClock([&clock, &step] {
        const qint64 t = clock;
        clock += step;
        return t;
    });
    LineState published;
    scheduler.setStatePublisher([&published](const LineState &state) { published = state; });

    QPointer<QModbusReply> reply;
    LineScheduler::Request request;
    request.cls = LineScheduler::Class::Command;
    request.server = 1;
    request.kind = 1;
    request.reg = 0x0210;
    request.count = 1;
    request.send = [&scheduler, &reply] {
        reply = new QModbusReply(QModbusReply::Common, 1, &scheduler);
        return reply.data();
    };
    scheduler.submit(std::move(request));
    QVERIFY(reply);
    QVERIFY(published.exchangeOut);

    // The port goes away half a timeout after the request went out, unanswered: the unit may
    // still send the answer on a port opened again, by the slowest answer's time.
    clock = timing.replyTimeoutMs / 2;
    QSignalSpy idle(&scheduler, &LineScheduler::idle);
    reply->setError(QModbusDevice::ConnectionError, QStringLiteral("Connection lost."));
    scheduler.refuseAll(QStringLiteral("Connection lost."));
    QTRY_COMPARE(idle.count(), 1);
    QVERIFY(!published.exchangeOut);
    QCOMPARE(published.lateUnits, QList<int>{1});
    const qint64 waitEnd = timing.slowestAnswerMs() + timing.answerMarginMs();

    // Something publishes the state just before the wait ends (a search's start does).
    clock = waitEnd - before;
    step = perReading;
    scheduler.dropPeriodic();
    step = 0;
    QCOMPARE(published.lateUnits, QList<int>{1});

    // Long after, nothing else has happened on the line: the wait's end alone is published.
    clock = waitEnd + 60000;
    QTRY_VERIFY_WITH_TIMEOUT(published.lateUnits.isEmpty(), TestTime::scaled(2000));
    QVERIFY(published.owingUnits.isEmpty());
}

KARVEL_TEST_GUILESS_MAIN(TestLineScheduler)
#include "tst_linescheduler.moc"
