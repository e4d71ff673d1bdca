/*
 * Builds the shared setup for the line tests. The constructors choose the application folder.
 * startLine() starts the simulated line and writes its port into communication.xml, and openPort()
 * then opens that port through the ModBus singleton. The entry helpers keep the device-tree items
 * in QPointers so that items deleted elsewhere are skipped. drain() and barrier() use the link's
 * line state and the simulator's received frames to decide when the program's requests are over.
 * The destructor undoes the setup in reverse: it deletes the entries before the link, closes the
 * link before stopping the line, and restores the timing and the folder only if this fixture
 * changed them.
 */
#include "linefixture.h"

#include "appfolder.h"
#include "linktiming.h"
#include "modbus.h"
#include "searchdevicepanel.h"
#include "testtime.h"
#include "treeitem.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int OpenTimeoutMs = 10000;
constexpr int DrainTimeoutMs = 30000;
// A wait for the program, not a goal: a loaded machine's probe rounds and page reads after a
// port opening may hold the barrier's reads a while.
constexpr int BarrierTimeoutMs = 60000;
// Registers no page reads: the two reads of a barrier.
constexpr int CommandMarkerRegister = 0x7FF1;
constexpr int PeriodicMarkerRegister = 0x7FF2;

bool lineIdle(const ModBus &bus)
{
    const LineState state = bus.lineState();
    // The line is idle only when no request is queued and no exchange is in progress; either one
    // alone keeps drain() waiting.
    return state.waiting() == 0 && !state.exchangeOut;
}

// The pages wait this long after an answer before they ask the next thing; a run of
// requests that is not over yet queues its next one within it.
int pagePauseMs()
{
    // The app property "frame" is raised to at least 10 before use. With it unset, this gives
    // 2*10+20 = 40 ms; with a frame of 50, it gives 2*50+20 = 120 ms.
    return 2 * qMax(10, QCoreApplication::instance()->property("frame").toInt()) + 20;
}

QString markerFrame(int unit, int reg)
{
    QByteArray request;
    // This is a Modbus read-holding-registers request (function 3) with a big-endian register
    // address and a count of 1. The CRC is appended, and the frame is turned into hex text so it
    // can be compared with the simulator's received frames.
    request.append(char(unit)).append(char(0x03)).append(char(reg >> 8)).append(char(reg & 0xFF));
    request.append('\0').append('\1');
    return SimulatedLine::toHex(SimulatedLine::withCrc(request));
}

QDir installedXml()
{
    return QDir(qEnvironmentVariable("KARVEL_SOURCE_DIR") + QStringLiteral("/deploy/xml"));
}

} // namespace

LineFixture::LineFixture()
    : m_ownFolder(std::make_unique<QTemporaryDir>())
{
    const QDir folder(m_ownFolder->path());
    // If the temporary folder or app/xml cannot be made, m_path stays empty, so isValid() is false
    // and startLine() refuses to start.
    if (m_ownFolder->isValid() && folder.mkpath(QStringLiteral("app/xml"))) {
        m_path = folder.filePath(QStringLiteral("app"));
        AppFolder::setPath(m_path);
    } else {
        qWarning() << "LineFixture: no application folder:" << m_ownFolder->errorString();
    }
}

LineFixture::LineFixture(const QString &appFolder)
    : m_path(appFolder)
{
}

LineFixture::~LineFixture()
{
    // The entries go first because removeEntries() clears the published selection, so no page is
    // left holding a deleted item.
    removeEntries();
    if (m_bus) {
        // The bus is disconnected before it is deleted, and only if a window has not already
        // deleted it, which the QPointer would show as null.
        m_bus->disconnectDevice();
        delete m_bus.data();
    }
    m_line.stop();
    // The installed timing is put back only by a fixture that shortened it. A fixture built on
    // another part's folder does not reset AppFolder either, because it never set it.
    if (m_shortTimeouts) {
        LinkTiming::set(LinkTiming());
        SearchDevicePanel::setSearchSilenceMs(0);
    }
    if (m_ownFolder) {
        AppFolder::setPath(QString());
    }
}

void LineFixture::useShortTimeouts()
{
    LinkTiming timing;
    timing.replyTimeoutMs = TestTime::shortReplyTimeoutMs();
    LinkTiming::set(timing);
    // The installed allowance holds twenty reply timeouts.
    SearchDevicePanel::setSearchSilenceMs(20 * timing.replyTimeoutMs);
    m_shortTimeouts = true;
}

