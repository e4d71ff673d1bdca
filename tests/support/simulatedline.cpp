/*
 * Runs a simulated serial line for the tests as two child processes sharing one temporary folder.
 * socat makes a pty pair linked there as "master" and "device", and the simulator serves the
 * device end, writes its trace file there and answers one-line commands on its standard input.
 * start must come first: it ends any earlier processes, then waits for the pair's links and for
 * the simulator's "ready" line. Every wait spins the event loop instead of sleeping, and m_waiting
 * allows one control command at a time. The static helpers build wire bytes, settings files and
 * expected-warning lists without a running line.
 */
#include "simulatedline.h"

#include "testmessages.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QXmlStreamWriter>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int StartTimeoutMs = 5000;

// Runs the event loop until `done` holds or the time is up, without sleeping the thread.
template<typename Done>
bool waitUntil(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Each pass runs the event loop for at most 5 ms, so process output and timers are handled
    // while waiting. With 3 ms left the last pass lasts 3 ms, and false comes once no time is
    // left.
    while (!done()) {
        qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(qMin<qint64>(left, 5)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

// The kernel sends SIGTERM to the child when the test process dies.
void LineProcess::setupChildProcess()
{
    // Runs in the child between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

SimulatedLine::SimulatedLine() = default;

SimulatedLine::~SimulatedLine()
{
    stop();
}

bool SimulatedLine::start(const QStringList &simulatorOptions)
{
    // Ends any line started before and replaces the folder, so each start gets fresh pty links and
    // an empty trace.
    stop();
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        qWarning() << "SimulatedLine: no temporary folder:" << m_dir->errorString();
        return false;
    }
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) {
        qWarning() << "SimulatedLine: socat is not installed";
        return false;
    }

    const QString master = masterPort();
    const QString device = m_dir->filePath(QStringLiteral("device"));
    m_socat = std::make_unique<LineProcess>();
    m_socat->setProcessChannelMode(QProcess::MergedChannels);
    m_socat->setStandardOutputFile(m_dir->filePath(QStringLiteral("socat.log")));
    // -d -d makes socat log its pty setup into socat.log; each pty is raw and without echo, so
    // bytes pass unchanged.
    m_socat->start(socat, {QStringLiteral("-d"), QStringLiteral("-d"),
                           QStringLiteral("pty,raw,echo=0,link=%1").arg(master),
                           QStringLiteral("pty,raw,echo=0,link=%1").arg(device)});
    if (!m_socat->waitForStarted(StartTimeoutMs)) {
        qWarning() << "SimulatedLine: socat did not start:" << m_socat->errorString();
        return false;
    }
    // Also stops waiting when socat has ended, so a failure to make the pair shows at once rather
    // than after the timeout.
    bool linked = waitUntil(
        [&] {
            return m_socat->state() != QProcess::Running ||
                   (QFileInfo::exists(master) && QFileInfo::exists(device));
        },
        StartTimeoutMs);
    if (!linked || m_socat->state() != QProcess::Running) {
        qWarning() << "SimulatedLine: socat made no pty pair in" << m_dir->path();
        stop();
        return false;
    }

    m_simulator = std::make_unique<LineProcess>();
    m_simulator->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("--port"), device, QStringLiteral("--stdin-control")};
    arguments << simulatorOptions;
    // Last, so receivedFrames() always reads the trace this line asked for.
    arguments << QStringLiteral("--trace") << m_dir->filePath(QStringLiteral("trace.txt"));
    m_simulator->start(simulatorProgram(), arguments);
    if (!m_simulator->waitForStarted(StartTimeoutMs)) {
        qWarning() << "SimulatedLine: karvel-sim did not start:" << m_simulator->errorString();
        stop();
        return false;
    }
    QString ready;
    // The simulator announces with a line starting "ready " that it serves the port.
    if (!waitForLine(&ready, StartTimeoutMs) || !ready.startsWith(QLatin1String("ready "))) {
        qWarning() << "SimulatedLine: karvel-sim did not get ready; options" << simulatorOptions;
        stop();
        return false;
    }
    return true;
}

bool SimulatedLine::isRunning() const
{
    return m_simulator && m_simulator->state() == QProcess::Running;
}

QString SimulatedLine::masterPort() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("master")) : QString();
}

