#include "readadddevicethread.h"

#include "clog.h"
#include "curvedescription.h"
#include "logreader.h"
#include "modbus.h"
#include "storeclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <utility>

namespace {

// The exit code of a wait that ran its full length; QThread::quit ends a wait with 0,
// and every later wait with -1.
constexpr int WaitElapsed = 1;

// A Modbus read of holding registers carries at most this many.
constexpr int MaxFrameLength = 125;

// The link ends every request it takes; this only bounds a wait for one it never took (the
// program closing under it).
constexpr int LongestSampleMs = 60000;
// Rows are kept by the second: a unit's samples are at least this far apart.
constexpr qint64 SampleGapMs = 1000;

const QString Address = QStringLiteral("address");

// The curve panel's last sample of the selected device came before it handed the device
// over; a whole second after we heard of it, no answer can share that sample's second.
constexpr qint64 HandOverMs = 1000;
// Answers that arrived after the hand-over but this long before we heard of it cannot
// be: the clock was set back meanwhile, and its answers are recorded.
constexpr qint64 LongestLagMs = 60000;

// Whether the source lists the server as the selected device.
bool selectedIn(const ReadAddDeviceThread::DeviceSource &source, int server)
{
    if (!source) {
        return false;
    }
    const QVector<ReadAddDeviceThread::Device> devices = source();
    for (const ReadAddDeviceThread::Device &device : devices) {
        if (device.address == server) {
            return device.selected;
        }
    }
    return false;
}

} // namespace

struct ReadAddDeviceThread::Arrivals
{
    QMutex mutex;
    ReadAddDeviceThread *worker = nullptr;
    // The owner's device source, asked as each answer arrives.
    DeviceSource source;
};

