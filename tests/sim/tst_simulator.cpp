// The simulated inverter line, checked against peers that are not ours: Debian's pymodbus
// as a master, and raw frames over QSerialPort where the exact bytes matter.

#include "simulatedline.h"
#include "testmessages.h"
#include "testtime.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Values the tests rely on, so the shipped map can change freely.
const char *const TestMap = R"(# test map
grid-voltage = 0x0213 0.1
0x0213 = 2300
0x0217 = 5000
0x1000 = 1 2 3
0x1010 = "KV-5X"
0x1020 = -1
0x1021 = 0x7fff
0x1030 = "A#B"   # a hash inside the text is text
0x1040 = drift 100 200 2
0xE201 = 9       # loses to --units
0xFFFF = 1

[unit 1]
0x0210 = 1       # comes up in standby

[unit 3, 4]
0x0217 = 6000
)";

// QByteArray::fromHex skips characters that are not hex digits, so spaces such as those in "0212
// 34" only group the bytes for reading.
QByteArray frame(const char *hex)
{
    return SimulatedLine::withCrc(QByteArray::fromHex(hex));
}

// How the program writes: a standard write frame, then the CRC over all of it, which is
// always 00 00.
QByteArray masterWrite(const char *hex)
{
    // frame() adds the first CRC and withCrc the second, so the result is four bytes longer than
    // the hex given.
    return SimulatedLine::withCrc(frame(hex));
}

QByteArray withCrcFlipped(QByteArray bytes)
{
    // Inverting both bytes guarantees a CRC that no longer matches, whatever it was before. The
    // frame must have at least two bytes.
    bytes[bytes.size() - 2] = static_cast<char>(bytes[bytes.size() - 2] ^ 0xFF);
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0xFF);
    return bytes;
}

// How an exchange ends: with the whole reply the request calls for, or with the silence the
// case expects after no reply or after a reply cut short.
enum class Ending { Whole, Silence };

// How long a whole reply may take before the exchange gives up, and how long the line must
// stay quiet for a silence; both grow with the suite's slowdown factor.
constexpr int WholeLimitMs = 10000;
// Far longer than any gap between bytes of one reply at 9600 baud, so that a reply still being
// sent is not taken for silence.
constexpr int QuietMs = 400;

// The length of the whole reply to `request`, from what has come of it so far; -1 until that
// can be told. An exception is five bytes, a read's reply gives its own byte count, a write's
// echo is eight bytes; a reply whose function code is neither (garbled) is as long as the
// normal one.
int wholeLength(const QByteArray &request, const QByteArray &reply)
{
    // Fewer than two bytes hold no function code yet.
    if (request.size() < 2 || reply.size() < 2) {
        return -1;
    }
    const auto function = static_cast<quint8>(request[1]);
    const auto answered = static_cast<quint8>(reply[1]);
    // An exception reply carries the function code with its high bit set, for example 0x83 for a
    // read. Address, code, exception code and CRC make 5 bytes.
    if (answered == (function | 0x80)) {
        return 5;
    }
    // Any function other than a read, whether answered normally or garbled, is taken to be
    // answered with eight bytes, as the writes 0x10 and 0x06 are.
    if (function != 0x03) {
        return 8;
    }
    if (answered == function) {
        // A normal read reply gives its own byte count in its third byte. Address, function, count
        // and CRC add 5, so a count of 2 gives 7 bytes.
        return reply.size() < 3 ? -1 : 5 + static_cast<quint8>(reply[2]);
    }
    // A garbled read reply is measured by the register count in request bytes 4 and 5. For
    // example, one register gives 5 + 2 = 7.
    if (request.size() < 6) {
        return -1;
    }
    return 5 + 2 * (static_cast<quint8>(request[4]) << 8 | static_cast<quint8>(request[5]));
}

// The ending a case expects of `request` when `reply` is all that comes back.
Ending endingOf(const QByteArray &request, const QByteArray &reply)
{
    // An empty reply gives -1 against a size of 0, so it expects silence. So does a reply cut
    // short, such as 3 bytes where 7 are owed.
    return wholeLength(request, reply) == reply.size() ? Ending::Whole : Ending::Silence;
}

// The master end of the line, byte for byte.
class RawPort
{
public:
    bool open(const QString &path)
    {
        // Opens the master end at 9600 baud and returns false when the port cannot be opened.
        m_port.setPortName(path);
        m_port.setBaudRate(QSerialPort::Baud9600);
        return m_port.open(QIODevice::ReadWrite);
    }

    // Drains whatever has arrived, without waiting.
    QByteArray takeAll() { return m_port.readAll(); }

    void send(const QByteArray &bytes)
    {
        m_port.write(bytes);
        // flush pushes the bytes out now rather than on a later pass of the event loop, so any
        // timing measured from here starts with the bytes sent.
        m_port.flush();
    }

    // Waits for `size` bytes, and takes no more, for at most limitMs (scaled).
    QByteArray receive(int size, int limitMs)
    {
        QElapsedTimer clock;
        clock.start();
        // read(n) never takes more than n bytes, so anything beyond `size` stays for the next
        // call.
        QByteArray got = m_port.read(size);
        while (got.size() < size && clock.elapsed() < TestTime::scaled(limitMs)) {
            // qWait keeps the event loop running, which lets QSerialPort fill its buffer between
            // reads.
            QTest::qWait(5);
            got += m_port.read(size - got.size());
        }
        return got;
    }

    // Sends the request and gathers the reply, `size` bytes, as the port hands it over: each
    // arrival with the milliseconds since the request went out. Gives up after limitMs (scaled).
    QList<QPair<qint64, QByteArray>> arrivals(const QByteArray &request, int size, int limitMs)
    {
        // Drops stale bytes so that only what answers this request is gathered.
        m_port.readAll();
        QElapsedTimer clock;
        clock.start();
        send(request);
        QList<QPair<qint64, QByteArray>> got;
        int total = 0;
        // Stops once `size` bytes came in total or the scaled limit passed. The last arrival may
        // push the total past size.
        while (total < size && clock.elapsed() < TestTime::scaled(limitMs)) {
            // Each wait lasts at most 50 ms, so the limit is checked between waits.
            if (m_port.bytesAvailable() == 0 && !m_port.waitForReadyRead(50)) {
                continue;
            }
            const QByteArray arrival = m_port.readAll();
            // Each non-empty readAll is one arrival, so chunks the reader was late for show up
            // joined together.
            if (!arrival.isEmpty()) {
                got.append({clock.elapsed(), arrival});
                total += arrival.size();
            }
        }
        return got;
    }

    // What comes unasked, byte by byte, until `count` bytes came or limitMs (scaled) passed;
    // each byte with the milliseconds since the listening began.
    QList<QPair<qint64, char>> listen(int count, int limitMs)
    {
        // Drops stale bytes so that only what comes from now on is timed.
        m_port.readAll();
        QElapsedTimer clock;
        clock.start();
        QList<QPair<qint64, char>> got;
        while (got.size() < count && clock.elapsed() < TestTime::scaled(limitMs)) {
            if (m_port.bytesAvailable() == 0 && !m_port.waitForReadyRead(50)) {
                continue;
            }
            const QByteArray arrival = m_port.readAll();
            // All bytes of one arrival get the same time stamp, the moment they were read.
            for (const char byte : arrival) {
                got.append({clock.elapsed(), byte});
            }
        }
        return got;
    }

    // Sends the request and gathers what comes back: until the reply is whole (or limitMs has
    // passed, scaled), or, for a silence, until the line has been quiet for QuietMs (scaled)
    // since the request or the last byte.
    QByteArray exchange(const QByteArray &request, Ending ending = Ending::Whole,
                        int limitMs = WholeLimitMs, qint64 *firstByteMs = nullptr)
    {
        // Drops stale bytes so that only the reply to this request is gathered.
        m_port.readAll();
        QElapsedTimer clock;
        clock.start();
        send(request);
        // For a silence, the limit is the quiet span rather than the whole-reply limit.
        const qint64 limit = TestTime::scaled(ending == Ending::Whole ? limitMs : QuietMs);
        QByteArray reply;
        // Starts at 0, so the first quiet span is measured from the request.
        qint64 lastByte = 0;
        for (;;) {
            if (ending == Ending::Whole) {
                const int whole = wholeLength(request, reply);
                // wholeLength stays -1 until enough of the reply is in to tell. After that the
                // loop ends as soon as that many bytes have come, for example 7 for a one-register
                // read.
                if ((whole > 0 && reply.size() >= whole) || clock.elapsed() >= limit) {
                    break;
                }
            } else if (clock.elapsed() - lastByte >= limit) {
                break;
            }
            QTest::qWait(5);
            const QByteArray chunk = m_port.readAll();
            if (!chunk.isEmpty()) {
                // Only the first chunk sets firstByteMs. It stays at the caller's value when
                // nothing comes.
                if (reply.isEmpty() && firstByteMs != nullptr) {
                    *firstByteMs = clock.elapsed();
                }
                reply += chunk;
                lastByte = clock.elapsed();
            }
        }
        return reply;
    }

private:
    QSerialPort m_port;
};

// Frames are compared as hex text so that a failure prints readable bytes.
QString hex(const QByteArray &bytes)
{
    return SimulatedLine::toHex(bytes);
}

// One exchange of a sequence: what is sent, what must come back (nothing for a silence), and
// when the first byte may come; -1 leaves the latest open.
struct Step
{
    QByteArray request;
    QByteArray reply;
    int minimumMs = 0;
    int maximumMs = -1;
};

} // namespace

// Needed so that QList<Step> can be a data column in replySequences_data.
Q_DECLARE_METATYPE(QList<Step>)

class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void peerReadsEveryUnit();
    void peerWrites();
    void peerSeesFaults_data();
    void peerSeesFaults();
    void slowUnitAnswersInTurn_data();
    void slowUnitAnswersInTurn();
    void delayTakenOffWhileAnswersAreOwed();
    void delaysVary_data();
    void delaysVary();
    void answersComeAtTheLinesPace_data();
    void answersComeAtTheLinesPace();
    void strayBytesOnTheIdleLine();

    void rawFrames_data();
    void rawFrames();
    void framingBySilence();
    void framesAndTrace();

    void machineState_data();
    void machineState();
    void resetSilencesTheUnit();
    void silenceAfterWrite();

    void replyFaults_data();
    void replyFaults();
    void replySequences_data();
    void replySequences();
    void faultOff_data();
    void faultOff();

    void controlChannel_data();
    void controlChannel();
    void mapFile_data();
    void mapFile();
    void driftingValues();
    void refusesBrokenSetup_data();
    void refusesBrokenSetup();

    void endsCleanly_data();
    void endsCleanly();
    void unpluggedAdapterEndsSimulator();
    void communicationXml();

