#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

class LogReader;
class QTimer;

// Records the selected device's live curve samples that the curve panel accepts: buffers
// them as they come and writes them to the table Curve on its save timer ("dbInterval" of
// "app.xml", else 5 s). One worker serves the panel for the whole run, in a thread of the
// panel's; when that thread quits, the worker is deleted there and writes what it holds.
class SaveCurveThread : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultSaveInterval = 5000;
    // Rows kept while the store refuses them; beyond this the oldest go.
    static constexpr int MaxPendingRows = 20000;

    // Reads its configuration in the creating thread.
    explicit SaveCurveThread(QObject *parent = nullptr);
    ~SaveCurveThread() override;

    // The tag of rows for a device that has none stored yet; set before the thread starts.
    void setRecordingTag(const QString &tag) { m_fallbackTag = tag; }
    QString recordingTag() const { return m_fallbackTag; }

    // "dbInterval" when app.xml gives one from 1 to 999998, else 0.
    int saveInterval() const { return m_saveInterval; }
    // The curve items' addresses, in file order.
    QList<int> itemAddresses() const;
    int bufferedSamples(int server, int address) const;
    int pendingRows() const { return m_pendingRows.size(); }

public slots:
    // A sample taken now.
    void appendValue(int server, int address, QVariant value);
    // A sample taken at `taken`, milliseconds since the epoch: its row's time, however late
    // this worker gets to it.
    void appendSample(int server, int address, QVariant value, qint64 taken);
    void doSave();
    void timeoutWork();

private:
    struct Item
    {
        int address = 0;
        QVariant cname;
        QVariant ename;
        // Decimals of the stored value; -1: a float's significant digits.
        int decimals = -1;
    };
    struct Sample
    {
        double value = 0;
        // When the sample came, "yyyyMMddhhmmss": the row's time in the table.
        QString time;
    };

    void loadConfig();
    void keepPending(QList<QVariantMap> &rows);

    QString m_fallbackTag;
    QList<Item> m_items;
    LogReader *m_store = nullptr;
    QMap<int, QMap<int, QList<Sample>>> m_buffers;
    QList<QVariantMap> m_pendingRows;
    QTimer *m_timer = nullptr;
    int m_saveInterval = 0;
    bool m_droppingRows = false;
    bool m_interrupted = false;
};
