#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A process of the line that ends with the test: a test that aborts (a failed check under
// the sanitizers, a crash) leaves no socat or simulator behind holding its pty pair.
class LineProcess : public QProcess
{
protected:
    void setupChildProcess() override;
};

// A simulated RS485 line for tests: a socat pty pair with karvel-sim on one end. The test
// (or the program under test) opens masterPort() as its serial port and talks Modbus to
// the simulated inverters; the simulator is inspected and steered over its control channel.
class SimulatedLine
{
public:
    SimulatedLine();
    ~SimulatedLine();
    SimulatedLine(const SimulatedLine &) = delete;
    SimulatedLine &operator=(const SimulatedLine &) = delete;

    // Starts socat and the simulator with these extra options (see karvel-sim --help);
    // false, with a warning saying why, when the line could not be set up.
    bool start(const QStringList &simulatorOptions = {});
    // The simulator is serving (it ends by itself when its end of the pair goes away).
    bool isRunning() const;

    // The serial port the master opens.
    QString masterPort() const;

    // Sends one control line and returns its one-line answer; an empty string when none
    // came within the timeout (a warning says so).
    QString command(const QString &line, int timeoutMs = 3000);
    // A register of a unit as the simulator holds it, or -1 when it cannot be read.
    int registerValue(int unit, int reg);
    bool setRegisterValue(int unit, int reg, int value);

    // Every frame the simulator received since start (or the last clearReceivedFrames),
    // oldest first, exactly as on the wire: lower-case hex, bytes separated by a space.
    QStringList receivedFrames() const;
    // Frames the simulator received in each of the last `seconds` seconds, oldest first; empty
    // when it could not tell.
    QList<int> requestRate(int seconds);
    void clearReceivedFrames();

    // Ends socat alone, as if the USB adapter were pulled out; the simulator then ends too.
    void stopSocat();
    // Ends the processes this line started, and only those.
    void stop();

    // Writes xml/communication.xml into appFolder with the six serial settings the program
    // writes, as the program writes them.
    static bool writeCommunicationXml(const QString &appFolder, const QString &port,
                                      const QString &baud = QStringLiteral("9600"),
                                      const QString &dataBits = QStringLiteral("8"),
                                      const QString &parity = QStringLiteral("N"),
                                      const QString &stopBits = QStringLiteral("1"),
                                      const QString &flowControl = QStringLiteral("0"));

    // A frame with its Modbus CRC appended, low byte first; computed here, independently of
    // the program's own CRC, so tests can build and check exact wire bytes.
    static QByteArray withCrc(const QByteArray &frame);
    // Hex as receivedFrames() writes it: "01 03 e2 01 00 01 e3 b2".
    static QString toHex(const QByteArray &bytes);
    // The control command that takes a fault command ("bad-crc 2 on", "delay 2 2500",
    // "lose 2 3", "foreign-address 2 9", "bad-crc 2 on @0xE016", "exception 2 0xE016 3",
    // "silence-after-write 0xE016 4", "reset-time 1") off again, whatever its register range;
    // a changed reset time goes back to `resetSeconds`.
    static QString faultOff(const QString &fault, int resetSeconds = 3);
    // Declares, for the running test row, the warnings Qt's Modbus client prints when it hears
    // the replies a fault command spoils: a wrong CRC (bad CRC, garbled bytes whose function
    // code no longer tells the frame's length, a late answer cut in two by the next request),
    // and an answer it cannot match to the request open (late, or from a foreign server address).
    static void expectClientWarnings(const QString &fault);
    // The ports a person should find in the port list, worked out apart from the program:
    // the system's serial ports, then `configured` when it exists and is not among them (the
    // master end of a virtual pair).
    static QStringList portsToOffer(const QString &configured);
    // The karvel-sim executable of this build, for tests that run it on their own.
    static QString simulatorProgram();

private:
    bool waitForLine(QString *line, int timeoutMs);
    static void endProcess(QProcess *process);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_socat;
    std::unique_ptr<QProcess> m_simulator;
    bool m_waiting = false;
};