QString LineFixture::atCurrentTiming(const QString &fault)
{
    // share is the current reply timeout over the default one. At 300 ms against 1000, share is
    // 0.3: a "delay" third word of 1500 becomes 450, and a "silence-after-write" of 2.0 becomes
    // "0.60". Any other fault text is returned unchanged.
    const double share = LinkTiming::current().replyTimeoutMs / double(LinkTiming().replyTimeoutMs);
    QStringList words = fault.split(QLatin1Char(' '));
    if (words.size() == 3 && words.first() == QLatin1String("delay")) {
        words[2] = QString::number(qRound(words[2].toInt() * share));
    } else if (words.size() == 3 && words.first() == QLatin1String("silence-after-write")) {
        words[2] = QString::number(words[2].toDouble() * share, 'f', 2);
    }
    return words.join(QLatin1Char(' '));
}

bool LineFixture::isValid() const
{
    return !m_path.isEmpty();
}

QString LineFixture::path() const
{
    return m_path;
}

QString LineFixture::filePath(const QString &relative) const
{
    return QDir(m_path).filePath(relative);
}

QString LineFixture::besidePath(const QString &relative) const
{
    // Appending "/.." and resolving against it names a path in the folder that holds the
    // application folder.
    return QDir(m_path + QStringLiteral("/..")).absoluteFilePath(relative);
}

bool LineFixture::installXml(const QString &name) const
{
    const QString source = installedXml().filePath(name);
    const QString target = filePath(QStringLiteral("xml/") + name);
    // The old file is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(target);
    if (!QFile::copy(source, target)) {
        qWarning() << "LineFixture: cannot install" << source << "as" << target;
        return false;
    }
    return true;
}

bool LineFixture::installAllXml() const
{
    const QStringList names = installedXml().entryList({QStringLiteral("*.xml")}, QDir::Files);
    if (names.isEmpty()) {
        qWarning() << "LineFixture: nothing installed in" << installedXml().path();
        return false;
    }
    for (const QString &name : names) {
        if (!installXml(name)) {
            return false;
        }
    }
    return true;
}