bool SimulatedLine::waitForLine(QString *line, int timeoutMs)
{
    QProcess *simulator = m_simulator.get();
    bool arrived = waitUntil(
        [simulator] {
            return simulator->canReadLine() || simulator->state() == QProcess::NotRunning;
        },
        timeoutMs);
    // False when the time ran out or the simulator ended without a whole line to read.
    if (!arrived || !simulator->canReadLine()) {
        return false;
    }
    *line = QString::fromUtf8(simulator->readLine()).trimmed();
    return true;
}

QString SimulatedLine::command(const QString &line, int timeoutMs)
{
    if (!m_simulator || m_simulator->state() != QProcess::Running) {
        qWarning() << "SimulatedLine: no simulator for" << line;
        return QString();
    }
    // A command sent from inside another one's wait would take the other's answer.
    if (m_waiting) {
        qWarning() << "SimulatedLine: command" << line << "while another waits for its answer";
        return QString();
    }
    // Cleared on every path below, also after a missed answer, so a timeout blocks no later
    // command.
    m_waiting = true;
    m_simulator->write(line.toUtf8() + '\n');
    QString answer;
    if (!waitForLine(&answer, timeoutMs)) {
        qWarning() << "SimulatedLine: no answer to" << line;
    }
    m_waiting = false;
    return answer;
}

int SimulatedLine::registerValue(int unit, int reg)
{
    bool ok = false;
    int value = command(QStringLiteral("get %1 %2").arg(unit).arg(reg)).toInt(&ok);
    // -1 also when the answer was empty because none came.
    return ok ? value : -1;
}

bool SimulatedLine::setRegisterValue(int unit, int reg, int value)
{
    // Only the exact answer "ok" counts as done.
    return command(QStringLiteral("set %1 %2 %3").arg(unit).arg(reg).arg(value)) ==
           QLatin1String("ok");
}

QList<int> SimulatedLine::requestRate(int seconds)
{
    const QString answer = command(QStringLiteral("rate %1").arg(seconds));
    QList<int> counts;
    // Any part that is not an integer empties the whole result. "4,5,3" gives 4, 5 and 3, while an
    // empty answer splits into one empty part and gives an empty list.
    const QStringList parts = answer.split(QLatin1Char(','));
    for (const QString &part : parts) {
        bool ok = false;
        const int count = part.toInt(&ok);
        if (!ok) {
            return {};
        }
        counts.append(count);
    }
    return counts;
}

QStringList SimulatedLine::receivedFrames() const
{
    if (!m_dir) {
        return {};
    }
    QFile trace(m_dir->filePath(QStringLiteral("trace.txt")));
    if (!trace.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QStringList frames;
    // One frame per line; the empty piece after the final newline is skipped.
    const QList<QByteArray> lines = trace.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.isEmpty()) {
            frames << QString::fromLatin1(line);
        }
    }
    return frames;
}

void SimulatedLine::clearReceivedFrames()
{
    // Goes through the simulator, which writes the trace file; the answer is not checked.
    command(QStringLiteral("clear-frames"));
}

