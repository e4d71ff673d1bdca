#include "parametertestkit.h"

#include "configure.h"
#include "linefixture.h"
#include "modbus.h"
#include "programfolder.h"
#include "programwindow.h"
#include "testdatabase.h"
#include "treeitem.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

namespace ParameterTestKit {

QWidget *input(const Configure &page, const QString &suffix)
{
    return page.findChild<QWidget *>(QStringLiteral("inputValue") + suffix);
}

QPushButton *button(const Configure &page, const char *name)
{
    return page.findChild<QPushButton *>(QLatin1String(name));
}

QByteArray deployedParameterXml()
{
    QFile file(qEnvironmentVariable("KARVEL_SOURCE_DIR") +
               QStringLiteral("/deploy/xml/parameter.xml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeParameterXml(const QString &folder, const QByteArray &content)
{
    if (!QDir(folder).mkpath(QStringLiteral("xml"))) {
        return false;
    }
    QFile file(folder + QStringLiteral("/xml/parameter.xml"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

bool isPlain(const QWidget *input)
{
    const QString style = input->styleSheet();
    return style == QLatin1String("background-color:white;") ||
           style == QLatin1String("QComboBox:!editable{}");
}

bool isChanged(const QWidget *input)
{
    return input->styleSheet().contains(QLatin1String("background-color:red;"));
}

bool isOutstanding(const QWidget *input)
{
    return input->styleSheet() == QLatin1String("border-color:blue;");
}

QString stateOf(const QWidget *input)
{
    if (isPlain(input)) {
        return QStringLiteral("plain");
    }
    if (isOutstanding(input)) {
        return QStringLiteral("outstanding");
    }
    if (isChanged(input)) {
        return QStringLiteral("changed");
    }
    return input->styleSheet();
}

ParameterWindow::ParameterWindow(LineFixture &fixture)
    : m_fixture(fixture)
{
}

ParameterWindow::~ParameterWindow() = default;

QString ParameterWindow::prepare()
{
    return prepareProgramLine(m_fixture, {}, 10);
}

QString ParameterWindow::startCase()
{
    const QString built = TestDatabase::build(m_fixture.path());
    qApp->setProperty("language", "en");
    m_fixture.line().clearReceivedFrames();
    return built;
}

bool ParameterWindow::endCase()
{
    const bool drained = close();
    return m_fixture.installXml(QStringLiteral("parameter.xml")) && drained;
}

Configure *ParameterWindow::start()
{
    if (!ProgramWindow::remake(m_window)) {
        return nullptr;
    }
    auto *page = m_window->page<Configure>();
    if (!page || !m_window->showPage("btnConfigure") || !page->isVisible()) {
        qWarning("ParameterWindow: the window did not show its parameter page");
        return nullptr;
    }
    return page;
}

Configure *ParameterWindow::showUnit(int unit, int first, int last)
{
    Configure *page = start();
    if (!page || !m_fixture.openPort() || !m_window->search(first, last) ||
        !QTest::qWaitFor([] { return ProgramWindow::selectedAddress() != 0; }, 20000) ||
        (ProgramWindow::selectedAddress() != unit && !m_window->select(unit))) {
        qWarning() << "ParameterWindow: the page with unit" << unit << "selected did not come up";
        return nullptr;
    }
    m_fixture.line().clearReceivedFrames();
    return page;
}

bool ParameterWindow::close()
{
    const bool drained = !m_window || m_fixture.drain();
    m_window.reset();
    return drained;
}

QStringList ParameterWindow::sentBefore(const Configure &page, int unit)
{
    QStringList before;
    if (!m_fixture.barrier(unit, &before)) {
        return {QStringLiteral("(the barrier did not arrive)")};
    }
    return pageFrames(page, before);
}

QStringList pageFrames(const Configure &page, QStringList frames)
{
    QSet<int> bound;
    for (const QWidget *input : page.boundInputs()) {
        bound.insert(input->property("address").toString().toInt(nullptr, 16));
    }
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                                [&bound](const QString &frame) {
                                    const QByteArray bytes = QByteArray::fromHex(frame.toLatin1());
                                    return bytes.size() >= 4 && quint8(bytes.at(1)) == 0x03 &&
                                           !bound.contains((quint8(bytes.at(2)) << 8) |
                                                           quint8(bytes.at(3)));
                                }),
                 frames.end());
    return frames;
}

namespace {

const QString NoValidAnswer = QStringLiteral(
    ": no valid answer from the device; it may have taken the value, Read shows what it holds.");
const QString NotSentSilent = QStringLiteral(": not sent, the device does not answer.");

} // namespace

QStringList acceptedOutcomeMessages(const QString &message)
{
    QStringList accepted{message};
    const int first = message.indexOf(NoValidAnswer);
    const int second = first < 0 ? -1 : message.indexOf(NoValidAnswer, first + 1);
    if (second >= 0 && message.contains(NotSentSilent)) {
        accepted << QString(message).replace(second, NoValidAnswer.size(), NotSentSilent);
    }
    return accepted;
}

void addOutcomeRows(const QString &title, const QString &heading, const QStringList &labels,
                    const QString &unsent, const QString &deselected, bool withProbe)
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    // The states of the three inputs afterwards.
    QTest::addColumn<QStringList>("states");
    // Whether each value reached the unit; empty when the line is gone to ask.
    QTest::addColumn<QList<bool>>("landed");

    const QString notWritten = title + QLatin1Char('|') + heading + QLatin1Char('\n');
    const QString &silent = NoValidAnswer;
    const QString notSent = QStringLiteral(": not sent: the port is closed.");
    const QString cutOff = QStringLiteral(
        ": the serial port was closed or lost before its answer came: the device may have "
        "taken the value.");
    const QList<bool> none{false, false, false};

    QTest::newRow("accepted") << "accepted" << QString() << QStringList{"plain", "plain", "plain"}
                              << QList<bool>{true, true, true};
    QTest::newRow("refused with exception 3")
        << "exception 1 0xE015 3"
        << notWritten + labels.at(1) + ": refused by the device (exception code 3)."
        << QStringList{"plain", "outstanding", "plain"} << QList<bool>{true, false, true};
    // Two writes go unanswered, the link's probe finds the unit silent, and the third is
    // never sent: it is still to be written. In the window the unit turns silent, and its
    // values leave the page.
    QTest::newRow("no answer") << "silent 1 on"
                               << notWritten + labels.at(0) + silent + '\n' + labels.at(1) +
                                      silent + '\n' + labels.at(2) + NotSentSilent
                               << (withProbe ? QStringList{deselected, deselected, deselected}
                                             : QStringList{"outstanding", "outstanding", "changed"})
                               << none;
    // The writes after the loss never went out, and say so.
    QTest::newRow("port lost mid-sequence")
        << "lose port" << notWritten + labels.at(1) + notSent + '\n' + labels.at(2) + notSent
        << QStringList{"plain", "changed", "changed"} << QList<bool>();
    // The user switches the port off while the first write waits for a slow unit's answer:
    // it may have landed, the two behind it never left the program.
    QTest::newRow("port switched off mid-sequence")
        << "switch off"
        << notWritten + labels.at(0) + cutOff + '\n' + labels.at(1) + notSent + '\n' +
               labels.at(2) + notSent
        << QStringList{"changed", "changed", "changed"} << QList<bool>();
    QTest::newRow("no device") << "no device"
                               << title + QStringLiteral("|Please select one device from left.")
                               << QStringList{deselected, deselected, deselected} << none;
    QTest::newRow("port closed") << "port closed"
                                 << title + QStringLiteral("|Serial port is not opened.")
                                 << QStringList{unsent, unsent, unsent} << none;
}

namespace {

const QList<int> OutcomeRegisters{0xE014, 0xE015, 0xE016};
const QList<int> OutcomeBefore{560, 120, 540};
const QList<int> OutcomeAfter{572, 150, 536};

} // namespace

OutcomeBench::OutcomeBench(LineFixture &fixture, const QString &situation)
    : m_fixture(fixture)
    , m_line(fixture.line())
    , m_situation(situation)
{
    for (int i = 0; i < OutcomeRegisters.size(); ++i) {
        if (!m_line.setRegisterValue(1, OutcomeRegisters.at(i), OutcomeBefore.at(i))) {
            return;
        }
    }
    if (situation == QLatin1String("lose port")) {
        // The units of the line it replaces: a unit the window knows but the new line lacks
        // would fail its probes, two timeouts each, and the first write waiting behind one
        // would leave the second to follow it onto the line before the loss.
        m_doomed = std::make_unique<SimulatedLine>();
        if (!m_doomed->start() || !fixture.switchPort(m_doomed->masterPort())) {
            return;
        }
        // Long enough a pause for the loss to be seen between two writes.
        m_frame = qApp->property("frame");
        qApp->setProperty("frame", 1500);
    }
    m_ready = true;
}

OutcomeBench::~OutcomeBench()
{
    m_unplug.stop();
    if (m_doomed) {
        qApp->setProperty("frame", m_frame);
        m_fixture.switchPort(m_line.masterPort());
    }
    if (m_situation == QLatin1String("switch off")) {
        // The late answer to the write cut off on the line waits for the port: it is taken
        // and passed over here, in this case, not by the next one's opening.
        SimulatedLine::expectClientWarnings(QStringLiteral("delay"));
        QStringList before;
        if ((m_fixture.bus() && m_fixture.bus()->connected) || m_fixture.openPort()) {
            m_fixture.barrier(1, &before);
        }
    }
}

void OutcomeBench::arm(const QWidget *first)
{
    if (m_situation == QLatin1String("no device")) {
        if (deselect) {
            deselect();
        } else {
            TreeItem::clearPublished();
        }
    } else if (m_situation == QLatin1String("port closed")) {
        if (closePort) {
            closePort();
        } else {
            m_fixture.bus()->disconnectDevice();
        }
    } else if (m_situation == QLatin1String("switch off")) {
        // The unit answers late, so the first write is still on the line when the port goes.
        m_line.command(QStringLiteral("delay 1 600"));
        connect(&m_unplug, &QTimer::timeout, this, [this] {
            const QStringList frames = m_line.receivedFrames();
            const bool firstOnLine =
                std::any_of(frames.cbegin(), frames.cend(), [](const QString &f) {
                    return f.startsWith(QLatin1String("01 10 e0 14"), Qt::CaseInsensitive);
                });
            if (firstOnLine) {
                m_unplug.stop();
                if (closePort) {
                    closePort();
                } else {
                    m_fixture.bus()->disconnectDevice();
                }
            }
        });
        m_unplug.start(10);
    } else if (m_doomed) {
        connect(&m_unplug, &QTimer::timeout, this, [this, first] {
            if (isPlain(first)) {
                m_unplug.stop();
                m_doomed->stopSocat();
            }
        });
        m_unplug.start(10);
    } else if (m_situation.startsWith(QLatin1String("exception")) ||
               m_situation.startsWith(QLatin1String("silent"))) {
        m_line.command(m_situation);
    }
    m_line.clearReceivedFrames();
}

void OutcomeBench::disarm()
{
    if (m_situation == QLatin1String("switch off")) {
        m_line.command(QStringLiteral("delay 1 0"));
    }
    if (m_situation.startsWith(QLatin1String("silent"))) {
        m_line.command(QStringLiteral("silent 1 off"));
    } else if (m_situation.startsWith(QLatin1String("exception"))) {
        m_line.command(QStringLiteral("exception 1 off"));
    }
}

QString OutcomeBench::landedMismatch(const QList<bool> &landed)
{
    for (int i = 0; i < landed.size(); ++i) {
        const int expected = landed.at(i) ? OutcomeAfter.at(i) : OutcomeBefore.at(i);
        const int actual = m_line.registerValue(1, OutcomeRegisters.at(i));
        if (actual != expected) {
            return QStringLiteral("register %1 holds %2, not %3")
                .arg(QString::number(OutcomeRegisters.at(i), 16))
                .arg(actual)
                .arg(expected);
        }
    }
    // Refused before sending means no write reached the line at all. In the window the
    // online probe, a search and the curve polling read beside the page; only the page writes.
    QStringList written = m_line.receivedFrames();
    written.erase(std::remove_if(written.begin(), written.end(),
                                 [](const QString &frame) { return frame.mid(3, 2) != "10"; }),
                  written.end());
    if (landed == QList<bool>{false, false, false} &&
        !m_situation.startsWith(QLatin1String("silent")) && !written.isEmpty()) {
        return QStringLiteral("writes reached the line: ") + written.join(QLatin1Char(','));
    }
    return QString();
}

} // namespace ParameterTestKit