private:
    QStringList withMap(const QStringList &options = {}) const;
    QStringList runPeer(const SimulatedLine &line, const QStringList &operations,
                        const QStringList &peerOptions = {});

    // Holds test.map and any broken map for the whole run; these files go when the test object is
    // destroyed.
    QTemporaryDir m_files;
};

void TestSimulator::initTestCase()
{
    // The map is written once for all test functions and reaches each start through withMap().
    QVERIFY(m_files.isValid());
    QFile map(m_files.filePath(QStringLiteral("test.map")));
    QVERIFY(map.open(QIODevice::WriteOnly));
    map.write(TestMap);
}

QStringList TestSimulator::withMap(const QStringList &options) const
{
    // --map comes first, and each case's own options follow it.
    return QStringList{QStringLiteral("--map"), m_files.filePath(QStringLiteral("test.map"))} +
           options;
}

QStringList TestSimulator::runPeer(const SimulatedLine &line, const QStringList &operations,
                                   const QStringList &peerOptions)
{
    QProcess peer;
    // The peer's error output goes straight to the test's output, so standard output carries only
    // its answers.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Peer options come first, then the master port, then one operation per argument. The callers
    // compare one output line per operation.
    peer.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(KARVEL_PEER_SCRIPT)} +
                                                       peerOptions +
                                                       QStringList{line.masterPort()} + operations);
    // A peer that runs past 60 s or fails gives an empty list, which then fails the caller's
    // comparison.
    if (!peer.waitForFinished(60000) || peer.exitCode() != 0) {
        qWarning() << "pymodbus peer failed:" << peer.errorString() << peer.exitCode();
        return {};
    }
    // SkipEmptyParts drops the empty entry after the last newline.
    return QString::fromUtf8(peer.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

void TestSimulator::peerReadsEveryUnit()
{
    SimulatedLine line;
    QVERIFY(line.start(withMap()));
    // Reads 0xE201 from units 1 to 6, which the default unit list gives the values 0, 1, 1, 5, 6
    // and 7. Unit 9 is not on the line. Unit 4 takes 6000 at 0x0217 from the map's [unit 3, 4]
    // section.
    const QStringList answers =
        runPeer(line, {"read:1:0xE201:1", "read:2:0xE201:1", "read:3:0xE201:1", "read:4:0xE201:1",
                       "read:5:0xE201:1", "read:6:0xE201:1", "read:9:0xE201:1", "read:3:0x1000:3",
                       "read:1:0x0217:1", "read:4:0x0217:1", "read:2:0xFFFF:1"});
    const QStringList expected{"ok 0",    "ok 1",     "ok 1",    "ok 5",    "ok 6", "ok 7",
                               "noreply", "ok 1 2 3", "ok 5000", "ok 6000", "ok 1"};
    QCOMPARE(answers, expected);
}

void TestSimulator::peerWrites()
{
    SimulatedLine line;
    QVERIFY(line.start(withMap()));
    const QStringList answers =
        runPeer(line, {"write:2:0x3000:7,65535", "read:2:0x3000:2", "read:3:0x3000:2"});
    // The write's answer is its start address 0x3000 (12288) and its count 2. Unit 2's write
    // leaves unit 3 untouched.
    QCOMPARE(answers, (QStringList{"ok 12288 2", "ok 7 65535", "ok 0 0"}));
    QCOMPARE(line.registerValue(2, 0x3000), 7);
    QCOMPARE(line.registerValue(2, 0x3001), 65535);
    QCOMPARE(line.registerValue(3, 0x3000), 0);
}

void TestSimulator::peerSeesFaults_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QStringList>("answers");

    // Only unit 3 is silenced; unit 2 still answers.
    QTest::newRow("silent unit") << QStringList{"--silent", "3"}
                                 << QStringList{"read:3:0xE201:1", "read:2:0xE201:1"}
                                 << QStringList{"noreply", "ok 1"};
    // Exception code 2 on 0x1000..0x10FF. A two-register read at 0x0FFE ends below the range and
    // passes, one at 0x0FFF reaches 0x1000 and is refused, and a write at 0x1100, just past the
    // range, goes through.
    QTest::newRow("exception on a range")
        << QStringList{"--exception", "2:0x1000-0x10FF:2"}
        << QStringList{"read:2:0x10FF:1", "read:2:0x0FFE:2", "read:2:0x0FFF:2", "write:2:0x1100:1"}
        << QStringList{"exception 2", "ok 0 0", "exception 2", "ok 4352 1"};
    // A bad CRC, a reply cut short and a garbled reply are each dropped by the peer, which reports
    // noreply.
    QTest::newRow("bad crc") << QStringList{"--bad-crc", "4"} << QStringList{"read:4:0xE201:1"}
                             << QStringList{"noreply"};
    QTest::newRow("short reply") << QStringList{"--short-reply", "4"}
                                 << QStringList{"read:4:0xE201:1"} << QStringList{"noreply"};
    QTest::newRow("garbled reply") << QStringList{"--garbled", "5"}
                                   << QStringList{"read:5:0xE201:1"} << QStringList{"noreply"};
    // 300 ms is within the peer's one-second timeout and 1500 ms is beyond it.
    QTest::newRow("late but within the timeout")
        << QStringList{"--delay", "6:300"} << QStringList{"read:6:0xE201:1"} << QStringList{"ok 7"};
    QTest::newRow("later than the timeout")
        << QStringList{"--delay", "6:1500"} << QStringList{"read:6:0xE201:1"}
        << QStringList{"noreply"};
    // 16 ms chunks must not split an answer in a way the peer mistakes for two frames.
    QTest::newRow("answers in an adapter's chunks")
        << QStringList{"--chunk-ms", "16"}
        << QStringList{"read:3:0x1000:3", "write:2:0x3000:7,65535", "read:2:0x3000:2"}
        << QStringList{"ok 1 2 3", "ok 12288 2", "ok 7 65535"};
    // A 25 % spread on 300 ms keeps each answer between 225 and 375 ms, still within the timeout.
    QTest::newRow("late by a varying delay, within the timeout")
        << QStringList{"--delay", "6:300~25"}
        << QStringList{"read:6:0xE201:1", "read:6:0xE201:1", "read:6:0xE201:1"}
        << QStringList{"ok 7", "ok 7", "ok 7"};
}

void TestSimulator::peerSeesFaults()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, operations);
    QFETCH(QStringList, answers);

    SimulatedLine line;
    QVERIFY(line.start(withMap(options)));
    QCOMPARE(runPeer(line, operations), answers);
}

void TestSimulator::slowUnitAnswersInTurn_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QStringList>("answers");
    // How far apart the last two answers come.
    QTest::addColumn<int>("apartMs");

    // The peer gives up on the first read after a second and asks again; the slow unit
    // answers the first read 1.7 s after it came, and reads the retry only then, so the
    // peer takes the first answer for the retry's, and the retry's own answer comes one
    // delay later still, unasked. Answered each on its own, the two would come 1 s apart.
    const QStringList none;
    // listen:5000 makes the peer report whatever comes unasked for up to 5 s, which catches the
    // owed answer.
    const QStringList requestAndRetry{"read:6:0xE201:1", "read:6:0xE201:1", "listen:5000"};
    // The owed answer is unit 6's ordinary reply of 7 at 0xE201, as the peer hears it raw.
    const QString owedAnswer = "heard " + hex(frame("0603020007"));
    const QStringList inTurn{"noreply", "ok 7", owedAnswer};
    // These rows reach the same 1.7 s delay in different ways: by option, by command, on the
    // register, and on a range that holds it.
    QTest::newRow("request and retry, delay by option")
        << QStringList{"--delay", "6:1700"} << none << requestAndRetry << inTurn << 1700;
    QTest::newRow("request and retry, delay switched on")
        << none << QStringList{"delay 6 1700"} << requestAndRetry << inTurn << 1700;
    QTest::newRow("request and retry, delay on the register read")
        << QStringList{"--delay", "6:1700@0xE201"} << none << requestAndRetry << inTurn << 1700;
    // The range 0xE000..0xE2FF holds 0xE201, so the delay applies.
    QTest::newRow("request and retry, delay on a range by command")
        << none << QStringList{"delay 6 1700 @0xE000-0xE2FF"} << requestAndRetry << inTurn << 1700;
    // A varying delay keeps the turn: the retry is read only once the first answer is out.
    QTest::newRow("request and retry, delay varying by a tenth")
        << QStringList{"--delay", "6:1700~10", "--seed", "3"} << none << requestAndRetry << inTurn
        << 1700;
    // A slow unit does not hold up the line: another unit answers at once.
    QTest::newRow("another unit while one is slow")
        << QStringList{"--delay", "6:1700"} << none
        << QStringList{"read:6:0xE201:1", "read:5:0xE201:1"} << QStringList{"noreply", "ok 6"} << 0;
}

void TestSimulator::slowUnitAnswersInTurn()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, operations);
    QFETCH(QStringList, answers);
    QFETCH(int, apartMs);

    SimulatedLine line;
    QVERIFY(line.start(withMap(options)));
    for (const QString &command : commands) {
        QCOMPARE(line.command(command), QStringLiteral("ok"));
    }
    // --stamped makes the peer put a time in front of each answer. The loop below splits it off.
    const QStringList stamped = runPeer(line, operations, {QStringLiteral("--stamped")});
    QStringList got;
    QList<int> times;
    for (const QString &answer : stamped) {
        // The first word is the time in milliseconds; the rest is the answer.
        times << answer.section(QLatin1Char(' '), 0, 0).toInt();
        got << answer.section(QLatin1Char(' '), 1);
    }
    QCOMPARE(got, answers);
    // Only the last two answers are timed. In the retry rows these are the first answer, which the
    // peer took for the retry's, and the owed answer after it.
    const int apart = times.at(times.size() - 1) - times.at(times.size() - 2);
    const QString shown = stamped.join(QStringLiteral(" | "));
    // The peer notes an answer a few polls after it came; a loaded machine only adds to that.
    QVERIFY2(apart >= apartMs - 300, qPrintable(shown));
    // Only the upper bound grows with the slowdown factor, since a loaded machine can only make
    // answers later.
    QVERIFY2(apart <= apartMs + TestTime::scaled(700), qPrintable(shown));
}