ReadAddDeviceThread::ReadAddDeviceThread()
    : m_arrivals(std::make_shared<Arrivals>())
{
    m_arrivals->worker = this;
    // An answer is stamped where it arrives. Stamped when this thread got to it, answers
    // that waited behind a slow save came out with one time, and one that came before the
    // curve panel took the device back could share a second with the panel's first sample.
    ModBus *bus = ModBus::instance();
    const std::shared_ptr<Arrivals> arrivals = m_arrivals;
    m_answers = connect(
        bus, &ModBus::readRegisterValueResult, bus,
        [arrivals](int server, int address, const QVariant &registers) {
            const qint64 arrived = StoreClock::nowMSecs();
            QMutexLocker lock(&arrivals->mutex);
            ReadAddDeviceThread *worker = arrivals->worker;
            if (!worker) {
                return;
            }
            // Whose answer it is (the curve panel's or ours) is decided by the selection as
            // it stands now: asked when this thread got to the answer, an answer of the unit
            // just left was stored by the panel and again here.
            const bool selected = selectedIn(arrivals->source, server);
            QMetaObject::invokeMethod(
                worker,
                [worker, server, address, registers, arrived, selected]() {
                    worker->takeAnswer(server, address, registers, arrived, selected);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

ReadAddDeviceThread::~ReadAddDeviceThread()
{
    disconnect(m_answers);
    {
        QMutexLocker lock(&m_arrivals->mutex);
        m_arrivals->worker = nullptr;
    }
    for (QTimer *timer : qAsConst(m_saveTimers)) {
        timer->stop();
    }
    // Answers that arrived before the quit are still queued for us; with what the buffers
    // hold they go to the store, and what it cannot take is told with its count.
    if (thread() == QThread::currentThread()) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    timeoutSave();
    if (!m_pendingRows.isEmpty()) {
        CLOG(CLog::RERROR, "%d curve rows of polled devices could not be stored",
             int(m_pendingRows.size()));
    }
}

void ReadAddDeviceThread::setDeviceSource(DeviceSource source)
{
    m_source = source;
    QMutexLocker lock(&m_arrivals->mutex);
    m_arrivals->source = std::move(source);
}

void ReadAddDeviceThread::setRequestPause(int milliseconds)
{
    m_requestPause = qMax(0, milliseconds);
}

void ReadAddDeviceThread::loadCurveConfig()
{
    m_items.clear();
    m_singles.clear();
    m_frames.clear();

    const CurveDescription description = CurveDescription::read();
    if (description.status != CurveDescription::Status::Ok) {
        return;
    }
    for (const CurveDescription::Group &group : description.groups) {
        const QString interval = group.text(QStringLiteral("showInterval"));
        // A timer of 0 ms would save, and an empty pass loop spin, without a pause.
        const int milliseconds = group.showInterval();
        if (milliseconds > 0) {
            bool given = false;
            if (interval.toInt(&given, 10) < 1 || !given) {
                CLOG_TEXT(CLog::RWARNING,
                          QStringLiteral("curve.xml: showInterval \"%1\" is no interval; %2 ms "
                                         "used")
                              .arg(interval)
                              .arg(milliseconds));
            }
            m_passPause = milliseconds;
            auto *timer = new QTimer(this);
            timer->setInterval(milliseconds);
            connect(timer, &QTimer::timeout, this, &ReadAddDeviceThread::timeoutSave);
            timer->start();
            m_saveTimers.append(timer);
        }
        if (!group.hasItems) {
            return;
        }
        for (const QVariantMap &map : group.items) {
            if (map.isEmpty()) {
                continue;
            }
            Item item;
            item.hasAddress = CurveDescription::hasAddress(map);
            item.address = CurveDescription::hexAddress(map.value(Address).toString());
            item.isSigned = map.value(QStringLiteral("signed")).toString() == QLatin1String("S");
            bool rateOk = false;
            const float rate = map.value(QStringLiteral("rate")).toString().toFloat(&rateOk);
            item.factor = rateOk && rate > 0 ? double(rate) : 1.0;
            item.decimals = rateOk && rate > 0 ? CurveDescription::rateDecimals(map) : 0;
            item.cname = map.value(QStringLiteral("cname"));
            item.ename = map.value(QStringLiteral("ename"));
            m_items.append(item);

            if (!item.hasAddress || !map.contains(QStringLiteral("maxLen"))) {
                continue;
            }
            bool lengthOk = false;
            const uint length = map.value(QStringLiteral("maxLen")).toString().toUInt(&lengthOk);
            bool startOk = false;
            const int start = CurveDescription::hexAddress(map.value(Address).toString(), &startOk);
            // A frame the link cannot read would only produce failed exchanges.
            if (!lengthOk || !startOk || length < 1 || length > MaxFrameLength ||
                start + int(length) > 0x10000) {
                CLOG_TEXT(CLog::RWARNING,
                          QStringLiteral("curve.xml: read frame at \"%1\" of \"%2\" registers "
                                         "ignored")
                              .arg(map.value(Address).toString(),
                                   map.value(QStringLiteral("maxLen")).toString()));
                continue;
            }
            m_frames.insert(start, int(length));
        }
    }
    if (!description.complete) {
        return;
    }
    for (const Item &item : qAsConst(m_items)) {
        if (!item.hasAddress) {
            continue;
        }
        bool inFrame = false;
        for (auto frame = m_frames.cbegin(); frame != m_frames.cend() && !inFrame; ++frame) {
            inFrame = frame.key() <= item.address && item.address < frame.key() + frame.value();
        }
        if (!inFrame) {
            m_singles.append(item.address);
        }
    }
}

void ReadAddDeviceThread::openStore()
{
    if (!m_store) {
        m_store = new LogReader(this, QStringLiteral("ReadAddDeviceThread"));
    }
}

QList<int> ReadAddDeviceThread::singleItemAddresses() const
{
    return m_singles;
}

QList<int> ReadAddDeviceThread::saveTimerIntervals() const
{
    QList<int> intervals;
    for (const QTimer *timer : m_saveTimers) {
        intervals.append(timer->interval());
    }
    return intervals;
}

int ReadAddDeviceThread::bufferedValues(int server, int address) const
{
    return m_buffers.value(server).value(address).size();
}

QVector<ReadAddDeviceThread::Device> ReadAddDeviceThread::listed() const
{
    return m_source ? m_source() : QVector<Device>();
}

bool ReadAddDeviceThread::isPolled(int server, const QVector<Device> &devices) const
{
    if (!isListedAnswering(server, devices)) {
        return false;
    }
    for (const Device &device : devices) {
        if (device.address == server) {
            return !(device.selected && m_selectedByPage);
        }
    }
    return false;
}

bool ReadAddDeviceThread::isListedAnswering(int server, const QVector<Device> &devices)
{
    if (server < 1) {
        return false;
    }
    for (const Device &device : devices) {
        if (device.address == server) {
            return device.itemType == 'G';
        }
    }
    return false;
}

qint64 ReadAddDeviceThread::sampleTime(int server, int first, qint64 end, qint64 arrived)
{
    // The frames and single registers of one pass over a device are one sample: stamped
    // each as it arrived, a pass that the main page's reads of a new selection held up
    // stored one sample under two seconds. A register heard again, or an answer later
    // than half a pass, starts the next sample.
    PassSample &sample = m_passSamples[server];
    bool again = false;
    for (const Item &item : qAsConst(m_items)) {
        if (item.hasAddress && item.address >= first && item.address < end &&
            sample.registers.contains(item.address)) {
            again = true;
            break;
        }
    }
    const qint64 since = arrived - sample.start;
    if (sample.registers.isEmpty() || again || since < 0 || since >= qMax(1, m_passPause / 2)) {
        sample.start = arrived;
        sample.registers.clear();
    }
    for (const Item &item : qAsConst(m_items)) {
        if (item.hasAddress && item.address >= first && item.address < end) {
            sample.registers.insert(item.address);
        }
    }
    return sample.start;
}

void ReadAddDeviceThread::doRead()
{
    loadCurveConfig();
    openStore();
    // The rounds save instead: one batch, one transaction, for every unit a round read. The
    // timers' saves fell anywhere in a round, so a long line cost two commits a round.
    for (QTimer *timer : qAsConst(m_saveTimers)) {
        timer->stop();
    }

    QThread *thread = QThread::currentThread();
    QElapsedTimer passClock;
    for (;;) {
        passClock.start();
        if (thread->isInterruptionRequested()) {
            // Queued results and saves are still served until the owner quits the thread.
            QEventLoop loop;
            loop.exec();
            return;
        }
        const QVector<Device> pass = listed();
        for (const Device &entry : pass) {
            if (thread->isInterruptionRequested()) {
                return;
            }
            if (m_deviceChanged) {
                // Leaves the line to the main page's first reads of the new device; a quit
                // ends the pause like every other. Changes that come meanwhile are covered
                // by this one pause.
                if (!pause(DeviceChangePause)) {
                    return;
                }
                m_deviceChanged = false;
            }
            // The tree may have changed while the previous device was polled.
            if (!isPolled(entry.address, listed())) {
                continue;
            }
            if (!ModBus::instance()->connected) {
                continue;
            }
            pollDevice(entry.address);
        }
        // Answers that come after the round's last wait go with the next round.
        timeoutSave();
        // A pass the line could not carry in the set interval took longer: the next follows at
        // once, and its rows keep the times their answers came.
        if (!pause(int(qMax<qint64>(0, m_passPause - passClock.elapsed())))) {
            return;
        }
    }
}

void ReadAddDeviceThread::pollDevice(int server)
{
    // One read at a time, each asked once the last one ended: the samples take their share of
    // the line, however slow, late or absent the units are, and none waits for the line while
    // another of the same unit does.
    ModBus *bus = ModBus::instance();
    // A sample the line held back ends late; the next one of the unit, asked a set interval
    // after the last, would share its second in the table.
    const qint64 since = m_sampled.contains(server) ? m_sampled[server].elapsed() : SampleGapMs;
    if (since < SampleGapMs && !pause(int(SampleGapMs - since))) {
        return;
    }
    const auto sampled = [this, server] { m_sampled[server].start(); };
    for (auto frame = m_frames.cbegin(); frame != m_frames.cend(); ++frame) {
        bus->recordCurveSample(server, frame.key(), frame.value());
        if (!awaitSample(server, frame.key())) {
            return;
        }
        sampled();
        if (!pause(m_requestPause)) {
            return;
        }
    }
    for (const int address : qAsConst(m_singles)) {
        bus->recordCurveSample(server, address, 1);
        if (!awaitSample(server, address)) {
            return;
        }
        sampled();
        if (!pause(m_requestPause)) {
            return;
        }
    }
}

bool ReadAddDeviceThread::awaitSample(int server, int address)
{
    if (!ModBus::instance()->connected) {
        return true;
    }
    QEventLoop loop;
    m_awaitedServer = server;
    m_awaitedAddress = address;
    m_sampleWait = &loop;
    QTimer::singleShot(LongestSampleMs, &loop, [&loop]() { loop.exit(WaitElapsed); });
    const int exit = loop.exec();
    m_sampleWait = nullptr;
    return exit == WaitElapsed;
}

bool ReadAddDeviceThread::pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(qMax(0, milliseconds), &loop, [&loop]() { loop.exit(WaitElapsed); });
    return loop.exec() == WaitElapsed;
}

void ReadAddDeviceThread::currentDeviceChanged()
{
    m_deviceChanged = true;
}

void ReadAddDeviceThread::setSelectedRecordedByPage(bool recorded)
{
    if (m_selectedByPage && !recorded) {
        m_handedOverAt = StoreClock::nowMSecs();
    }
    m_selectedByPage = recorded;
}

bool ReadAddDeviceThread::selectedTooSoon(bool selected, qint64 arrived) const
{
    return selected && arrived >= m_handedOverAt - LongestLagMs &&
           arrived < m_handedOverAt + HandOverMs;
}

void ReadAddDeviceThread::readDeviceValue(int server, int address, QVariant registers)
{
    takeAnswer(server, address, registers, StoreClock::nowMSecs(), selectedIn(m_source, server));
}

void ReadAddDeviceThread::takeAnswer(int server, int address, const QVariant &registers,
                                     qint64 arrived, bool selected)
{
    const QVariantList values = registers.toList();
    // A failed read names no register: while one sample is out, it is that one's end.
    if (m_sampleWait && server == m_awaitedServer &&
        (address == m_awaitedAddress || values.isEmpty())) {
        m_sampleWait->exit(WaitElapsed);
        m_sampleWait = nullptr;
    }
    if (values.isEmpty()) {
        return;
    }
    // While the curve panel records the selected device, its values reach the store through
    // the panel; recording them here too would store every sample twice.
    if (!isListedAnswering(server, listed()) || (selected && m_selectedByPage) ||
        selectedTooSoon(selected, arrived)) {
        return;
    }
    const qint64 end = qint64(address) + values.size();
    const QString time = StoreClock::stamp(sampleTime(server, address, end, arrived));
    for (const Item &item : qAsConst(m_items)) {
        // An item without a usable address names no register, not register 0.
        if (!item.hasAddress || item.address < address || item.address >= end) {
            continue;
        }
        QList<Sample> &buffer = m_buffers[server][item.address];
        if (buffer.size() >= MaxBufferedValues) {
            continue;
        }

        int raw = values.at(item.address - address).toInt();
        if (item.isSigned && raw > 32767) {
            raw -= 65536;
        }
        buffer.append(
            {CurveDescription::decimalValue(double(raw) * item.factor, item.decimals), time});
    }
}

void ReadAddDeviceThread::timeoutSave()
{
    if (!m_store || m_items.isEmpty()) {
        return;
    }
    // Rows are taken out of the buffers whole: a quit that came in the middle of them left
    // the rest unsaved and untold.
    QList<QVariantMap> rows;
    for (auto server = m_buffers.begin(); server != m_buffers.end();) {
        // Asked at every save, as the save worker does: the selected device passes between
        // the curve panel and this worker, and both go on with its newest recording, the
        // one a reload shows.
        QString &tag = m_tags[server.key()];
        const QString newest = m_store->lastCurveTm(server.key());
        if (!newest.isEmpty()) {
            tag = newest;
        }
        if (tag.isEmpty()) {
            tag = StoreClock::nowStamp();
        }
        QMap<int, QList<Sample>> &registers = server.value();
        for (auto reg = registers.cbegin(); reg != registers.cend(); ++reg) {
            const Item *item = nullptr;
            for (const Item &candidate : qAsConst(m_items)) {
                if (candidate.address == reg.key()) {
                    item = &candidate;
                    break;
                }
            }
            if (!item) {
                continue;
            }
            for (const Sample &sample : reg.value()) {
                rows.append({{QStringLiteral("tm"), tag},
                             {Address, reg.key()},
                             {QStringLiteral("device"), server.key()},
                             {QStringLiteral("cname"), item->cname},
                             {QStringLiteral("ename"), item->ename},
                             {QStringLiteral("value"), sample.value},
                             {QStringLiteral("rcdtm"), sample.time}});
            }
        }
        server = m_buffers.erase(server);
    }
    keepPending(rows);
    if (!m_pendingRows.isEmpty()) {
        // Refused rows stay in the list and go again with the next save.
        m_store->saveCurveRows(m_pendingRows);
    }
}

void ReadAddDeviceThread::keepPending(QList<QVariantMap> &rows)
{
    m_pendingRows.append(rows);
    const int excess = m_pendingRows.size() - MaxPendingRows;
    if (excess <= 0) {
        m_droppingRows = false;
        return;
    }
    m_pendingRows.erase(m_pendingRows.begin(), m_pendingRows.begin() + excess);
    if (!m_droppingRows) {
        CLOG(CLog::RWARNING,
             "curve rows of polled devices are not stored; the oldest of %d are dropped",
             MaxPendingRows);
        m_droppingRows = true;
    }
}
