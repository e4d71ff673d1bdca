#pragma once

#include "curvelegends.h"
#include "curvesink.h"
#include "storedcurvebatch.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

class DateTimeValueCurvePanel;
class QThread;

namespace Ui {
class CurvePanel;
}

// The lower band of the device main page: the selected device's load, PV and battery
// values as three 24-hour charts, under title rows that CurveLegends lays out by
// "curve.xml". Live values come from the main
// page, thinned to one per register and sampling interval, and go to the curve-save
// worker; a device selection reloads the device's stored day through the reload worker;
// the export button writes it to a workbook through the export worker. The panel owns the
// three workers' threads.
class CurvePanel : public CurveSink
{
    Q_OBJECT

public:
    explicit CurvePanel(QWidget *parent = nullptr);
    ~CurvePanel() override;

    bool isTracked(int address) const override;
    void appendValue(int server, int address, const QVariant &value) override;
    bool sampleDue(int address) const override;
    Q_INVOKABLE void translate() override;

    // Reads the groups of "curve.xml"; run once, by the constructor.
    void readCurveConfig();

    // The name an export writes to: ".xlsx" is appended unless the chosen name ends in
    // ".xls" or ".xlsx" (any case).
    static QString exportFileName(const QString &chosen);

    // The chart that shows an address: the first whose colours have it; null for none.
    DateTimeValueCurvePanel *chartOf(int address) const;
    QList<DateTimeValueCurvePanel *> charts() const;
    int sampleSpacing() const { return sampleInterval; }
    bool isLiveFeedOpen() const { return liveFeed; }
    QString currentRecordingTag() const { return recordingTag; }
    int chartServer() const { return currentServer; }

    // Register addresses of every item with an address, in file order, duplicates kept.
    QList<int> trackedAddresses;

    // Whether the panel records the selected device: while its page is shown, the page reads
    // the device and the panel takes the samples; while it is not, the polling worker
    // records the device instead.
    bool recordsSelected() const { return m_pageShown; }

signals:
    // A sample taken, with the moment it was taken (milliseconds since the epoch): the save
    // worker may get to it seconds later, and two samples would then share one time.
    void dataAppended(int server, int address, QVariant value, qint64 taken);
    // recordsSelected() changed.
    void recordingSelected(bool recording);

public slots:
    void btnExport();
    void readDb(QVariantMap row);
    // A batch of a reload's samples, as the reload worker sends them.
    void readDbBatch(const StoredCurveBatch &batch);
    void readDeviceCurveFromDb() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void selectionChanged();
    void startReload();
    void reloadThreadFinished();
    void exportCompleted(bool failed, const QString &failure);
    void startSaveThread();
    // The time of the sample that the value of `address` taken at `tick` (monotonic) joins.
    qint64 sampleTime(int server, int address, qint64 tick);

    Ui::CurvePanel *ui;
    CurveLegends legends;
    int sampleInterval = 5000;
    QString recordingTag;
    int currentServer = 0;
    bool liveFeed = false;
    QThread *saveThread = nullptr;
    QThread *reloadThread = nullptr;
    QThread *exportThread = nullptr;
    // When each register last gave a sample, on the monotonic clock.
    QMap<int, qint64> lastSampleTimes;
    // The sample being taken: its unit, when it began (wall clock and monotonic) and the
    // registers it holds so far.
    int m_sampleServer = 0;
    qint64 m_sampleStart = 0;
    qint64 m_sampleTick = 0;
    QSet<int> m_sampleRegisters;
    // A reload has been started for currentServer since it became the charts' device.
    bool m_reloaded = false;
    // A reload waits for the previous one, which did not end in time, to finish.
    bool m_reloadPending = false;
    // The unit whose curves were cleared when it turned silent, still selected.
    int m_silentServer = 0;
    // Until the page is first hidden the panel counts as shown: the program shows the main
    // page first.
    bool m_pageShown = true;
    QElapsedTimer m_hiddenFor;
};