void TestSimulator::delayTakenOffWhileAnswersAreOwed()
{
    SimulatedLine line;
    QVERIFY(line.start(withMap({"--delay", "6:1700"})));
    RawPort port;
    QVERIFY(port.open(line.masterPort()));
    // The same read of 0xE201 on unit 6 as the peer rows use, and its reply of 7.
    const QByteArray read = frame("0603e2010001");
    const QByteArray answer = frame("0603020007");

    // A request, and its retry while the first is still worked on; then the unit is quick.
    QElapsedTimer clock;
    clock.start();
    port.send(read);
    // Waits until the simulator has logged the first request, so that the retry arrives as a frame
    // of its own rather than joined to it.
    QTRY_COMPARE(line.receivedFrames().size(), 1);
    port.send(read);
    QTRY_COMPARE(line.receivedFrames().size(), 2);
    // Takes the delay off while the first answer is still being worked on.
    QCOMPARE(line.command(QStringLiteral("delay 6 0")), QStringLiteral("ok"));

    // The answer being worked on keeps its time; the retry, read once that answer is out,
    // is answered at once rather than a whole delay later.
    QCOMPARE(hex(port.receive(answer.size(), 5000)), hex(answer));
    const qint64 firstAnswer = clock.elapsed();
    // The first answer still keeps its 1.7 s delay, less 50 ms of tolerance.
    QVERIFY2(firstAnswer >= 1650, qPrintable(QString::number(firstAnswer)));
    QCOMPARE(hex(port.receive(answer.size(), 5000)), hex(answer));
    // Had the retry kept the old delay, its answer would come about 1.7 s after the first.
    QVERIFY2(clock.elapsed() - firstAnswer < 1000,
             qPrintable(QString::number(clock.elapsed() - firstAnswer)));
}

void TestSimulator::delaysVary_data()
{
    QTest::addColumn<QStringList>("options");
    // The delay each answer must keep to, in milliseconds either side.
    QTest::addColumn<int>("lowestMs");
    QTest::addColumn<int>("highestMs");
    // Whether the answers' delays differ from one to the next.
    QTest::addColumn<bool>("varies");

    // A fixed delay draws 300 each time, so lowest and highest are the same.
    QTest::newRow("fixed") << QStringList{"--delay", "6:300"} << 300 << 300 << false;
    // 25 % either way on 300 ms gives 225..375.
    QTest::newRow("a quarter either way")
        << QStringList{"--delay", "6:300~25", "--seed", "7"} << 225 << 375 << true;
    QTest::newRow("a quarter either way, another seed")
        << QStringList{"--delay", "6:300~25", "--seed", "8"} << 225 << 375 << true;
    // No --seed here, yet the two runs below must still draw the same delays, so unseeded draws
    // repeat as well.
    QTest::newRow("a quarter either way on the register read alone")
        << QStringList{"--delay", "6:300~25@0xE201"} << 225 << 375 << true;
}

// One request at a time, each answered before the next goes: the time to each answer's first
// byte is the unit's delay for it. A varied delay stays within its spread, changes from one
// answer to the next, and the same seed draws the same delays again. The unit tells the delays
// it drew; the line's timing, which a loaded machine can only make later, shows it keeps them.
void TestSimulator::delaysVary()
{
    QFETCH(QStringList, options);
    QFETCH(int, lowestMs);
    QFETCH(int, highestMs);
    QFETCH(bool, varies);

    constexpr int Answers = 6;
    const QByteArray read = frame("0603e2010001");
    const QByteArray answer = frame("0603020007");
    // The time to each answer's first byte, and the delays the unit drew for them.
    const auto delays = [&](QList<qint64> *taken, QList<int> *drawn) {
        SimulatedLine line;
        QVERIFY(line.start(withMap(options)));
        RawPort port;
        QVERIFY(port.open(line.masterPort()));
        for (int i = 0; i < Answers; ++i) {
            qint64 firstByteMs = -1;
            // The time to the first byte is the delay as seen on the line.
            QCOMPARE(hex(port.exchange(read, Ending::Whole, WholeLimitMs, &firstByteMs)),
                     hex(answer));
            taken->append(firstByteMs);
        }
        // 'delays N' answers with the delays the unit drew, separated by commas.
        const QStringList told = line.command(QStringLiteral("delays %1").arg(Answers))
                                     .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &delay : told) {
            drawn->append(delay.toInt());
        }
        QCOMPARE(drawn->size(), Answers);
    };
    QList<qint64> first;
    QList<int> firstDrawn;
    delays(&first, &firstDrawn);
    // A QVERIFY inside the lambda only leaves the lambda, so the failure is checked here before
    // the next step.
    if (QTest::currentTestFailed()) {
        return;
    }
    QList<qint64> again;
    QList<int> againDrawn;
    delays(&again, &againDrawn);
    if (QTest::currentTestFailed()) {
        return;
    }
    const auto shown = [&] {
        QStringList texts;
        for (int i = 0; i < first.size(); ++i) {
            texts << QStringLiteral("%1 (drawn %2)/%3 (drawn %4)")
                         .arg(first.at(i))
                         .arg(firstDrawn.at(i))
                         .arg(again.at(i))
                         .arg(againDrawn.at(i));
        }
        return texts.join(QLatin1Char(' '));
    };
    // Drawn from the seed: the second run draws each answer's delay again.
    QCOMPARE(againDrawn, firstDrawn);
    // Each drawn delay must lie within the row's bounds. For example, 300~25 allows 225..375.
    for (const int drawn : qAsConst(firstDrawn)) {
        QVERIFY2(drawn >= lowestMs && drawn <= highestMs, qPrintable(shown()));
    }
    // The spread of the draws, used below to tell a varied delay from a fixed one.
    const auto [shortest, longest] = std::minmax_element(firstDrawn.cbegin(), firstDrawn.cend());
    if (varies) {
        // The seeds' six draws each span more than 60 ms of the 150 they may.
        QVERIFY2(*longest - *shortest >= 60, qPrintable(shown()));
    } else {
        // A fixed delay gives six equal draws.
        QCOMPARE(*longest, *shortest);
    }
    // Each answer came at its drawn time: never sooner, and later only by the polling and
    // what a loaded machine adds. That is one-sided and comes and goes, so the answer drawn
    // the same in both runs is held to its time in the run that heard it sooner.
    const int slack = TestTime::scaled(60);
    for (int i = 0; i < Answers; ++i) {
        const int drawn = firstDrawn.at(i);
        // Neither run may hear the answer more than 5 ms before its drawn time.
        QVERIFY2(first.at(i) >= drawn - 5 && again.at(i) >= drawn - 5, qPrintable(shown()));
        // Only the quicker run must be on time. For example, with 300 drawn and answers heard at
        // 310 and 420 ms, 310 <= 300 + 60 passes.
        QVERIFY2(qMin(first.at(i), again.at(i)) <= drawn + slack, qPrintable(shown()));
    }
}

void TestSimulator::answersComeAtTheLinesPace_data()
{
    QTest::addColumn<QStringList>("options");
    // The adapter's chunk period; 0 for byte by byte.
    QTest::addColumn<int>("chunkMs");

    // With 0 the chunk check below is skipped.
    QTest::newRow("byte by byte at 9600 baud") << QStringList() << 0;
    QTest::newRow("an adapter's chunks every 16 ms") << QStringList{"--chunk-ms", "16"} << 16;
    QTest::newRow("an adapter's chunks every 40 ms") << QStringList{"--chunk-ms", "40"} << 40;
}

// A read of 40 registers is answered with 85 bytes, 88.5 ms of a 9600-baud line: never faster,
// and never all at once. An adapter hands them over a chunk at a time, each all that reached
// it within its period.
void TestSimulator::answersComeAtTheLinesPace()
{
    QFETCH(QStringList, options);
    QFETCH(int, chunkMs);

    SimulatedLine line;
    QVERIFY(line.start(withMap(options)));
    RawPort port;
    QVERIFY(port.open(line.masterPort()));
    // Registers 0x3000..0x3027 of unit 1 get 1000..1039, so each of the 40 values differs.
    for (int i = 0; i < 40; ++i) {
        QVERIFY(line.setRegisterValue(1, 0x3000 + i, 1000 + i));
    }
    // Byte count 0x50 is 80 bytes for 40 registers. With address, function, count and CRC, the
    // reply is 85 bytes.
    QByteArray expected = QByteArray::fromHex("010350");
    for (int i = 0; i < 40; ++i) {
        // Each register goes high byte first, as on the line.
        expected.append(char((1000 + i) >> 8)).append(char((1000 + i) & 0xFF));
    }
    expected = SimulatedLine::withCrc(expected);

    const QList<QPair<qint64, QByteArray>> arrivals =
        port.arrivals(frame("010330000028"), expected.size(), WholeLimitMs);
    QByteArray whole;
    QStringList shown;
    for (const auto &arrival : arrivals) {
        whole += arrival.second;
        shown << QStringLiteral("%1 ms: %2 bytes").arg(arrival.first).arg(arrival.second.size());
    }
    QCOMPARE(hex(whole), hex(expected));
    const QString trace = shown.join(QLatin1String(", "));
    // At least two arrivals, so a reply handed over in one piece fails.
    QVERIFY2(arrivals.size() >= 2, qPrintable(trace));
    // The last byte no sooner after the request than the whole answer takes on the wire. Not
    // measured from the first arrival: a reader late for it on a loaded machine, or a chunk
    // handed over late, shortens that span while the line kept its pace.
    const double byteMs = 10.0 / 9.6;
    // Ten bits per byte at 9600 baud make 10/9.6, about 1.04 ms per byte. 85 bytes then take about
    // 88.5 ms, less 3 ms of tolerance.
    QVERIFY2(arrivals.last().first >= expected.size() * byteMs - 3, qPrintable(trace));
    if (chunkMs > 0) {
        // Between the first chunk and the last, each holds what a whole period brought; a slow
        // reader only joins chunks.
        for (int i = 1; i + 1 < arrivals.size(); ++i) {
            // The first and last arrivals are skipped because they may hold only part of a period.
            // For 16 ms chunks, 16 / 1.04 = 15.36, truncated to 15, less 2 gives at least 13
            // bytes.
            QVERIFY2(arrivals.at(i).second.size() >= int(chunkMs / byteMs) - 2, qPrintable(trace));
        }
    }
}

