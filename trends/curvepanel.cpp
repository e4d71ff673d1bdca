#include "curvepanel.h"
#include "ui_curvepanel.h"

#include "charttimeaxis.h"
#include "datetimevaluecurvepanel.h"
#include "desktop.h"
#include "deviceselection.h"
#include "exportcurvethread.h"
#include "msgbox.h"
#include "readdbcurvethread.h"
#include "savecurvethread.h"
#include "storeclock.h"
#include "storedtime.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QThread>
#include <QTimer>

namespace {

// Long enough for the polling worker to take the answers queued to it before it hears that
// the panel records the selected device again.
constexpr qint64 HandOverMs = 1000;

const QString TimeFormat = QStringLiteral("yyyyMMddhhmmss");

} // namespace

CurvePanel::CurvePanel(QWidget *parent)
    : CurveSink(parent)
    , ui(new Ui::CurvePanel)
    , legends(this, ui)
{
    ui->setupUi(this);
    // The white background of the style sheet is painted for a QWidget subclass only
    // when asked for.
    setAttribute(Qt::WA_StyledBackground, true);
    // Filled as well, Qt counts it as covering what lies beneath: a chart's pass then repaints
    // the panel's white under it, not the page stack and the window's framed borders too. The
    // style sheet turns the fill off as it polishes a widget whose background it paints.
    ensurePolished();
    setAutoFillBackground(true);
    ui->widgetGroup1->hide();
    ui->widgetGroup2->hide();
    ui->widgetGroup3->hide();
    liveFeed = false;
    currentServer = 0;
    sampleInterval = 5000;
    recordingTag = StoreClock::now().toString(TimeFormat);
    readCurveConfig();
    legends.colourCharts(charts());
    connect(ui->btnExport, &QPushButton::clicked, this, &CurvePanel::btnExport);

    // The curves go the moment their unit is no longer the one shown (another selection, none,
    // or the unit turning silent); a unit that is shown gets its stored day at once.
    auto *selection = new DeviceSelection(this);
    connect(selection, &DeviceSelection::changed, this, &CurvePanel::selectionChanged);
}

void CurvePanel::selectionChanged()
{
    const int server = DeviceSelection::shownAddress();
    if (server == currentServer) {
        return;
    }
    if (currentServer != 0) {
        // A unit that turned silent gets its day back when it answers again; another
        // selection is reloaded by the page that hears of it.
        m_silentServer =
            server == 0 && DeviceSelection::currentAddress() == currentServer ? currentServer : 0;
        liveFeed = false;
        m_reloaded = false;
        currentServer = 0;
        // The stored day is on screen from the reload's end, not only after a live sample:
        // it must go with its unit, not stay as the last picture.
        for (DateTimeValueCurvePanel *chart : charts()) {
            chart->blank();
        }
        return;
    }
    if (server != 0 && server == m_silentServer) {
        m_silentServer = 0;
        readDeviceCurveFromDb();
    }
}

CurvePanel::~CurvePanel()
{
    // No interruption for the save thread: its worker writes what it holds as it goes.
    if (saveThread && saveThread->isRunning()) {
        saveThread->quit();
        saveThread->wait();
    }
    for (QThread *thread : {reloadThread, exportThread}) {
        if (thread && thread->isRunning()) {
            thread->requestInterruption();
            thread->quit();
            thread->wait();
        }
    }
    delete ui;
}

void CurvePanel::readCurveConfig()
{
    const CurveLegends::Reading reading = legends.read();
    trackedAddresses.append(reading.trackedAddresses);
    if (reading.showInterval > 0) {
        for (DateTimeValueCurvePanel *chart : charts()) {
            chart->refreshTimer->setInterval(reading.showInterval);
            chart->refreshTimer->start();
        }
        sampleInterval = reading.showInterval;
    }
}

QList<DateTimeValueCurvePanel *> CurvePanel::charts() const
{
    return {ui->widgetLoadChart, ui->widgetPVChart, ui->widgetBatteryChart};
}

DateTimeValueCurvePanel *CurvePanel::chartOf(int address) const
{
    for (DateTimeValueCurvePanel *chart : charts()) {
        if (chart->colors.contains(address)) {
            return chart;
        }
    }
    return nullptr;
}

bool CurvePanel::isTracked(int address) const
{
    return trackedAddresses.contains(address);
}

bool CurvePanel::sampleDue(int address) const
{
    if (!liveFeed || !m_pageShown || !isTracked(address)) {
        return false;
    }
    const auto last = lastSampleTimes.constFind(address);
    // Asked a read ahead: the value arrives one exchange later, when the sample is due.
    return last == lastSampleTimes.cend() ||
           StoreClock::monotonicMs() - last.value() >= sampleInterval / 1000 * 1000 - 1000;
}