void SimulatedLine::endProcess(QProcess *process)
{
    if (process == nullptr || process->state() == QProcess::NotRunning) {
        return;
    }
    // Terminates first and kills only when the process has not ended within 3 s, so each process
    // takes at most about 6 s.
    process->terminate();
    if (!process->waitForFinished(3000)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

void SimulatedLine::stopSocat()
{
    endProcess(m_socat.get());
}

void SimulatedLine::stop()
{
    // The simulator ends first, then socat. The folder stays, so masterPort() and receivedFrames()
    // still work after a stop.
    endProcess(m_simulator.get());
    endProcess(m_socat.get());
    m_simulator.reset();
    m_socat.reset();
}

bool SimulatedLine::writeCommunicationXml(const QString &appFolder, const QString &port,
                                          const QString &baud, const QString &dataBits,
                                          const QString &parity, const QString &stopBits,
                                          const QString &flowControl)
{
    QDir folder(appFolder);
    // Makes the xml folder when it is missing; an existing one is reused.
    if (!folder.mkpath(QStringLiteral("xml"))) {
        return false;
    }
    QFile file(folder.filePath(QStringLiteral("xml/communication.xml")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("node"));
    // In ascending key order, as the program writes its map.
    xml.writeTextElement(QStringLiteral("commBaudRate"), baud);
    xml.writeTextElement(QStringLiteral("commDataBits"), dataBits);
    xml.writeTextElement(QStringLiteral("commFlowControl"), flowControl);
    xml.writeTextElement(QStringLiteral("commParity"), parity);
    xml.writeTextElement(QStringLiteral("commPort"), port);
    xml.writeTextElement(QStringLiteral("commStopBit"), stopBits);
    xml.writeEndElement();
    xml.writeEndDocument();
    // False also when the written bytes could not be flushed to the file.
    return !xml.hasError() && file.flush();
}

QByteArray SimulatedLine::withCrc(const QByteArray &frame)
{
    // Modbus CRC-16: start value 0xFFFF and reflected polynomial 0xA001, one byte at a time, low
    // bit first.
    quint16 crc = 0xFFFF;
    for (char byte : frame) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001)
                            : static_cast<quint16>(crc >> 1);
        }
    }
    QByteArray result = frame;
    // Low byte first, as Modbus RTU sends the CRC.
    result.append(static_cast<char>(crc & 0xFF));
    result.append(static_cast<char>(crc >> 8));
    return result;
}

QString SimulatedLine::faultOff(const QString &fault, int resetSeconds)
{
    // name is the first word and target the first two. "delay 2 2500" gives "delay 2 0", "bad-crc
    // 2 on @0xE016" gives "bad-crc 2 off", and "reset-time 1" gives "reset-time 3" by default.
    const QString name = fault.section(QLatin1Char(' '), 0, 0);
    const QString target = fault.section(QLatin1Char(' '), 0, 1);
    if (name == QLatin1String("reset-time")) {
        return QStringLiteral("reset-time %1").arg(resetSeconds);
    }
    if (name == QLatin1String("delay") || name == QLatin1String("silence-after-write")) {
        return target + QStringLiteral(" 0");
    }
    return target + QStringLiteral(" off");
}

void SimulatedLine::expectClientWarnings(const QString &fault)
{
    const QString name = fault.section(QLatin1Char(' '), 0, 0);
    const bool late = name == QLatin1String("delay");
    // A late answer that comes in as the client writes its next request is cut in two: the
    // client empties what it holds for the new request, and the rest runs into the next answer.
    if (name == QLatin1String("bad-crc") || name == QLatin1String("garbled") || late) {
        TestMessages::allow(QStringLiteral("^\\(RTU client\\) Discarding response with wrong CRC"));
    }
    // A foreign address adds only the unmatched-response warning; a delay adds both.
    if (late || name == QLatin1String("foreign-address")) {
        TestMessages::allow(
            QStringLiteral("^\\(RTU client\\) Cannot match response with open request"));
    }
}

QStringList SimulatedLine::portsToOffer(const QString &configured)
{
    QStringList ports;
    const auto system = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : system) {
        ports.append(info.portName());
    }
    // configured is added only when it is not empty, not already listed and present as a file.
    if (!configured.isEmpty() && !ports.contains(configured) && QFileInfo::exists(configured)) {
        ports.append(configured);
    }
    return ports;
}

QString SimulatedLine::toHex(const QByteArray &bytes)
{
    // QByteArray::toHex gives lower-case digits, matching the trace.
    return QString::fromLatin1(bytes.toHex(' '));
}

QString SimulatedLine::simulatorProgram()
{
    // The path comes from the build through the KARVEL_SIM_EXECUTABLE macro.
    return QStringLiteral(KARVEL_SIM_EXECUTABLE);
}