void TestSimulator::strayBytesOnTheIdleLine()
{
    SimulatedLine line;
    // --chatter 40 asks for a stray byte every 40 ms while the line is idle.
    QVERIFY(line.start(withMap({"--chatter", "40"})));
    RawPort port;
    QVERIFY(port.open(line.masterPort()));

    // Stray bytes come one at a time, one every 40 ms, never sooner. A byte read late makes
    // the next look early, so each is measured from the first: the i-th came i periods after
    // it, less what the first one's reading was late (one period, stretched on a loaded
    // machine). A line that sent them faster, or in a burst, falls behind that.
    constexpr int PeriodMs = 40;
    // Twelve stray bytes within 5 s (scaled).
    const QList<QPair<qint64, char>> stray = port.listen(12, 5000);
    QCOMPARE(stray.size(), 12);
    QByteArray strayBytes;
    // Starts at 1: the first byte is the reference for the times and is left out of the noise
    // check.
    for (int i = 1; i < stray.size(); ++i) {
        strayBytes.append(stray.at(i).second);
        const qint64 sinceFirst = stray.at(i).first - stray.front().first;
        // For example, the third byte after the first must come at least 3 × 40 − 40 = 80 ms after
        // it, unscaled.
        QVERIFY2(sinceFirst >= i * PeriodMs - TestTime::scaled(PeriodMs),
                 qPrintable(
                     QStringLiteral("byte %1 came %2 ms after the first").arg(i).arg(sinceFirst)));
    }
    // Noise, not one byte over and over.
    QVERIFY2(QSet<char>(strayBytes.cbegin(), strayBytes.cend()).size() > 3,
             qPrintable(hex(strayBytes)));

    // An answer goes out whole, with none of the noise inside it.
    const QByteArray answer = frame("0103020000");
    // Each of five reads must find the whole answer as one unbroken run of bytes, with noise
    // allowed before or after it.
    for (int i = 0; i < 5; ++i) {
        // Drops noise heard before the request.
        port.takeAll();
        port.send(frame("0103e2010001"));
        QByteArray heard;
        // heard keeps growing across the retries of the condition. contains() wants the answer's
        // bytes in one unbroken run.
        QTRY_VERIFY2_WITH_TIMEOUT((heard += port.takeAll()).contains(answer),
                                  qPrintable(hex(heard)), 5000);
    }

    // Taken off, the line is quiet.
    QCOMPARE(line.command(QStringLiteral("chatter 0")), QStringLiteral("ok"));
    // Drains a stray byte that may still have been on its way when chatter was switched off.
    port.listen(1, 100);
    // Nothing for 400 ms, ten periods of the old chatter.
    QCOMPARE(port.listen(1, 400).size(), 0);
    // Switched on again at 30 ms, the stray bytes must come back.
    QCOMPARE(line.command(QStringLiteral("chatter 30")), QStringLiteral("ok"));
    QCOMPARE(port.listen(3, 5000).size(), 3);
}

void TestSimulator::rawFrames_data()
{
    // reg -1 skips the register check; otherwise unit 1's reg must hold value afterwards.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");

    // The program's way of writing, with two CRCs. The simulator takes it as the inner write and
    // stores 0x1234.
    QTest::newRow("the program's write, ending in 00 00")
        << masterWrite("0110300000010212 34") << frame("011030000001") << 0x3000 << 0x1234;
    // Given whole with both CRCs, as the program sends it. Switch value 1 with unit 1's line at
    // 2300 gives state 4 at 0x0210, as in machineState.
    QTest::newRow("the program's start command, byte for byte")
        << QByteArray::fromHex("0110DF000001020001495D0000") << frame("0110DF000001") << 0x0210
        << 4;
    // Two registers from 0x3000; the second, 0x3001, gets 0xFFFF.
    QTest::newRow("standard write")
        << frame("01103000000204 0007 ffff") << frame("011030000002") << 0x3001 << 0xFFFF;
    // A single-register write is answered with an echo of itself.
    QTest::newRow("write single register")
        << frame("01063000abcd") << frame("01063000abcd") << 0x3000 << 0xABCD;
    QTest::newRow("read") << frame("0103e2010001") << frame("0103020000") << -1 << 0;
    // 0xFFFF holds 1 by the map, and one register there still fits.
    QTest::newRow("read of the last register")
        << frame("0103ffff0001") << frame("0103020001") << -1 << 0;
    // Two registers from 0xFFFF run past the register space, which gives exception 2.
    QTest::newRow("read past 0xFFFF") << frame("0103ffff0002") << frame("018302") << -1 << 0;
    // A count of 0 gives exception 3.
    QTest::newRow("read of no registers") << frame("010300000000") << frame("018303") << -1 << 0;
    // Function 0x2b is not served. The exception echoes it with the high bit set, 0xab, and code
    // 1.
    QTest::newRow("unknown function") << frame("012b00000000") << frame("01ab01") << -1 << 0;
    // Byte count 2 where two registers need 4 gives exception 3, and nothing is stored.
    QTest::newRow("byte count disagrees with register count")
        << frame("0110300000020212 34") << frame("019003") << 0x3000 << 0;

    // The outer CRC checks, but the inner pair is 00 00. There is no reply and nothing is stored.
    QTest::newRow("outer CRC right, inner CRC wrong")
        << SimulatedLine::withCrc(QByteArray::fromHex("01103000000102123400 00")) << QByteArray()
        << 0x3000 << 0;
    // A single write frame whose CRC does not match gets no reply and stores nothing.
    QTest::newRow("wrong CRC") << withCrcFlipped(frame("0110300000010212 34")) << QByteArray()
                               << 0x3000 << 0;
    // Unit 9 is not on the line, so nobody answers.
    QTest::newRow("address not on the line") << frame("090630000001") << QByteArray() << -1 << 0;
    // Byte count 4 is followed by only two data bytes, so there is no reply and nothing is stored.
    QTest::newRow("byte count beyond the frame")
        << frame("0110300000020400 07") << QByteArray() << 0x3000 << 0;
    // Two bytes with no CRC at all.
    QTest::newRow("too short") << QByteArray::fromHex("0103") << QByteArray() << -1 << 0;
    // 298 bytes plus the CRC make 300, more than the 256 bytes a Modbus RTU frame may hold.
    QByteArray oversized(298, '\x03');
    oversized[0] = 1;
    QTest::newRow("longer than any frame")
        << SimulatedLine::withCrc(oversized) << QByteArray() << -1 << 0;
    // Bytes that form no frame with a matching CRC get no reply.
    QTest::newRow("noise") << QByteArray::fromHex("ff00a55a0103e2c3d4e5f60708090a0b0c0d")
                           << QByteArray() << -1 << 0;
}

void TestSimulator::rawFrames()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, reg);
    QFETCH(int, value);

    SimulatedLine line;
    QVERIFY(line.start(withMap()));
    RawPort port;
    QVERIFY(port.open(line.masterPort()));

    // The way the exchange ends follows from the expected reply: an empty or cut-short reply means
    // waiting for silence.
    QCOMPARE(hex(port.exchange(request, endingOf(request, reply))), hex(reply));
    // The simulator logs each frame it received as hex, whether or not it answered.
    QTRY_COMPARE(line.receivedFrames(), QStringList{hex(request)});
    if (reg >= 0) {
        // Checked on unit 1, the unit each row's frame goes to.
        QCOMPARE(line.registerValue(1, reg), value);
    }
    // Whatever came before, the line keeps serving.
    QCOMPARE(hex(port.exchange(frame("0403e2010001"))), hex(frame("0403020005")));
}

void TestSimulator::framingBySilence()
{
    SimulatedLine line;
    QVERIFY(line.start(withMap()));
    RawPort port;
    QVERIFY(port.open(line.masterPort()));
    // Unit 1's read of 0xE201, answered 0 by the default units.
    const QByteArray read = frame("0103e2010001");

    // A pause inside a frame cuts it in two, and neither half is a frame.
    port.send(read.left(4));
    // 40 ms of quiet after the first four bytes.
    QTest::qWait(40);
    // Neither half is answered; the line stays quiet.
    QCOMPARE(hex(port.exchange(read.mid(4), Ending::Silence)), QString());
    // Both halves are logged as frames of their own.
    QTRY_COMPARE(line.receivedFrames(), (QStringList{hex(read.left(4)), hex(read.mid(4))}));

    // Two frames without a pause between them are one frame to a device.
    line.clearReceivedFrames();
    // Two reads back to back are logged as one 16-byte frame, and it gets no answer.
    QCOMPARE(hex(port.exchange(read + read, Ending::Silence)), QString());
    QTRY_COMPARE(line.receivedFrames(), QStringList{hex(read + read)});

    // A proper frame afterwards is answered as usual.
    QCOMPARE(hex(port.exchange(read)), hex(frame("0103020000")));
}

void TestSimulator::framesAndTrace()
{
    SimulatedLine line;
    QVERIFY(line.start(withMap()));
    RawPort port;
    QVERIFY(port.open(line.masterPort()));

    // The value 0xBEEF in unit 2's 0x3000 shows up in the read's answer.
    QVERIFY(line.setRegisterValue(2, 0x3000, 0xBEEF));
    const QByteArray read = frame("020330000001");
    // Writes 0x2A to unit 2's 0x3001 in the program's double-CRC form.
    const QByteArray write = masterWrite("0210300100010200 2a");
    QCOMPARE(hex(port.exchange(read)), hex(frame("020302beef")));
    QCOMPARE(hex(port.exchange(write)), hex(frame("021030010001")));

    QCOMPARE(line.receivedFrames(), (QStringList{hex(read), hex(write)}));
    // 'frames' answers with all received frames as hex, joined by commas.
    QCOMPARE(line.command("frames"), hex(read) + ',' + hex(write));
    // With two frames logged, 'frames 1' gives the write alone.
    QCOMPARE(line.command("frames 1"), hex(write));
    // Clearing empties both the local list and the simulator's trace, as the next two checks show.
    line.clearReceivedFrames();
    QCOMPARE(line.receivedFrames(), QStringList());
    QCOMPARE(line.command("frames"), QString());
    QCOMPARE(hex(port.exchange(read)), hex(frame("020302beef")));
    // QTRY allows for the simulator logging the frame a little after it answered.
    QTRY_COMPARE(line.receivedFrames(), QStringList{hex(read)});
}

void TestSimulator::machineState_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("lineVoltage");
    QTest::addColumn<int>("initialState");
    QTest::addColumn<int>("switchValue");
    QTest::addColumn<int>("state");

    // Unit 1 comes up in standby by the test map, unit 2 running from the line.
    QTest::newRow("start with the line up") << 1 << 2300 << 1 << 1 << 4;
    // Line voltage 0 keeps the unit from running, so it stays in state 3.
    QTest::newRow("start with the line down") << 1 << 0 << 1 << 1 << 3;
    // 1800 at the map's scale of 0.1 is exactly 180.0 V, which is not enough and gives state 3.
    QTest::newRow("start at 180 V") << 1 << 1800 << 1 << 1 << 3;
    // One step above 180.0 V is enough to run, giving state 4.
    QTest::newRow("start just above 180 V") << 1 << 1801 << 1 << 1 << 4;
    // Writing 0 to unit 2, running in state 4, takes it to 1.
    QTest::newRow("shut down") << 2 << 2300 << 4 << 0 << 1;
    // A value other than 0 or 1 leaves the state as it was.
    QTest::newRow("other switch value") << 2 << 2300 << 4 << 7 << 4;
}