void CurvePanel::appendValue(int server, int address, const QVariant &value)
{
    // Hidden, the page reads nothing itself; what still arrives are the answers to the
    // polling worker's reads, which that worker records.
    if (!liveFeed || !m_pageShown) {
        return;
    }
    bool isNumber = false;
    const double number = value.toDouble(&isNumber);
    if (!isNumber) {
        return;
    }
    // Spaced on a clock the user cannot set back: set back an hour, the wall clock would
    // refuse every sample for that hour. The sample keeps the wall-clock time.
    const qint64 tick = StoreClock::monotonicMs();
    const auto last = lastSampleTimes.constFind(address);
    // Whole seconds of the interval, as samples were always spaced: a page timer that fires
    // a little early still gives its sample.
    if (last != lastSampleTimes.cend() && tick - last.value() < sampleInterval / 1000 * 1000) {
        return;
    }
    lastSampleTimes.insert(address, tick);
    if (!saveThread) {
        startSaveThread();
    }
    if (DeviceSelection::currentAddress() != server || !isTracked(address)) {
        return;
    }
    const qint64 now = sampleTime(server, address, tick);
    emit dataAppended(server, address, value, now);
    if (DateTimeValueCurvePanel *chart = chartOf(address)) {
        chart->appendValue(address, now, number);
    }
}

qint64 CurvePanel::sampleTime(int server, int address, qint64 tick)
{
    // The page hands over the values of one reading one by one, and decoding them all may
    // run past the turn of a second: stamped each with its own clock reading, one sample
    // was stored under two seconds. A register heard again, another unit, or half an
    // interval starts the next sample.
    if (server != m_sampleServer || m_sampleRegisters.contains(address) ||
        tick - m_sampleTick >= qMax(1, sampleInterval / 2)) {
        m_sampleServer = server;
        m_sampleTick = tick;
        m_sampleStart = StoreClock::nowMSecs();
        m_sampleRegisters.clear();
    }
    m_sampleRegisters.insert(address);
    return m_sampleStart;
}

void CurvePanel::startSaveThread()
{
    auto *worker = new SaveCurveThread;
    worker->setRecordingTag(recordingTag);
    saveThread = new QThread(this);
    worker->moveToThread(saveThread);
    connect(saveThread, &QThread::finished, worker, &QObject::deleteLater);
    connect(saveThread, &QThread::started, worker, &SaveCurveThread::doSave);
    connect(this, &CurvePanel::dataAppended, worker, &SaveCurveThread::appendSample,
            Qt::QueuedConnection);
    saveThread->start(QThread::InheritPriority);
}

void CurvePanel::readDeviceCurveFromDb()
{
    if (!DeviceSelection::isSet()) {
        return;
    }
    const int server = DeviceSelection::currentAddress();
    if (server < 1) {
        return;
    }
    // The charts already hold this device's stored day; a second copy in front of the
    // first would draw every curve twice.
    if (server == currentServer && m_reloaded) {
        return;
    }
    liveFeed = false;
    if (server != currentServer) {
        currentServer = server;
        for (DateTimeValueCurvePanel *chart : charts()) {
            chart->clear();
        }
    }
    m_reloaded = true;

    if (!reloadThread) {
        reloadThread = new QThread(this);
        connect(reloadThread, &QThread::finished, this, &CurvePanel::reloadThreadFinished);
    }
    if (reloadThread->isRunning()) {
        reloadThread->requestInterruption();
        reloadThread->quit();
        reloadThread->wait(2000);
    }
    // A worker moved into a thread that is still running would never start, and the live
    // feed would stay closed; the new reload starts once the old one has ended.
    if (reloadThread->isRunning()) {
        m_reloadPending = true;
        return;
    }
    startReload();
}

void CurvePanel::showEvent(QShowEvent *event)
{
    CurveSink::showEvent(event);
    if (m_pageShown) {
        return;
    }
    m_pageShown = true;
    emit recordingSelected(true);
    if (m_hiddenFor.isValid()) {
        // The polling worker still records the answers already queued to it, then hears of
        // the hand-over and records no more of the device: the panel's first sample waits
        // that moment, so no answer is stored by both. A whole interval from here came on
        // top of the worker's own pass and left a hole of more than two intervals.
        const qint64 tick = StoreClock::monotonicMs() - sampleInterval / 1000 * 1000 + HandOverMs;
        for (const int address : qAsConst(trackedAddresses)) {
            lastSampleTimes.insert(address, qMax(tick, lastSampleTimes.value(address, tick)));
        }
    }
    // While hidden the polling worker went on recording the device; the stored day holds
    // those samples, the charts do not.
    if (m_reloaded && currentServer > 0 && m_hiddenFor.isValid() &&
        m_hiddenFor.elapsed() >= sampleInterval) {
        m_reloaded = false;
        for (DateTimeValueCurvePanel *chart : charts()) {
            chart->clear();
        }
        readDeviceCurveFromDb();
    }
}

void CurvePanel::hideEvent(QHideEvent *event)
{
    CurveSink::hideEvent(event);
    if (!m_pageShown) {
        return;
    }
    m_pageShown = false;
    m_hiddenFor.start();
    emit recordingSelected(false);
}

