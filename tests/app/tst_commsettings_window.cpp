// The serial settings file in the program's window, built as the program builds it, against
// the simulated line: a value no serial line takes, or one this system's ports cannot take, is
// told naming the file and the setting; the port opens with the parity and stop bits the file
// says, however the value is laid out; a file far too large for serial settings is refused with a
// message, and the file is read once per change of it, not at every opening of the port.

#include "commsettings.h"
#include "communication.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "portsetup.h"
#include "programfolder.h"
#include "programwindow.h"
#include "testmessages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

#include <memory>

namespace {

// Counts the openings of one file by anyone, this program included, from the moment it is
// made: the kernel tells each one.
class FileOpenings
{
public:
    explicit FileOpenings(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0) {
            // Closings too: the kernel folds an event into the one before it when both are the
            // same and unread, so openings alone would count as one.
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(path).constData(),
                                        IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE);
        }
    }
    ~FileOpenings()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileOpenings(const FileOpenings &) = delete;
    FileOpenings &operator=(const FileOpenings &) = delete;

    bool isValid() const { return m_fd >= 0 && m_watch >= 0; }
    int count()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_OPEN) {
                    ++m_count;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return m_count;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
    int m_count = 0;
};

} // namespace

class TestCommSettingsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void badValueIsNamed_data();
    void badValueIsNamed();
    void openedAsTheFileSays_data();
    void openedAsTheFileSays();
    void fileTooLargeIsRefused();
    void readOncePerChange();

private:
    QAbstractButton *portSwitch() const;
    // Presses the search panel's port switch and waits for the port to be open (or closed).
    bool pressSwitch(bool open);
    QString settingsPath() const
    {
        return m_fixture.filePath(QStringLiteral("xml/communication.xml"));
    }
    bool writeSettings(const QByteArray &content) const;
    // Opens and closes the port until an opening reads nothing of the settings file.
    bool settledOpenings();
    QByteArray lineSettings() const;

    LineFixture m_fixture;
    std::unique_ptr<ProgramWindow> m_window;
};

void TestCommSettingsWindow::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    const QString prepared = prepareProgramLine(m_fixture);
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
}

void TestCommSettingsWindow::init()
{
    QVERIFY(SimulatedLine::writeCommunicationXml(m_fixture.path(), m_fixture.line().masterPort()));
}

void TestCommSettingsWindow::cleanup()
{
    if (ModBus *bus = ModBus::instance(); bus && bus->connected) {
        bus->disconnectDevice();
    }
    m_window.reset();
}

QAbstractButton *TestCommSettingsWindow::portSwitch() const
{
    return m_window->home.findChild<QAbstractButton *>(QStringLiteral("btnOpenComm"));
}