void TestSimulator::machineState()
{
    QFETCH(int, unit);
    QFETCH(int, lineVoltage);
    QFETCH(int, initialState);
    QFETCH(int, switchValue);
    QFETCH(int, state);

    SimulatedLine line;
    QVERIFY(line.start(withMap()));
    RawPort port;
    QVERIFY(port.open(line.masterPort()));
    // Checks the start-up state the row assumes before anything is written.
    QCOMPARE(line.registerValue(unit, 0x0210), initialState);
    // The voltage is set first because the state after the switch depends on it.
    QVERIFY(line.setRegisterValue(unit, 0x0213, lineVoltage));

    // A one-register write to 0xDF00 with the switch value in the low byte. Byte 0 is patched to
    // the unit below.
    QByteArray write = QByteArray::fromHex("0010df0000010200") + char(switchValue);
    write[0] = static_cast<char>(unit);
    QByteArray echo = QByteArray::fromHex("0010df000001");
    echo[0] = static_cast<char>(unit);
    // Wrapped in two CRCs, as the program writes. The echo carries one.
    QCOMPARE(hex(port.exchange(SimulatedLine::withCrc(SimulatedLine::withCrc(write)))),
             hex(SimulatedLine::withCrc(echo)));
    // The state seen directly in the simulator.
    QCOMPARE(line.registerValue(unit, 0x0210), state);

    // The same state read back over the line at 0x0210, with the unit patched into byte 0.
    QByteArray read = QByteArray::fromHex("0003021000 01");
    read[0] = static_cast<char>(unit);
    QByteArray answer = QByteArray::fromHex("00030200") + char(state);
    answer[0] = static_cast<char>(unit);
    QCOMPARE(hex(port.exchange(SimulatedLine::withCrc(read))), hex(SimulatedLine::withCrc(answer)));
}

void TestSimulator::resetSilencesTheUnit()
{
    SimulatedLine line;
    // --reset-time 1 sets how long a reset unit stays away. The retry below allows up to 4 s.
    QVERIFY(line.start(withMap({"--reset-time", "1"})));
    RawPort port;
    QVERIFY(port.open(line.masterPort()));
    const QByteArray readState = frame("010302100001");

    // Switch value 1 at 0xDF00 first starts unit 1, giving state 4.
    QCOMPARE(hex(port.exchange(masterWrite("0110df0000010200 01"))), hex(frame("0110df000001")));
    QCOMPARE(line.registerValue(1, 0x0210), 4);

    // The reset is confirmed, then the unit is gone for a while; the others are not.
    QCOMPARE(hex(port.exchange(masterWrite("0110df0100010200 01"))), hex(frame("0110df010001")));
    // Right after the reset is confirmed, the state drops to 0.
    QCOMPARE(line.registerValue(1, 0x0210), 0);
    // Unit 1 now answers nothing.
    QCOMPARE(hex(port.exchange(readState, Ending::Silence)), QString());
    // Unit 2 still answers 1 at 0xE201.
    QCOMPARE(hex(port.exchange(frame("0203e2010001"))), hex(frame("0203020001")));

    // Back in its start-up state: standby, as the map gives it.
    // Asked again until it answers: each ask waits for a whole reply only a while.
    QTRY_COMPARE_WITH_TIMEOUT(hex(port.exchange(readState, Ending::Whole, QuietMs)),
                              hex(frame("0103020001")), 4000);
    // The reset register itself reads 0 again after the restart.
    QCOMPARE(line.registerValue(1, 0xDF01), 0);
}

void TestSimulator::silenceAfterWrite()
{
    SimulatedLine line;
    // A write covering 0x3001 silences unit 1 for the given number of seconds, here 1.
    QVERIFY(line.start(withMap({"--silence-after-write", "0x3001:1"})));
    RawPort port;
    QVERIFY(port.open(line.masterPort()));
    const QByteArray read = frame("0103e2010001");
    const QByteArray answer = frame("0103020000");

    // A write to 0x3002 does not cover 0x3001, so the unit keeps answering.
    QCOMPARE(hex(port.exchange(masterWrite("0110300200010200 05"))), hex(frame("011030020001")));
    QCOMPARE(hex(port.exchange(read)), hex(answer));

    // A write covering the register is answered; then the unit says nothing for a second.
    QCOMPARE(hex(port.exchange(masterWrite("01103000000204 0001 0002"))),
             hex(frame("011030000002")));
    // Two registers from 0x3000 cover 0x3001, and the write is stored before the silence.
    QCOMPARE(line.registerValue(1, 0x3001), 2);
    // The read right after the covering write gets no answer.
    QCOMPARE(hex(port.exchange(read, Ending::Silence)), QString());
    // Asked again with short waits until the silence ends, within 4 s.
    QTRY_COMPARE_WITH_TIMEOUT(hex(port.exchange(read, Ending::Whole, QuietMs)), hex(answer), 4000);
}

void TestSimulator::replyFaults_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    // The least time in milliseconds before the reply's first byte.
    QTest::addColumn<int>("minimumDelayMs");

    // Unit 1's read of 0xE201 and its normal answer of 0.
    const QByteArray read = frame("0103e2010001");
    const QByteArray normal = frame("0103020000");
    const QStringList none;

    // The normal reply with both CRC bytes inverted.
    QTest::newRow("bad crc") << QStringList{"--bad-crc", "1"} << none << read
                             << withCrcFlipped(normal) << 0;
    QTest::newRow("bad crc switched on")
        << none << QStringList{"bad-crc 1 on"} << read << withCrcFlipped(normal) << 0;
    // A command given after start takes off the fault the option put on.
    QTest::newRow("bad crc switched off")
        << QStringList{"--bad-crc", "1"} << QStringList{"bad-crc 1 off"} << read << normal << 0;
    // Only the first three bytes of the normal reply arrive.
    QTest::newRow("short reply") << QStringList{"--short-reply", "1"} << none << read
                                 << normal.left(3) << 0;
    // The garbled bytes are given as they come, under a CRC that matches them.
    QTest::newRow("garbled reply")
        << QStringList{"--garbled", "1"} << none << read << frame("01a6a7a5a5") << 0;
    // Byte count 4 and a zero register appended after the real one.
    QTest::newRow("one register too many")
        << QStringList{"--extra-register", "1"} << none << read << frame("01030400000000") << 0;
    // Both faults together: the garbled bytes with their CRC then inverted.
    QTest::newRow("garbled with bad crc") << QStringList{"--garbled", "1", "--bad-crc", "1"} << none
                                          << read << withCrcFlipped(frame("01a6a7a5a5")) << 0;
    // Exception code 4 on the one register read.
    QTest::newRow("exception") << QStringList{"--exception", "1:0xE201:4"} << none << read
                               << frame("018304") << 0;
    // A range ending at 0xE201 includes it.
    QTest::newRow("exception, range ending at the register")
        << QStringList{"--exception", "1:0xE100-0xE201:6"} << none << read << frame("018306") << 0;
    // A range starting at 0xE202 leaves the one-register read at 0xE201 alone.
    QTest::newRow("exception, range starting after the register")
        << QStringList{"--exception", "1:0xE202-0xE2FF:6"} << none << read << normal << 0;
    // Two registers from 0xE201 reach 0xE202, so the whole read is refused.
    QTest::newRow("exception, a longer read reaching the range")
        << QStringList{"--exception", "1:0xE202-0xE2FF:6"} << none << frame("0103e2010002")
        << frame("018306") << 0;
    QTest::newRow("exception switched on")
        << none << QStringList{"exception 1 0xE201 3"} << read << frame("018303") << 0;
    QTest::newRow("exception switched off")
        << QStringList{"--exception", "1:0xE201:3"} << QStringList{"exception 1 off"} << read
        << normal << 0;
    // The exception also refuses a write. Function 0x10 comes back with the high bit set and code
    // 2, and 0x3000 stays 0.
    QTest::newRow("exception refuses a write")
        << QStringList{"--exception", "1:0x3000:2"} << none << masterWrite("0110300000010212 34")
        << frame("019002") << 0;
    // The silent rows expect nothing, so the exchange waits out the quiet span.
    QTest::newRow("silent") << QStringList{"--silent", "1"} << none << read << QByteArray() << 0;
    QTest::newRow("silent switched on")
        << none << QStringList{"silent 1 on"} << read << QByteArray() << 0;
    QTest::newRow("silent switched off")
        << QStringList{"--silent", "1"} << QStringList{"silent 1 off"} << read << normal << 0;
    // Faults on unit 2 leave unit 1's answer as it is.
    QTest::newRow("faults of another unit")
        << QStringList{"--silent", "2", "--bad-crc", "2", "--delay", "2:900"} << none << read
        << normal << 0;
    // The 300 ms delay is checked against 250 ms, leaving 50 ms of tolerance.
    QTest::newRow("delay") << QStringList{"--delay", "1:300"} << none << read << normal << 250;
    QTest::newRow("delay switched on")
        << none << QStringList{"delay 1 300"} << read << normal << 250;
    // The answer carries address 9 in place of 1, under a CRC that matches it.
    QTest::newRow("foreign address")
        << QStringList{"--foreign-address", "1:9"} << none << read << frame("0903020000") << 0;
    QTest::newRow("foreign address switched on")
        << none << QStringList{"foreign-address 1 2"} << read << frame("0203020000") << 0;
    QTest::newRow("foreign address switched off")
        << QStringList{"--foreign-address", "1:9"} << QStringList{"foreign-address 1 off"} << read
        << normal << 0;
    // Address 0 also counts as a foreign address, with the CRC then inverted.
    QTest::newRow("foreign address with bad crc")
        << QStringList{"--foreign-address", "1:0", "--bad-crc", "1"} << none << read
        << withCrcFlipped(frame("0003020000")) << 0;
    // --lose 1 without a count loses one reply.
    QTest::newRow("lost") << QStringList{"--lose", "1"} << none << read << QByteArray() << 0;
    QTest::newRow("lost, switched on")
        << none << QStringList{"lose 1 1"} << read << QByteArray() << 0;
    QTest::newRow("lost, switched off")
        << QStringList{"--lose", "1:3"} << QStringList{"lose 1 off"} << read << normal << 0;
    // A count of 0 takes the losses off, just as 'off' does.
    QTest::newRow("lost, none by command")
        << QStringList{"--lose", "1:3"} << QStringList{"lose 1 0"} << read << normal << 0;
    // A write refused by an exception and then lost gives silence, and 0x3000 stays 0.
    QTest::newRow("lost refused write")
        << QStringList{"--lose", "1", "--exception", "1:0x3000:2"} << none
        << masterWrite("0110300000010212 34") << QByteArray() << 0;
}