bool LineFixture::writeXml(const QString &name, const QByteArray &content) const
{
    QFile file(filePath(QStringLiteral("xml/") + name));
    // Success needs the whole content written, so a short write on a full disk reports false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

bool LineFixture::startLine(const QStringList &simulatorOptions)
{
    if (!isValid() || !m_line.start(simulatorOptions)) {
        return false;
    }
    // The port name is only known once the line has started, which is why communication.xml is
    // written here rather than earlier.
    if (!SimulatedLine::writeCommunicationXml(m_path, m_line.masterPort())) {
        qWarning() << "LineFixture: cannot write communication.xml in" << m_path;
        return false;
    }
    return true;
}

bool LineFixture::openPort()
{
    m_bus = ModBus::instance();
    // The spy is made before reconnectDevice() so that a result emitted during that call is still
    // caught. The isEmpty() check below then skips the wait.
    QSignalSpy opened(m_bus, &ModBus::reconnectDeviceFinishedSignal);
    if (!m_bus->reconnectDevice()) {
        qWarning("LineFixture: the link is closing and opens nothing");
        return false;
    }
    if (opened.isEmpty() && !opened.wait(OpenTimeoutMs)) {
        qWarning("LineFixture: the link never said whether the port opened");
        return false;
    }
    // The first argument of the first emission says whether the port opened.
    if (!opened.first().first().toBool()) {
        qWarning() << "LineFixture: the port did not open:" << m_line.masterPort();
        return false;
    }
    return true;
}

bool LineFixture::hear(const QList<int> &units)
{
    if (!m_bus) {
        return false;
    }
    QSignalSpy heard(m_bus, &ModBus::checkDeviceOnlineResult);
    for (const int unit : units) {
        m_bus->checkDeviceOnline(unit, 0);
    }
    QElapsedTimer clock;
    clock.start();
    // Answers may arrive one by one, so the spy is waited on again until every unit has answered
    // or ten seconds have passed in total.
    while (heard.count() < units.size() && clock.elapsed() < OpenTimeoutMs) {
        heard.wait(OpenTimeoutMs);
    }
    // A unit that answered "offline" fails the call at once, even if the other units did answer.
    for (const QList<QVariant> &result : qAsConst(heard)) {
        if (!result.at(1).toBool()) {
            qWarning("LineFixture: unit %d did not answer its probe", result.at(0).toInt());
            return false;
        }
    }
    return heard.count() == units.size();
}

bool LineFixture::switchPort(const QString &port)
{
    if (m_bus) {
        m_bus->disconnectDevice();
    }
    return SimulatedLine::writeCommunicationXml(m_path, port) && openPort();
}

TreeItem *LineFixture::entry(int address)
{
    // Entries that were deleted elsewhere show up as null and are skipped. A unit without a live
    // entry gets a new one.
    for (TreeItem *entry : qAsConst(m_entries)) {
        if (entry && entry->address() == address) {
            return entry;
        }
    }
    auto *entry = new TreeItem(QStringLiteral("Device %1").arg(address), 'G');
    entry->setAddress(static_cast<ushort>(address));
    m_entries.append(entry);
    return entry;
}

TreeItem *LineFixture::select(int address)
{
    TreeItem *chosen = entry(address);
    // Only one entry stays checked, matching a single selection in the device tree.
    for (TreeItem *other : qAsConst(m_entries)) {
        if (other && other != chosen && other->isChecked()) {
            other->setChecked(false);
        }
    }
    chosen->setChecked(true);
    TreeItem::publishSelection(chosen);
    return chosen;
}

void LineFixture::deselect()
{
    for (TreeItem *entry : qAsConst(m_entries)) {
        if (entry && entry->isChecked()) {
            entry->setChecked(false);
        }
    }
    // Every write is a new selection to the pages; an unset one stays unset.
    if (QCoreApplication::instance()->property("device").isValid()) {
        TreeItem::publishSelection(nullptr);
    }
}

void LineFixture::removeEntries()
{
    // The published selection is cleared before deletion, so nothing published points at a deleted
    // item.
    TreeItem::clearPublished();
    for (const QPointer<TreeItem> &entry : qAsConst(m_entries)) {
        delete entry.data();
    }
    m_entries.clear();
}

bool LineFixture::drain()
{
    if (!m_bus) {
        return true;
    }
    QElapsedTimer clock;
    clock.start();
    // lineIdle is the signal the loop sleeps on. It is cleared after each wake so that the next
    // wait is for a new emission.
    QSignalSpy idle(m_bus.data(), &ModBus::lineIdle);
    for (;;) {
        while (!lineIdle(*m_bus)) {
            const int left = DrainTimeoutMs - int(clock.elapsed());
            // The 30 s limit counts across all rounds, so a page that keeps the line busy cannot
            // stretch drain() beyond it.
            if (left <= 0 || (idle.isEmpty() && !idle.wait(left))) {
                qWarning("LineFixture: the line never fell idle");
                return false;
            }
            idle.clear();
        }
        // Idle between two requests of a page is not the end of its run: the next one comes
        // after the page's pause, and is then on the line again or has been sent.
        const int sent = m_bus->lineState().sent;
        idle.clear();
        // drain() is done only when no idle signal came during a whole page pause, the line is
        // still idle, and the sent count has not moved. Any new request starts another round.
        if (!idle.wait(pagePauseMs()) && lineIdle(*m_bus) && m_bus->lineState().sent == sent) {
            return true;
        }
    }
}

bool LineFixture::barrier(int unit, QStringList *before)
{
    if (!m_bus || !m_bus->connected) {
        qWarning("LineFixture: no barrier through a closed port");
        return false;
    }
    const QString commandMarker = markerFrame(unit, CommandMarkerRegister);
    const QString periodicMarker = markerFrame(unit, PeriodicMarkerRegister);
    // Markers already in the received frames are counted first, so only the copies sent by this
    // call end the wait.
    const QStringList earlier = m_line.receivedFrames();
    const int commandSeen = earlier.count(commandMarker);
    const int periodicSeen = earlier.count(periodicMarker);
    m_bus->readDeviceInfoValue(unit, CommandMarkerRegister, 1);
    m_bus->readLogValue(unit, PeriodicMarkerRegister, 1);
    QStringList frames;
    const bool arrived = QTest::qWaitFor(
        [&] {
            frames = m_line.receivedFrames();
            return frames.count(commandMarker) > commandSeen &&
                   frames.count(periodicMarker) > periodicSeen;
        },
        TestTime::scaled(BarrierTimeoutMs));
    if (!arrived) {
        qWarning() << "LineFixture: the barrier's reads to unit" << unit << "never arrived";
        return false;
    }
    // The later of the two ends what the program had asked for before them.
    int end = 0;
    int commands = 0;
    int periodic = 0;
    for (int i = 0; i < frames.size(); ++i) {
        // For example, with no earlier markers and frames [x, cmd, y, per, z], the command marker
        // sits at 1 and the periodic one at 3. end is then 3, and before gets [x, y]; z, which
        // came after the later marker, is left out.
        if (frames.at(i) == commandMarker && ++commands == commandSeen + 1) {
            end = qMax(end, i);
        } else if (frames.at(i) == periodicMarker && ++periodic == periodicSeen + 1) {
            end = qMax(end, i);
        }
    }
    before->clear();
    for (int i = 0; i < end; ++i) {
        if (frames.at(i) != commandMarker && frames.at(i) != periodicMarker) {
            before->append(frames.at(i));
        }
    }
    return true;
}