void CurvePanel::startReload()
{
    auto *worker = new ReadDbCurveThread;
    worker->setProperty("server", currentServer);
    connect(worker, &ReadDbCurveThread::readCurveData, this, &CurvePanel::readDbBatch);
    worker->moveToThread(reloadThread);
    connect(reloadThread, &QThread::finished, worker, &QObject::deleteLater);
    connect(reloadThread, &QThread::started, worker, &ReadDbCurveThread::doRead);
    reloadThread->start(QThread::InheritPriority);
}

void CurvePanel::reloadThreadFinished()
{
    if (!m_reloadPending) {
        return;
    }
    m_reloadPending = false;
    // Finished has been emitted: what is left of the thread is its last clean-up.
    reloadThread->wait();
    startReload();
}

void CurvePanel::readDb(QVariantMap row)
{
    StoredCurveBatch batch;
    const auto device = row.constFind(QStringLiteral("device"));
    batch.device = device != row.cend() ? device.value().toInt() : currentServer;
    batch.last = row.isEmpty();
    if (!batch.last) {
        batch.tag = row.value(QStringLiteral("tm")).toString();
        StoredTimeReader times;
        const qint64 msecs = times.toMSecs(row.value(QStringLiteral("rcdtm")).toString());
        if (msecs >= 0) {
            batch.samples.append({msecs, row.value(QStringLiteral("address")).toInt(),
                                  row.value(QStringLiteral("value")).toDouble()});
        }
    }
    readDbBatch(batch);
}

void CurvePanel::readDbBatch(const StoredCurveBatch &batch)
{
    // Samples of a reload that was replaced by a selection of another device.
    if (batch.device != currentServer) {
        return;
    }
    liveFeed = true;
    if (batch.failed) {
        // Part of the day drawn would pass for the whole of it: the charts drop what the
        // reload brought, the notice line says why the store could not be read, and the
        // next selection of the unit reads its day anew.
        for (DateTimeValueCurvePanel *chart : charts()) {
            chart->blank();
        }
        m_reloaded = false;
        return;
    }
    // The charts' window, once for the whole batch; a row stamped ahead of now (a clock that
    // was set wrong) stays stored but is not drawn.
    const qint64 now = StoreClock::nowMSecs();
    const qint64 cutoff = ChartTimeAxis::dayBack(now);
    const qint64 ahead = now + ChartTimeAxis::AheadMs;
    for (const StoredSample &sample : batch.samples) {
        if (sample.msecs < cutoff || sample.msecs > ahead) {
            continue;
        }
        recordingTag = batch.tag;
        if (DateTimeValueCurvePanel *chart = chartOf(sample.address)) {
            chart->prependValue(sample.address, sample.msecs, sample.value);
        }
    }
    if (batch.last) {
        for (DateTimeValueCurvePanel *chart : charts()) {
            chart->reloadFinished();
        }
    }
}

QString CurvePanel::exportFileName(const QString &chosen)
{
    if (chosen.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive) ||
        chosen.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
        return chosen;
    }
    return chosen + QStringLiteral(".xlsx");
}

void CurvePanel::btnExport()
{
    if (!DeviceSelection::current()) {
        MsgBox::error(ui->btnExport->text(), tr("Please select one device from left."));
        return;
    }
    const QString chosen = QFileDialog::getSaveFileName(
        window(), ui->btnExport->text(), Desktop::documentsFolder(),
        QStringLiteral("Excel (*.xls *.xlsx)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty()) {
        return;
    }
    const QString fileName = exportFileName(chosen);
    // The device may have changed while the dialog was open.
    const QObject *device = DeviceSelection::current();
    if (!device) {
        MsgBox::error(ui->btnExport->text(), tr("Please select one device from left."));
        return;
    }

    if (!exportThread) {
        exportThread = new QThread(this);
    }
    if (exportThread->isRunning()) {
        exportThread->quit();
        exportThread->wait(1000);
    }
    ui->btnExport->setText(tr("Exporting..."));
    ui->btnExport->setEnabled(false);

    auto *worker = new ExportCurveThread;
    worker->setFileName(fileName);
    worker->setDevice(DeviceSelection::address(device));
    worker->setLanguage(qApp->property("language").toString());
    worker->moveToThread(exportThread);
    connect(exportThread, &QThread::finished, worker, &QObject::deleteLater);
    connect(exportThread, &QThread::started, worker, &ExportCurveThread::doExport);
    connect(worker, &ExportCurveThread::exportCompleted, this, &CurvePanel::exportCompleted);
    exportThread->start(QThread::InheritPriority);
}

void CurvePanel::exportCompleted(bool failed, const QString &failure)
{
    QString text = failed ? tr("Export fail.") : tr("Export complete.");
    if (failed && !failure.isEmpty()) {
        text += QLatin1Char('\n') + failure;
    }
    MsgBox::info(ui->btnExport->text(), text);
    ui->btnExport->setText(tr("Export data"));
    ui->btnExport->setEnabled(true);
}

void CurvePanel::translate()
{
    ui->retranslateUi(this);
    legends.translate();
}