void TestSimulator::replySequences_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("commands");
    // Each step's request, expected reply and timing bounds, played in order on one line.
    QTest::addColumn<QList<Step>>("steps");
    // 0x3000 of unit 1 at the end.
    QTest::addColumn<int>("written");

    const QStringList none;
    // The probe of the unit's address, and a read of a register with a value of its own.
    const Step probe{frame("0103e2010001"), frame("0103020000")};
    // Reads unit 1's 0x0217; the map gives it 5000, which is 0x1388 in goodVoltage.
    const QByteArray voltage = frame("010302170001");
    const QByteArray goodVoltage = frame("0103021388");
    const Step voltageRead{voltage, goodVoltage};
    // Writes 0x1234 to 0x3000 in the program's double-CRC form.
    const QByteArray write = masterWrite("0110300000010212 34");
    const Step writeEchoed{write, frame("011030000001")};
    // The voltage read with no reply expected.
    const Step lost{voltage, QByteArray()};

    // One loss: only the first reply goes missing.
    QTest::newRow("one reply lost, then good ones")
        << QStringList{"--lose", "1"} << none << QList<Step>{lost, voltageRead, voltageRead, probe}
        << 0;
    // Three losses fall on reads of two different registers, so the count is not held to one
    // register.
    QTest::newRow("three replies lost")
        << QStringList{"--lose", "1:3"} << none
        << QList<Step>{lost, {probe.request, QByteArray()}, lost, voltageRead} << 0;
    // The same as the option, set by command after start.
    QTest::newRow("two lost by command")
        << none << QStringList{"lose 1 2"} << QList<Step>{lost, lost, voltageRead} << 0;
    // The lost write is stored all the same, and a read of 0x3000 shows 0x1234.
    QTest::newRow("a lost write still takes effect")
        << QStringList{"--lose", "1"} << none
        << QList<Step>{{write, QByteArray()}, {frame("010330000001"), frame("0103021234")}}
        << 0x1234;
    // Losses on unit 2 leave unit 1 answering.
    QTest::newRow("losses of another unit")
        << QStringList{"--lose", "2:5"} << none << QList<Step>{voltageRead, probe} << 0;

    // Each reply fault held to the one register: the probe does not hear it.
    QTest::newRow("lost on a register")
        << QStringList{"--lose", "1@0x3000"} << none
        << QList<Step>{probe, {write, QByteArray()}, probe, writeEchoed} << 0x1234;
    // The probe before and after is answered cleanly; only the 0x0217 read is hit.
    QTest::newRow("bad crc on a register")
        << QStringList{"--bad-crc", "1@0x0217"} << none
        << QList<Step>{probe, {voltage, withCrcFlipped(goodVoltage)}, probe} << 0;
    // A command's range 0x0200..0x0217 takes in the voltage register at its end.
    QTest::newRow("bad crc on a range by command")
        << none << QStringList{"bad-crc 1 on @0x0200-0x0217"}
        << QList<Step>{probe, {voltage, withCrcFlipped(goodVoltage)}} << 0;
    QTest::newRow("short reply on a register")
        << QStringList{"--short-reply", "1@0x0217"} << none
        << QList<Step>{probe, {voltage, goodVoltage.left(3)}, probe} << 0;
    QTest::newRow("garbled on a register")
        << QStringList{"--garbled", "1@0x0217"} << none
        << QList<Step>{probe, {voltage, frame("01a6a7b62d")}, probe} << 0;
    // The extra register is appended as 0000 after 0x1388, with byte count 4.
    QTest::newRow("extra register on a register")
        << QStringList{"--extra-register", "1@0x0217"} << none
        << QList<Step>{probe, {voltage, frame("010304138800 00")}, probe} << 0;
    // Address 4 replaces 1 in the reply to 0x0217 only.
    QTest::newRow("foreign address on a register")
        << QStringList{"--foreign-address", "1:4@0x0217"} << none
        << QList<Step>{probe, {voltage, frame("0403021388")}, probe} << 0;
    QTest::newRow("foreign address on a register by command")
        << none << QStringList{"foreign-address 1 4 @0x0217"}
        << QList<Step>{probe, {voltage, frame("0403021388")}} << 0;
    // The probe must be answered before 1.7 s has passed, and the voltage read no sooner than 1650
    // ms.
    QTest::newRow("delay on a register") << QStringList{"--delay", "1:1700@0x0217"} << none
                                         << QList<Step>{{probe.request, probe.reply, 0, 1700},
                                                        {voltage, goodVoltage, 1650},
                                                        {probe.request, probe.reply, 0, 1700}}
                                         << 0;
    // The same as the option row, set by command after start.
    QTest::newRow("delay on a register by command")
        << none << QStringList{"delay 1 1700 @0x0217"}
        << QList<Step>{{probe.request, probe.reply, 0, 1700}, {voltage, goodVoltage, 1650}} << 0;

    // Where a range begins and ends.
    QTest::newRow("range ending before the register")
        << QStringList{"--bad-crc", "1@0x0200-0x0216"} << none << QList<Step>{voltageRead} << 0;
    // Ranges include both ends: 0x0216 ends before 0x0217, and 0x0218 starts after it.
    QTest::newRow("range starting after the register")
        << QStringList{"--bad-crc", "1@0x0218-0x0300"} << none << QList<Step>{voltageRead} << 0;
    // Two registers from 0x0217 reach 0x0218, so the whole read takes the fault.
    QTest::newRow("a longer read reaching the range")
        << QStringList{"--bad-crc", "1@0x0218-0x0300"} << none
        << QList<Step>{{frame("010302170002"), withCrcFlipped(frame("01030413880000"))}} << 0;
    // Setting the fault again moves it: the probe at 0xE201 is clean again.
    QTest::newRow("set again, the fault moves to the new range")
        << QStringList{"--bad-crc", "1@0xE201"} << QStringList{"bad-crc 1 on @0x0217"}
        << QList<Step>{probe, {voltage, withCrcFlipped(goodVoltage)}} << 0;
    // 'off' without a range takes off a fault that was set with one.
    QTest::newRow("a ranged fault taken off whole")
        << QStringList{"--bad-crc", "1@0x0217"} << QStringList{"bad-crc 1 off"}
        << QList<Step>{voltageRead} << 0;
    // The write's echo comes back garbled, yet 0x1234 is stored.
    QTest::newRow("ranged fault on the write's register")
        << QStringList{"--garbled", "1@0x3000"} << none
        << QList<Step>{probe, {write, frame("01b595a5a5a4")}} << 0x1234;
}

void TestSimulator::replySequences()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, commands);
    QFETCH(QList<Step>, steps);
    QFETCH(int, written);

    SimulatedLine line;
    QVERIFY(line.start(withMap(options)));
    for (const QString &command : commands) {
        QCOMPARE(line.command(command), QStringLiteral("ok"));
    }
    RawPort port;
    QVERIFY(port.open(line.masterPort()));
    for (int i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        qint64 firstByteMs = -1;
        // The limit grows by the step's minimum, so a delayed step is not cut off.
        const QString got = hex(port.exchange(step.request, endingOf(step.request, step.reply),
                                              WholeLimitMs + step.minimumMs, &firstByteMs));
        // The step's index in the message shows which exchange went wrong.
        QVERIFY2(got == hex(step.reply),
                 qPrintable(
                     QStringLiteral("step %1: %2, expected %3").arg(i).arg(got, hex(step.reply))));
        // Timing is only checked for replies, since a silence has no first byte.
        if (!step.reply.isEmpty()) {
            QVERIFY2(firstByteMs >= step.minimumMs,
                     qPrintable(QStringLiteral("step %1 after %2 ms").arg(i).arg(firstByteMs)));
            // A maximum of -1 leaves the latest time open.
            QVERIFY2(step.maximumMs < 0 || firstByteMs < step.maximumMs,
                     qPrintable(QStringLiteral("step %1 after %2 ms").arg(i).arg(firstByteMs)));
        }
    }
    // written is unit 1's 0x3000 after all steps, 0 where no step wrote there.
    QCOMPARE(line.registerValue(1, 0x3000), written);
}

void TestSimulator::replyFaults()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, minimumDelayMs);

    SimulatedLine line;
    QVERIFY(line.start(withMap(options)));
    for (const QString &command : commands) {
        QCOMPARE(line.command(command), QStringLiteral("ok"));
    }
    RawPort port;
    QVERIFY(port.open(line.masterPort()));
    // Stays -1 when nothing comes back.
    qint64 firstByteMs = -1;
    // A reply ends the wait as soon as it is whole, so one may take as long as a loaded
    // machine needs; a silence, or the silence after a reply cut short, ends it once the
    // line has been quiet for a while.
    QCOMPARE(hex(port.exchange(request, endingOf(request, reply), WholeLimitMs + minimumDelayMs,
                               &firstByteMs)),
             hex(reply));
    // Only a reply has a first byte to time.
    if (!reply.isEmpty()) {
        QVERIFY2(firstByteMs >= minimumDelayMs, qPrintable(QString::number(firstByteMs)));
    }
    // A refused write leaves the register alone.
    QCOMPARE(line.registerValue(1, 0x3000), 0);
}

void TestSimulator::faultOff_data()
{
    QTest::addColumn<QString>("fault");

    // A ranged fault must be taken off with a command that has no range, as controlChannel
    // requires.
    QTest::newRow("bad crc on a register") << "bad-crc 1 on @0xE201";
    QTest::newRow("garbled") << "garbled 1 on";
    QTest::newRow("losses") << "lose 1 3";
    QTest::newRow("losses on a range") << "lose 1 3 @0xE200-0xE2FF";
    QTest::newRow("foreign address") << "foreign-address 1 9";
    // 0 is a foreign address of its own, not 'off', and must be taken off the same way.
    QTest::newRow("foreign address 0") << "foreign-address 1 0";
    // This row is why the answer below must come sooner than 1700 ms.
    QTest::newRow("delay on a register") << "delay 1 1700 @0xE201";
}

// The tests of the program take a fault off again through SimulatedLine::faultOff; the
// simulator must take that for the fault's own way off.
void TestSimulator::faultOff()
{
    QFETCH(QString, fault);

    SimulatedLine line;
    QVERIFY(line.start(withMap()));
    // Each fault goes on by command first, then off by the command SimulatedLine::faultOff makes
    // from it; both must answer ok.
    QCOMPARE(line.command(fault), QStringLiteral("ok"));
    QCOMPARE(line.command(SimulatedLine::faultOff(fault)), QStringLiteral("ok"));
    RawPort port;
    QVERIFY(port.open(line.masterPort()));
    qint64 firstByteMs = -1;
    // The ordinary answer of 0 at 0xE201 shows that the fault is gone.
    QCOMPARE(hex(port.exchange(frame("0103e2010001"), Ending::Whole, WholeLimitMs, &firstByteMs)),
             hex(frame("0103020000")));
    // Under 1700 ms shows that the delay row's delay is gone too.
    QVERIFY2(firstByteMs < 1700, qPrintable(QString::number(firstByteMs)));
}

