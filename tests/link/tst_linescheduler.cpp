#include "linescheduler.h"
#include "testmessages.h"
#include "testtime.h"

#include <QBuffer>
#include <QModbusReply>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(LinePolicy::Class)

namespace {

// A one-register read of unit 1 of class `cls`; sending it makes `reply`, which the test ends
// as the line would.
LineScheduler::Request readOfUnitOne(LineScheduler::Class cls, LineScheduler &scheduler,
                                     QPointer<QModbusReply> &reply)
{
    LineScheduler::Request request;
    request.cls = cls;
    request.server = 1;
    request.kind = 1;
    request.reg = 0x0210;
    request.count = 1;
    request.send = [&scheduler, &reply] {
        reply = new QModbusReply(QModbusReply::Common, 1, &scheduler);
        return reply.data();
    };
    return request;
}

// A scheduler at a made-up clock watching a line on which the test writes stray bytes.
struct NoisyLine
{
    explicit NoisyLine(int replyTimeoutMs)
    {
        timing.replyTimeoutMs = replyTimeoutMs;
        timing.retries = 1;
        scheduler.setTiming(timing);
        scheduler.setClock([this] { return clock; });
        line.open(QIODevice::ReadWrite);
        scheduler.watchInput(&line);
    }

    // One byte on the line at `at`; false when the scheduler's input never heard it.
    bool byteAt(qint64 at)
    {
        clock = at;
        const int before = heard.count();
        line.write("\xA5", 1);
        return QTest::qWaitFor([&] { return heard.count() == before + 1; });
    }

    LinkTiming timing;
    LineScheduler scheduler;
    qint64 clock = 0;
    QBuffer line;
    QSignalSpy heard{&line, &QIODevice::readyRead};
};

} // namespace

// What the scheduler publishes of the line, at a made-up clock. The clock may move on at every
// reading, as it does on a busy machine when the thread is held between two readings.
class TestLineScheduler : public QObject
{
    Q_OBJECT

private slots:
    void publishedWaitEnds_data();
    void publishedWaitEnds();
    void strayBytesHoldTheLineForABoundedTime_data();
    void strayBytesHoldTheLineForABoundedTime();
    void strayBurstsAreToldOnce();
    void noiseAfterAQuietIsToldAgain();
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
    scheduler.submit(readOfUnitOne(LineScheduler::Class::Command, scheduler, reply));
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
    const qint64 waitEnd = timing.slowestAnswerMs();

    // Something publishes the state just before the wait ends (a search's start does).
    clock = waitEnd - before;
    step = perReading;
    scheduler.dropPeriodic();
    step = 0;
    QCOMPARE(published.lateUnits, QList<int>{1});

    // Long after, nothing else has happened on the line: the wait's end alone is published.
    clock = waitEnd + 60000;
    QTRY_VERIFY_WITH_TIMEOUT(published.lateUnits.isEmpty(), 2000);
    QVERIFY(published.owingUnits.isEmpty());
}

// A byte every 40 ms on the idle line, none of them an answer (a second master, a unit stuck
// talking, a line without bias): the request that waits for the line holds off while the bytes
// could still be a unit's answer, and goes on once they have lasted longer than any answer the
// master could take, whatever its class.
void TestLineScheduler::strayBytesHoldTheLineForABoundedTime_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<LineScheduler::Class>("cls");
    QTest::newRow("a command") << 300 << LineScheduler::Class::Command;
    QTest::newRow("a probe") << 300 << LineScheduler::Class::Probe;
    QTest::newRow("a periodic read") << 300 << LineScheduler::Class::Periodic;
    QTest::newRow("a command, installed") << 1000 << LineScheduler::Class::Command;
}

void TestLineScheduler::strayBytesHoldTheLineForABoundedTime()
{
    QFETCH(int, timeout);
    QFETCH(LineScheduler::Class, cls);
    constexpr qint64 kEvery = 40;

    NoisyLine noisy(timeout);
    QVERIFY(noisy.line.isOpen());

    qint64 sentAt = -1;
    QPointer<QModbusReply> reply;
    LineScheduler::Request request = readOfUnitOne(cls, noisy.scheduler, reply);
    request.probe = cls == LineScheduler::Class::Probe;
    request.send = [&clock = noisy.clock, &sentAt, send = request.send] {
        sentAt = clock;
        return send();
    };
    QString refused;
    request.refuse = [&refused](const QString &why, LineScheduler::Refusal) { refused = why; };

    const qint64 askedAt = 3 * kEvery;
    const qint64 noiseEnds = 20 * qint64(timeout);
    for (qint64 at = 0; at < noiseEnds && sentAt < 0 && refused.isEmpty(); at += kEvery) {
        if (at == askedAt) {
            noisy.clock = at;
            noisy.scheduler.submit(request);
        }
        QVERIFY(noisy.byteAt(at));
    }
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QVERIFY2(sentAt >= 0, "the request never went on the line");
    // It did not go over what might have been a unit's answer, and it did not wait for the
    // bytes to stop.
    QVERIFY2(sentAt > askedAt, qPrintable(QString::number(sentAt)));
    QVERIFY2(sentAt <= timeout + kEvery, qPrintable(QString::number(sentAt)));
}

// Noise that began while an exchange was out and goes on after it gave up answered no request
// either: it is told once the line is free, once for the whole burst however long it lasts.
void TestLineScheduler::strayBurstsAreToldOnce()
{
    constexpr qint64 kEvery = 40;
    NoisyLine noisy(300);
    QVERIFY(noisy.line.isOpen());
    const LinkTiming &timing = noisy.timing;
    QSignalSpy told(&noisy.scheduler, &LineScheduler::strayBytes);

    QPointer<QModbusReply> reply;
    noisy.scheduler.submit(readOfUnitOne(LineScheduler::Class::Command, noisy.scheduler, reply));
    QVERIFY(reply);
    qint64 at = 10;
    for (; at < 2 * timing.replyTimeoutMs; at += kEvery) {
        QVERIFY(noisy.byteAt(at));
    }
    noisy.clock = at;
    reply->setError(QModbusDevice::TimeoutError, QStringLiteral("Request timeout."));
    for (const qint64 end = at + 3 * timing.replyTimeoutMs; at < end; at += kEvery) {
        QVERIFY(noisy.byteAt(at));
    }
    QTRY_COMPARE(told.count(), 1);
}

// A line full of noise for half a minute (a second master, a unit stuck talking) is one
// trouble: told when it starts, and again once the line was quiet and it comes back.
void TestLineScheduler::noiseAfterAQuietIsToldAgain()
{
    constexpr qint64 kEvery = 40;
    NoisyLine noisy(300);
    QVERIFY(noisy.line.isOpen());
    QSignalSpy told(&noisy.scheduler, &LineScheduler::strayBytes);
    qint64 at = 10;
    for (const qint64 end = at + 30000; at < end; at += kEvery) {
        QVERIFY(noisy.byteAt(at));
    }
    QCOMPARE(told.count(), 1);

    // Quiet for ten seconds, then noise again for two.
    at += 10000;
    for (const qint64 end = at + 2000; at < end; at += kEvery) {
        QVERIFY(noisy.byteAt(at));
    }
    QCOMPARE(told.count(), 2);
}

KARVEL_TEST_GUILESS_MAIN(TestLineScheduler)
#include "tst_linescheduler.moc"
