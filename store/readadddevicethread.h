#pragma once

#include "curvedescription.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class LogReader;
class QEventLoop;
class QTimer;

// Records the curves of the listed devices: in a thread of its own it reads their curve
// registers ("curve.xml") through the device link, scales and buffers the answers, and on
// its save timers hands them to the table Curve. The selected device is left to the curve
// panel while the main page reads it; while that page is not shown, nobody else reads the
// device, so the worker records it like the others and the curve has no gap.
//
// Used as a worker object: the owner moves it into a QThread, connects started to doRead
// and finished to deleteLater, and stops it by requesting interruption and quitting. Deleted
// in its thread, it saves every row it holds; what the store cannot take is logged with its
// count.
//
// The worker never touches a device tree entry or an application property: which devices
// there are comes from the device source its owner installs, a function returning a copy
// taken under the tree's own lock, and the request pause is handed in before the start.
class ReadAddDeviceThread : public QThread
{
    Q_OBJECT

public:
    // One listed device as the worker sees it.
    struct Device
    {
        int address = 0;
        // 'G' answering, 'R' silent or being reset; anything else is not polled.
        char itemType = 0;
        // The device is the selected one, whose curves the curve panel records.
        bool selected = false;
    };
    using DeviceSource = std::function<QVector<Device>()>;

    // Pending rows kept while the store refuses them; beyond this the oldest go.
    static constexpr int MaxPendingRows = 20000;
    // Values per device and register between two saves.
    static constexpr int MaxBufferedValues = 1000;
    static constexpr int DefaultPassPause = CurveDescription::DefaultShowInterval;
    static constexpr int DeviceChangePause = 500;

    ReadAddDeviceThread();
    ~ReadAddDeviceThread() override;

    // Both are set by the owner before the thread starts. The source is then called from
    // the worker's thread, at each pass, each device and each result, and from the thread
    // that delivers the link's answers, as each arrives.
    void setDeviceSource(DeviceSource source);
    // The pause after each request, the application property "frame"; below 0 counts as 0.
    void setRequestPause(int milliseconds);
    // Whether the curve panel records the selected device (its page reads it); true until
    // told otherwise. Also the slot the owner connects for changes.
    bool selectedRecordedByPage() const { return m_selectedByPage; }

    // Reads "curve.xml" into the items, read frames, single items, pass pause and save
    // timers. Run by doRead.
    void loadCurveConfig();
    // Creates the store access object unless there is one. Run by doRead.
    void openStore();

    int requestPause() const { return m_requestPause; }
    int passPause() const { return m_passPause; }
    // Frame start to length, ascending by start.
    QMap<int, int> readFrames() const { return m_frames; }
    // Addresses of the items read one register each, in file order.
    QList<int> singleItemAddresses() const;
    QList<int> saveTimerIntervals() const;
    // Values buffered for a device's register since the last save.
    int bufferedValues(int server, int address) const;
    int pendingRows() const { return m_pendingRows.size(); }
    QString recordingTag(int server) const { return m_tags.value(server); }

public slots:
    void timeoutSave();
    // An answer that arrives now.
    void readDeviceValue(int server, int address, QVariant registers);
    // An answer that arrived at `arrived`, milliseconds since the epoch, from the device
    // that was then the selected one or not: its samples' time and its recorder, however
    // late this thread gets to it.
    void takeAnswer(int server, int address, const QVariant &registers, qint64 arrived,
                    bool selected);
    void doRead();
    void currentDeviceChanged();
    void setSelectedRecordedByPage(bool recorded);

private:
    struct Item
    {
        int address = 0;
        bool isSigned = false;
        double factor = 1.0;
        // Decimals of the stored value; -1: a float's significant digits.
        int decimals = -1;
        QVariant cname;
        QVariant ename;
        bool hasAddress = false;
    };

    // The link's answers, each with the moment it arrived, queued to this worker.
    struct Arrivals;

    QVector<Device> listed() const;
    // Whether results of this server are to be recorded here: listed, answering, and not
    // the selected device while the curve panel records that one.
    bool isPolled(int server, const QVector<Device> &devices) const;
    static bool isListedAnswering(int server, const QVector<Device> &devices);
    // An answer of the device selected when it arrived, at `arrived`: the curve panel's last
    // sample may lie in the second it handed the device over.
    bool selectedTooSoon(bool selected, qint64 arrived) const;
    // The time of the sample an answer with the registers [first, end) belongs to.
    qint64 sampleTime(int server, int first, qint64 end, qint64 arrived);
    void pollDevice(int server);
    // Waits until the sample of server's registers from `address` on ended, answered or not.
    // False when the thread was told to quit meanwhile.
    bool awaitSample(int server, int address);
    // A local event loop of the given length. False when the thread was told to quit
    // meanwhile, which ends every wait at once from then on.
    bool pause(int milliseconds);
    void keepPending(QList<QVariantMap> &rows);

    DeviceSource m_source;
    int m_requestPause = 0;
    int m_passPause = DefaultPassPause;
    QList<Item> m_items;
    QList<int> m_singles;
    QMap<int, int> m_frames;
    QList<QTimer *> m_saveTimers;
    LogReader *m_store = nullptr;
    QMap<int, QString> m_tags;
    struct Sample
    {
        double value = 0;
        // When the answer came, "yyyyMMddhhmmss": the row's time in the table.
        QString time;
    };
    QMap<int, QMap<int, QList<Sample>>> m_buffers;
    // Per device, since its last sample ended.
    QHash<int, QElapsedTimer> m_sampled;
    // Per device, the sample its answers are going into: when it began, and the registers
    // it holds so far.
    struct PassSample
    {
        qint64 start = 0;
        QSet<int> registers;
    };
    QMap<int, PassSample> m_passSamples;
    QList<QVariantMap> m_pendingRows;
    std::shared_ptr<Arrivals> m_arrivals;
    QMetaObject::Connection m_answers;
    // When the curve panel last handed the selected device over, milliseconds since the epoch.
    qint64 m_handedOverAt = 0;
    bool m_deviceChanged = false;
    bool m_selectedByPage = true;
    bool m_droppingRows = false;
    // The sample awaited, and the wait that ends with it.
    int m_awaitedServer = 0;
    int m_awaitedAddress = -1;
    QEventLoop *m_sampleWait = nullptr;
};