void TestSimulator::controlChannel_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("answers");

    const QStringList none;
    // 57857 is 0xE201 in decimal.
    QTest::newRow("register in decimal and hex")
        << none << QStringList{"get 4 57857", "get 4 0xE201"} << QStringList{"5", "5"};
    QTest::newRow("set") << none << QStringList{"set 1 0x3000 4660", "get 1 0x3000"}
                         << QStringList{"ok", "4660"};
    // -2 is stored as its 16-bit two's complement, 65534.
    QTest::newRow("negative value")
        << none << QStringList{"set 1 0x3000 -2", "get 1 0x3000"} << QStringList{"ok", "65534"};
    QTest::newRow("leading zero is still decimal")
        << none << QStringList{"set 1 0x3000 010", "get 1 0x3000"} << QStringList{"ok", "10"};
    // An out-of-range set is refused and leaves the register at 0.
    QTest::newRow("value too large")
        << none << QStringList{"set 1 0x3000 65536", "get 1 0x3000"}
        << QStringList{"error not a register value -32768..65535: 65536", "0"};
    // 0x10000 is past the last register, and the answer is the command's usage.
    QTest::newRow("register too large")
        << none << QStringList{"get 1 0x10000"} << QStringList{"error get UNIT REGISTER"};
    QTest::newRow("unit not on the line")
        << none << QStringList{"get 9 0"} << QStringList{"error no unit 9 on the line"};
    QTest::newRow("unknown command")
        << none << QStringList{"bogus 1"} << QStringList{"error unknown command bogus"};
    // Each refusal answers with the command's usage text.
    QTest::newRow("malformed fault command")
        << none << QStringList{"silent 1 maybe", "delay 1 -5"}
        << QStringList{"error silent UNIT on|off",
                       "error delay UNIT MILLISECONDS[~PERCENT] [@FIRST[-LAST]] (0..60000, 0 = "
                       "none; PERCENT 0..100)"};
    // Of the simple faults, silent takes no register range.
    QTest::newRow("malformed new fault commands")
        << none
        << QStringList{"lose 1 many",
                       "lose 1",
                       "foreign-address 1 256",
                       "foreign-address 1 on",
                       "bad-crc 1 on @0x20-0x10",
                       "bad-crc 1 on @",
                       "garbled 1 on 0x10",
                       "silent 1 on @0x10"}
        << QStringList{"error lose UNIT COUNT|off [@FIRST[-LAST]] (0 = none)",
                       "error lose UNIT COUNT|off [@FIRST[-LAST]] (0 = none)",
                       "error foreign-address UNIT OTHER|off [@FIRST[-LAST]] (OTHER 0..255)",
                       "error foreign-address UNIT OTHER|off [@FIRST[-LAST]] (OTHER 0..255)",
                       "error bad-crc UNIT on|off [@FIRST[-LAST]]",
                       "error bad-crc UNIT on|off [@FIRST[-LAST]]",
                       "error garbled UNIT on|off [@FIRST[-LAST]]",
                       "error silent UNIT on|off"};
    // A range is only for putting a fault on; taking it off takes a command without one.
    QTest::newRow("a fault taken off with a range")
        << none << QStringList{"bad-crc 1 off @0x10", "delay 1 0 @0x10", "lose 1 off @0x10"}
        << QStringList{"error bad-crc is taken off a unit whole, without a register range",
                       "error delay is taken off a unit whole, without a register range",
                       "error lose is taken off a unit whole, without a register range"};
    QTest::newRow("new fault commands") << none
                                        << QStringList{"lose 1 2",
                                                       "lose 1 off",
                                                       "foreign-address 3 0",
                                                       "foreign-address 3 off",
                                                       "extra-register 2 on @0x10-0x20",
                                                       "delay 4 300 @0xE201"}
                                        << QStringList{"ok", "ok", "ok", "ok", "ok", "ok"};
    // A spread of 0 is allowed, and 'chatter 0' switches the stray bytes off.
    QTest::newRow("varying delays and chatter by command")
        << none
        << QStringList{"delay 4 300~20", "delay 4 300~0 @0xE201", "delay 4 0", "chatter 40",
                       "chatter 0"}
        << QStringList{"ok", "ok", "ok", "ok", "ok"};
    // A spread above 100, a missing spread or number, a negative chatter and one above 60000 are
    // refused.
    QTest::newRow("malformed varying delays and chatter")
        << none << QStringList{"delay 4 300~101", "delay 4 300~", "delay 4 ~20",
                               "chatter -1",      "chatter",      "chatter 60001"}
        << QStringList{
               "error delay UNIT MILLISECONDS[~PERCENT] [@FIRST[-LAST]] (0..60000, 0 = none; "
               "PERCENT 0..100)",
               "error delay UNIT MILLISECONDS[~PERCENT] [@FIRST[-LAST]] (0..60000, 0 = none; "
               "PERCENT 0..100)",
               "error delay UNIT MILLISECONDS[~PERCENT] [@FIRST[-LAST]] (0..60000, 0 = none; "
               "PERCENT 0..100)",
               "error chatter MILLISECONDS (0..60000, 0 = none)",
               "error chatter MILLISECONDS (0..60000, 0 = none)",
               "error chatter MILLISECONDS (0..60000, 0 = none)"};
    // Each unit with its value at 0xE201, as unit:value pairs.
    QTest::newRow("default units")
        << none << QStringList{"units"} << QStringList{"1:0 2:1 3:1 4:5 5:6 6:7"};
    // 0x20 is taken and shown as 32. Naming units replaces the default list, so unit 1 is gone.
    QTest::newRow("units by option")
        << QStringList{"--units", "7:2,0x20:3"} << QStringList{"units", "get 32 0xE201", "get 1 0"}
        << QStringList{"7:2 32:3", "3", "error no unit 1 on the line"};
}

void TestSimulator::controlChannel()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, answers);

    SimulatedLine line;
    QVERIFY(line.start(withMap(options)));
    QStringList got;
    for (const QString &command : commands) {
        got << line.command(command);
    }
    QCOMPARE(got, answers);
}

void TestSimulator::mapFile_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");

    // 0x0217 is 5000 in the map's lines outside any section.
    QTest::newRow("value") << 1 << 0x0217 << 5000;
    // The [unit 3, 4] section gives 6000 in place of 5000.
    QTest::newRow("unit section overrides") << 3 << 0x0217 << 6000;
    QTest::newRow("unit section names two units") << 4 << 0x0217 << 6000;
    QTest::newRow("unit without a section of its own") << 5 << 0x0217 << 5000;
    // "1 2 3" at 0x1000 fills 0x1000, 0x1001 and 0x1002.
    QTest::newRow("list, first") << 2 << 0x1000 << 1;
    QTest::newRow("list, last") << 2 << 0x1002 << 3;
    // Text goes two characters per register, first character in the high byte: "KV" is 0x4B56.
    QTest::newRow("text, two characters") << 1 << 0x1010 << 0x4B56;
    // The fifth character, 'X', takes the high byte of 0x1012, with 0 below it.
    QTest::newRow("text, odd last character") << 1 << 0x1012 << 0x5800;
    // The hash inside the quotes stays text: "A#" is 0x4123.
    QTest::newRow("text with a hash") << 1 << 0x1030 << 0x4123;
    QTest::newRow("text with a hash, end") << 1 << 0x1031 << 0x4200;
    // -1 is stored as 0xFFFF.
    QTest::newRow("negative value") << 1 << 0x1020 << 0xFFFF;
    QTest::newRow("hex value") << 1 << 0x1021 << 0x7FFF;
    // 0xFFFF = 1 in the map holds for units that no section names.
    QTest::newRow("last register") << 6 << 0xFFFF << 1;
    // Registers that the map does not name read 0.
    QTest::newRow("register not in the map") << 1 << 0x5555 << 0;
    // The map's 9 at 0xE201 loses to the default unit list, which gives unit 4 the value 5.
    QTest::newRow("ParallelMode comes from --units") << 4 << 0xE201 << 5;
    // Unit 1's section sets its start-up state to standby, 1.
    QTest::newRow("start-up state from the map") << 1 << 0x0210 << 1;
    // Unit 2 has no start-up state in the map. With the line at 230.0 V it comes up running, in
    // state 4.
    QTest::newRow("start-up state from the line voltage") << 2 << 0x0210 << 4;
}

void TestSimulator::mapFile()
{
    QFETCH(int, unit);
    QFETCH(int, reg);
    QFETCH(int, value);

    SimulatedLine line;
    QVERIFY(line.start(withMap()));
    QCOMPARE(line.registerValue(unit, reg), value);
}

void TestSimulator::driftingValues()
{
    SimulatedLine line;
    QVERIFY(line.start(withMap()));
    RawPort port;
    QVERIFY(port.open(line.masterPort()));

    // Three samples within a third of the period: a smooth swing cannot repeat a value
    // three times in that span.
    QList<int> samples;
    // Samples taken at 0, 300 and 600 ms, inside a third of the 2 s period that 'drift 100 200 2'
    // sets.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            QTest::qWait(300);
        }
        samples << line.registerValue(1, 0x1040);
        // Each sample stays within the drift's bounds, 100..200.
        QVERIFY2(samples.last() >= 100 && samples.last() <= 200,
                 qPrintable(QString::number(samples.last())));
    }
    // At least one of the two steps must change the value.
    QVERIFY(samples[0] != samples[1] || samples[1] != samples[2]);

    // Written values stay put, whether set by hand or written on the line.
    QVERIFY(line.setRegisterValue(1, 0x1040, 150));
    // Writes 0xAA to unit 2's 0x1040 over the line.
    QCOMPARE(hex(port.exchange(masterWrite("0210104000010200 aa"))), hex(frame("021010400001")));
    // 400 ms, enough for a drifting value to have moved.
    QTest::qWait(400);
    // The value set by hand on unit 1 stays put.
    QCOMPARE(line.registerValue(1, 0x1040), 150);
    // The value written on the line to unit 2 stays put.
    QCOMPARE(line.registerValue(2, 0x1040), 0xAA);
}