bool TestCommSettingsWindow::pressSwitch(bool open)
{
    QAbstractButton *button = portSwitch();
    if (!button) {
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return QTest::qWaitFor(
        [button, open] { return ModBus::instance()->connected == open && button->isEnabled(); },
        5000);
}

bool TestCommSettingsWindow::writeSettings(const QByteArray &content) const
{
    QFile file(settingsPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

QByteArray TestCommSettingsWindow::lineSettings() const
{
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestCommSettingsWindow::badValueIsNamed_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");
    // What the message says of the value, after the file, the setting and the value.
    QTest::addColumn<QString>("told");

    const QString belongs = QStringLiteral(", where %1 belongs.");
    // The rates the communication page offers, and no other: a rate the page cannot show
    // would be stored over by the next change made there.
    const QString baudRate = belongs.arg("one of the baud rates the communication page offers: "
                                         "1200, 2400, 4800, 9600, 19200, 38400, 56000, 115200");
    QTest::newRow("baud rate in letters") << "commBaudRate"
                                          << "abc" << baudRate;
    QTest::newRow("negative baud rate") << "commBaudRate"
                                        << "-9600" << baudRate;
    QTest::newRow("a baud rate of 1") << "commBaudRate"
                                      << "1" << baudRate;
    QTest::newRow("a baud rate no list offers") << "commBaudRate"
                                                << "9601" << baudRate;
    QTest::newRow("nine data bits") << "commDataBits"
                                    << "9" << belongs.arg("a number of data bits from 5 to 8");
    // A parity is read by its whole word, never by its first letter.
    const QString parity =
        belongs.arg("a parity: N, E, O, M or S, or its name: None, Even, Odd, Mark or Space");
    QTest::newRow("parity unknown") << "commParity"
                                    << "X" << parity;
    QTest::newRow("a word that starts as a parity") << "commParity"
                                                    << "Nonsense" << parity;
    QTest::newRow("two letters") << "commParity"
                                 << "EO" << parity;
    QTest::newRow("three stop bits") << "commStopBit"
                                     << "3" << belongs.arg("a number of stop bits: 1 or 2");
    // Offered by the communication page, and a value serial lines have, but not one this
    // system's serial ports can be set to.
    QTest::newRow("one and a half stop bits")
        << "commStopBit"
        << "1.5"
        << ", which the serial ports of this system cannot take: 1 or 2 stop bits can be used.";
}

// The user is told which setting of which file to put right, and nothing is opened.
void TestCommSettingsWindow::badValueIsNamed()
{
    QFETCH(QString, setting);
    QFETCH(QString, value);
    QFETCH(QString, told);

    const QString set =
        setXmlSetting(m_fixture, QStringLiteral("communication.xml"), setting, value);
    QVERIFY2(set.isEmpty(), qPrintable(set));
    QVERIFY(ProgramWindow::remake(m_window));
    QSignalSpy opening(ModBus::instance(), &ModBus::reconnectDeviceSignal);
    MessageWatcher user;
    QTest::mouseClick(portSwitch(), Qt::LeftButton);
    QTRY_COMPARE(user.messages.size(), 1);
    QCOMPARE(user.messages.first(),
             QStringLiteral("|The serial settings in %1 cannot open a port: the setting \"%2\" "
                            "holds \"%3\"%4")
                 .arg(QDir::toNativeSeparators(settingsPath()), setting, value, told));
    QVERIFY(!ModBus::instance()->connected);
    QCOMPARE(opening.count(), 0);
    QVERIFY(portSwitch()->isEnabled());
}

void TestCommSettingsWindow::openedAsTheFileSays_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("baudRate");

    const int none = int(QSerialPort::NoParity);
    const int one = int(QSerialPort::OneStop);
    // A file edited by hand, or written by an editor that lays each value on a line of its own.
    QTest::newRow("no parity, a line break either side") << "commParity"
                                                         << "\nN\n"
                                                         << none << one << 9600;
    QTest::newRow("no parity, blanks and a tab around") << "commParity"
                                                        << "  N\t" << none << one << 9600;
    QTest::newRow("odd parity, a line break before")
        << "commParity"
        << "\n    O" << int(QSerialPort::OddParity) << one << 9600;
    QTest::newRow("even parity") << "commParity"
                                 << "E" << int(QSerialPort::EvenParity) << one << 9600;
    QTest::newRow("space parity, blanks around")
        << "commParity"
        << " S " << int(QSerialPort::SpaceParity) << one << 9600;
    QTest::newRow("mark parity") << "commParity"
                                 << "M" << int(QSerialPort::MarkParity) << one << 9600;
    // Its name or its letter, in any case.
    QTest::newRow("none in lower case") << "commParity"
                                        << "none" << none << one << 9600;
    QTest::newRow("Even by its name") << "commParity"
                                      << "Even" << int(QSerialPort::EvenParity) << one << 9600;
    QTest::newRow("odd by a small letter") << "commParity"
                                           << "o" << int(QSerialPort::OddParity) << one << 9600;
    QTest::newRow("SPACE in capitals") << "commParity"
                                       << "SPACE" << int(QSerialPort::SpaceParity) << one << 9600;
    QTest::newRow("mark by its name") << "commParity"
                                      << "Mark" << int(QSerialPort::MarkParity) << one << 9600;
    QTest::newRow("two stop bits, a line break after") << "commStopBit"
                                                       << "2\n"
                                                       << none << int(QSerialPort::TwoStop) << 9600;
    QTest::newRow("the highest rate the page offers") << "commBaudRate"
                                                      << "115200" << none << one << 115200;
    QTest::newRow("the lowest rate the page offers, blanks around")
        << "commBaudRate"
        << " 1200 " << none << one << 1200;
}

// The port runs at the parity and stop bits the file names, however the value is laid out, as
// the open port itself holds them; nothing is said, as nothing is wrong.
void TestCommSettingsWindow::openedAsTheFileSays()
{
    QFETCH(QString, setting);
    QFETCH(QString, value);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, baudRate);

    const QString set =
        setXmlSetting(m_fixture, QStringLiteral("communication.xml"), setting, value);
    QVERIFY2(set.isEmpty(), qPrintable(set));
    QVERIFY(ProgramWindow::remake(m_window));
    MessageWatcher user;
    QVERIFY(pressSwitch(true));
    QCOMPARE(user.messages, QStringList());
    const OpenedSerialLine line = openedSerialLine();
    QCOMPARE(line.portName, m_fixture.line().masterPort());
    QCOMPARE(int(line.parity), parity);
    QCOMPARE(int(line.stopBits), stopBits);
    QCOMPARE(line.baudRate, baudRate);
    QCOMPARE(int(line.dataBits), int(QSerialPort::Data8));
}

// A settings file of 10 MB is not read at all: the window tells why the port stays closed.
void TestCommSettingsWindow::fileTooLargeIsRefused()
{
    QByteArray content = lineSettings();
    QVERIFY(!content.isEmpty());
    // Valid XML all the same, with the line's port: only its size is wrong.
    content.replace("<node>", "<node>\n<!-- " + QByteArray(10 * 1024 * 1024, 'x') + " -->");
    QVERIFY(writeSettings(content));

    QVERIFY(ProgramWindow::remake(m_window));
    QSignalSpy opening(ModBus::instance(), &ModBus::reconnectDeviceSignal);
    MessageWatcher user;
    QTest::mouseClick(portSwitch(), Qt::LeftButton);
    QTRY_COMPARE(user.messages.size(), 1);
    QCOMPARE(user.messages.first(),
             QStringLiteral("|The serial settings file %1 is larger than 64 KB, far larger than "
                            "serial settings are: it is not read.")
                 .arg(QDir::toNativeSeparators(settingsPath())));
    QVERIFY(!ModBus::instance()->connected);
    QCOMPARE(opening.count(), 0);
    QVERIFY(portSwitch()->isEnabled());
}

// Opening and closing the port leaves the file unread while it stays the same; a change made on
// the communication page is read, and the openings after it use it without reading it again.
void TestCommSettingsWindow::readOncePerChange()
{
    QVERIFY(ProgramWindow::remake(m_window));
    QVERIFY(settledOpenings());
    {
        FileOpenings openings(settingsPath());
        QVERIFY(openings.isValid());
        const int reads = CommSettings::fileReads();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(pressSwitch(true));
            QVERIFY(pressSwitch(false));
        }
        QCOMPARE(openings.count(), 0);
        QCOMPARE(CommSettings::fileReads(), reads);
    }

    // The user picks another baud rate on the communication page: the page stores it.
    auto *page = m_window->page<Communication>();
    QVERIFY(page);
    auto *baud = page->findChild<QComboBox *>(QStringLiteral("comValueBaudRate"));
    QVERIFY(baud);
    const int reads = CommSettings::fileReads();
    const int other = baud->findText(QStringLiteral("19200"));
    QVERIFY(other >= 0 && other != baud->currentIndex());
    baud->setCurrentIndex(other);
    QVERIFY(lineSettings().contains("<commBaudRate>19200</commBaudRate>"));
    QVERIFY(settledOpenings());
    QVERIFY(CommSettings::fileReads() > reads);
    FileOpenings openings(settingsPath());
    QVERIFY(openings.isValid());
    const int settled = CommSettings::fileReads();
    for (int i = 0; i < 3; ++i) {
        QVERIFY(pressSwitch(true));
        QVERIFY(pressSwitch(false));
    }
    QCOMPARE(openings.count(), 0);
    QCOMPARE(CommSettings::fileReads(), settled);
}

bool TestCommSettingsWindow::settledOpenings()
{
    // Within a clock tick of the file's last change its time cannot yet tell a later change,
    // so the program may read it once more; after that an opening of the port leaves it be.
    for (int cycle = 0; cycle < 50; ++cycle) {
        FileOpenings openings(settingsPath());
        if (!openings.isValid() || !pressSwitch(true) || !pressSwitch(false)) {
            return false;
        }
        if (openings.count() == 0) {
            return true;
        }
    }
    qWarning("every opening of the port read the settings file");
    return false;
}

KARVEL_TEST_MAIN(TestCommSettingsWindow)
#include "tst_commsettings_window.moc"