void TestSimulator::refusesBrokenSetup_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<QStringList>("options");

    const QStringList none;
    QTest::newRow("section without closing bracket") << "[all\n" << none;
    QTest::newRow("unknown section") << "[units 3]\n" << none;
    // Units 0 and 248 are both refused in a section header.
    QTest::newRow("unit 0") << "[unit 0]\n" << none;
    QTest::newRow("unit 248") << "[unit 248]\n" << none;
    // Each map row below must make the simulator refuse to start.
    QTest::newRow("register past 0xFFFF") << "0x10000 = 1\n" << none;
    QTest::newRow("no equals sign") << "0x10 1\n" << none;
    QTest::newRow("no value") << "0x10 =\n" << none;
    QTest::newRow("value too large") << "0x10 = 65536\n" << none;
    QTest::newRow("value not a number") << "0x10 = 12abc\n" << none;
    // Two values from 0xFFFF would need 0x10000.
    QTest::newRow("values running past 0xFFFF") << "0xFFFF = 1 2\n" << none;
    QTest::newRow("text not closed") << "0x10 = \"abc\n" << none;
    QTest::newRow("empty text") << "0x10 = \"\"\n" << none;
    // The drift's low end lies above its high end.
    QTest::newRow("drift upside down") << "0x10 = drift 5 1 10\n" << none;
    QTest::newRow("drift without period") << "0x10 = drift 1 5\n" << none;
    QTest::newRow("drift with zero period") << "0x10 = drift 1 5 0\n" << none;
    // grid-voltage needs a scale after the register.
    QTest::newRow("grid voltage without scale") << "grid-voltage = 0x213\n" << none;
    // Bytes that form no key or value.
    QTest::newRow("binary garbage") << QString::fromLatin1("\x01\x02\xff\xfe=\x80\n") << none;

    // The rows from here keep the good map and break an option instead, or name a missing map.
    QTest::newRow("missing map") << QString() << QStringList{"--map", "/nonexistent/x.map"};
    QTest::newRow("ParallelMode 8") << QString() << QStringList{"--units", "1:8"};
    QTest::newRow("unit twice") << QString() << QStringList{"--units", "1:0,1:1"};
    QTest::newRow("empty unit list") << QString() << QStringList{"--units", ""};
    QTest::newRow("unknown option") << QString() << QStringList{"--frobnicate", "1"};
    QTest::newRow("option without value") << QString() << QStringList{"--silent"};
    // Unit 0 is refused as a fault's unit.
    QTest::newRow("unit out of range") << QString() << QStringList{"--bad-crc", "0"};
    QTest::newRow("exception code 12") << QString() << QStringList{"--exception", "1:0x10:12"};
    QTest::newRow("exception range backwards")
        << QString() << QStringList{"--exception", "1:0x20-0x10:2"};
    QTest::newRow("exception without code") << QString() << QStringList{"--exception", "1:0x10"};
    QTest::newRow("negative delay") << QString() << QStringList{"--delay", "1:-5"};
    QTest::newRow("gap of 0") << QString() << QStringList{"--gap", "0"};
    QTest::newRow("silence without seconds")
        << QString() << QStringList{"--silence-after-write", "0xDF01"};
    QTest::newRow("lose without unit") << QString() << QStringList{"--lose", ":2"};
    QTest::newRow("lose of many") << QString() << QStringList{"--lose", "1:many"};
    QTest::newRow("foreign address without address")
        << QString() << QStringList{"--foreign-address", "1"};
    QTest::newRow("foreign address past 255")
        << QString() << QStringList{"--foreign-address", "1:256"};
    // The reply-fault ranges are checked like the map: backwards, empty and past 0xFFFF are each
    // refused.
    QTest::newRow("range backwards") << QString() << QStringList{"--bad-crc", "1@0x20-0x10"};
    QTest::newRow("range empty") << QString() << QStringList{"--delay", "1:300@"};
    QTest::newRow("range past 0xFFFF") << QString() << QStringList{"--garbled", "1@0x10000"};
    // Silent and exception take no register range.
    QTest::newRow("range on a silent unit") << QString() << QStringList{"--silent", "1@0x10"};
    QTest::newRow("range on an exception")
        << QString() << QStringList{"--exception", "1:0x10:2@0x10"};
    QTest::newRow("range on a delay of none") << QString() << QStringList{"--delay", "1:0@0x10"};
    QTest::newRow("spread past 100 %") << QString() << QStringList{"--delay", "1:300~101"};
    QTest::newRow("spread without percent") << QString() << QStringList{"--delay", "1:300~"};
    QTest::newRow("spread twice") << QString() << QStringList{"--delay", "1:300~5~5"};
    // 0 and 101 fall outside what --chunk-ms takes.
    QTest::newRow("chunks of 0 ms") << QString() << QStringList{"--chunk-ms", "0"};
    QTest::newRow("chunks of 101 ms") << QString() << QStringList{"--chunk-ms", "101"};
    QTest::newRow("chatter of 0 ms") << QString() << QStringList{"--chatter", "0"};
    QTest::newRow("chatter without a number") << QString() << QStringList{"--chatter", "often"};
    QTest::newRow("seed not a number") << QString() << QStringList{"--seed", "x"};
    QTest::newRow("negative seed") << QString() << QStringList{"--seed", "-1"};
}

void TestSimulator::refusesBrokenSetup()
{
    QFETCH(QString, map);
    QFETCH(QStringList, options);

    // Starts from the good map. A broken map replaces it whole, so only one --map is given.
    QStringList all = withMap();
    if (!map.isEmpty()) {
        QFile file(m_files.filePath(QStringLiteral("broken.map")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // toLatin1 keeps the binary row's bytes as written.
        file.write(map.toLatin1());
        all = QStringList{"--map", file.fileName()};
    }
    SimulatedLine line;
    // start() must warn that the simulator never got ready; the test also fails if that warning
    // does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("karvel-sim did not get ready"));
    QVERIFY(!line.start(all + options));
    // The refused simulator is not left running.
    QVERIFY(!line.isRunning());
}

void TestSimulator::endsCleanly_data()
{
    QTest::addColumn<bool>("stdinControl");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("ends");

    // Closing stdin ends the simulator only when it takes commands on stdin; otherwise it keeps
    // serving.
    QTest::newRow("stdin closed, control on stdin") << true << "close stdin" << true;
    QTest::newRow("stdin closed, started in the background") << false << "close stdin" << false;
    // Both signals must end it cleanly, with or without stdin control.
    QTest::newRow("SIGTERM") << false << "SIGTERM" << true;
    QTest::newRow("SIGINT") << true << "SIGINT" << true;
}

void TestSimulator::endsCleanly()
{
    QFETCH(bool, stdinControl);
    QFETCH(QString, action);
    QFETCH(bool, ends);

    // A pty of the test's own, no socat: the test holds the other end.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    // The guard below closes the master descriptor on every way out of the test, failures
    // included.
    QVERIFY(master >= 0);
    auto closeMaster = qScopeGuard([master] { close(master); });
    // grantpt and unlockpt must succeed before the slave device can be opened by the simulator.
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QString device = QString::fromLocal8Bit(ptsname(master));
    // Non-blocking, so the read in gather returns at once when nothing came, and QTRY can poll it.
    QVERIFY(fcntl(master, F_SETFL, O_NONBLOCK) == 0);

    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --port hands the simulator this pty's slave device in place of one of its own.
    QStringList arguments = withMap({"--port", device});
    if (stdinControl) {
        arguments << "--stdin-control";
    }
    simulator.start(SimulatedLine::simulatorProgram(), arguments);
    QVERIFY(simulator.waitForStarted(5000));
    // Kills a simulator still running on any way out, so a failing case does not leave it behind.
    auto endSimulator = qScopeGuard([&simulator] {
        if (simulator.state() != QProcess::NotRunning) {
            simulator.kill();
            simulator.waitForFinished(3000);
        }
    });
    // The first line on standard output announces readiness and the device in use.
    QTRY_VERIFY(simulator.canReadLine());
    QCOMPARE(QString::fromUtf8(simulator.readLine()).trimmed(), "ready " + device);

    if (action == QLatin1String("close stdin")) {
        // Closes the simulator's standard input.
        simulator.closeWriteChannel();
    } else {
        ::kill(static_cast<pid_t>(simulator.processId()),
               action == QLatin1String("SIGTERM") ? SIGTERM : SIGINT);
    }

    if (ends) {
        QTRY_COMPARE(simulator.state(), QProcess::NotRunning);
        // A normal exit with code 0, not a death by the signal.
        QCOMPARE(simulator.exitStatus(), QProcess::NormalExit);
        QCOMPARE(simulator.exitCode(), 0);
        return;
    }
    // 300 ms, enough for a simulator that would end to have ended.
    QTest::qWait(300);
    QCOMPARE(simulator.state(), QProcess::Running);
    // Still serving: a read written to the pty gets the normal answer.
    const QByteArray read = frame("0103e2010001");
    QCOMPARE(write(master, read.constData(), static_cast<size_t>(read.size())),
             static_cast<ssize_t>(read.size()));
    QByteArray reply;
    auto gather = [&] {
        char buffer[64];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            reply.append(buffer, static_cast<int>(n));
        }
        // 7 bytes is the whole one-register answer.
        return reply.size() >= 7;
    };
    // gather runs again and again, appending each read, until 7 bytes have come or QTRY times out.
    QTRY_VERIFY(gather());
    QCOMPARE(hex(reply), hex(frame("0103020000")));
}

void TestSimulator::unpluggedAdapterEndsSimulator()
{
    SimulatedLine line;
    QVERIFY(line.start(withMap()));
    QVERIFY(QFileInfo::exists(line.masterPort()));
    // Ending socat removes the master device, as pulling the adapter out would, and the simulator
    // must notice and end.
    line.stopSocat();
    QTRY_VERIFY(!line.isRunning());
    // The device node has gone as well.
    QVERIFY(!QFileInfo::exists(line.masterPort()));
}

void TestSimulator::communicationXml()
{
    QTemporaryDir appFolder;
    QVERIFY(appFolder.isValid());
    // The arguments, after the folder, are taken by position: port, baud rate, data bits, parity,
    // stop bit and flow control, as the entries below show.
    QVERIFY(SimulatedLine::writeCommunicationXml(appFolder.path(), "/tmp/x/master", "19200", "8",
                                                 "E", "2", "1"));

    QFile file(appFolder.filePath("xml/communication.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // The root element must be 'node', with one child element per setting.
    QVERIFY(xml.readNextStartElement());
    QCOMPARE(xml.name().toString(), QStringLiteral("node"));
    QStringList entries;
    while (xml.readNextStartElement()) {
        entries << xml.name().toString() + '=' + xml.readElementText();
    }
    QVERIFY(!xml.hasError());
    // The entries come in alphabetical order of element name, not in the order of the arguments.
    QCOMPARE(entries, (QStringList{"commBaudRate=19200", "commDataBits=8", "commFlowControl=1",
                                   "commParity=E", "commPort=/tmp/x/master", "commStopBit=2"}));
}

KARVEL_TEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
