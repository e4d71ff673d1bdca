#include "searchdevicepanel.h"

#include "commsettings.h"
#include "logreader.h"
#include "modbus.h"
#include "msgbox.h"
#include "noticeboard.h"
#include "selectionpublisher.h"
#include "ui_searchdevicepanel.h"
#include "xmlconfig.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QSerialPortInfo>
#include <QTimer>

#include <future>
#include <memory>
#include <system_error>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

const char kCommSettings[] = "communication";
const QString kLostPortNotice = QStringLiteral("serial port lost");
// Where no folder can be watched, the list is scanned on this period instead.
constexpr int kPortListIntervalMs = 5000;
// A plugged adapter changes its folders several times in a row (the node, then the
// links udev adds); one scan after they settle does for all of them.
constexpr int kPortSettleMs = 300;

// The serial settings as last read: the port list is refreshed far more often than the file
// changes, and the file is read again only when it did.
const QVariantMap *commSettings()
{
    static std::shared_ptr<const QVariantMap> held;
    held = CommSettings::current();
    // A file that is there and cannot be read is told in the foot from the start, as any
    // description file is; a missing one is said when the switch needs it.
    const QString path = CommSettings::filePath();
    NoticeBoard::tellFile(path, held || !QFileInfo::exists(path)
                                    ? NoticeBoard::FileState::Read
                                    : NoticeBoard::FileState::Unreadable);
    return held.get();
}

// When a folder last changed, to the nanosecond; false where that cannot be told.
bool folderStamp(const char *folder, qint64 *stamp)
{
#ifdef Q_OS_UNIX
    struct stat info = {};
    if (::stat(folder, &info) != 0) {
        *stamp = -1;
        return true;
    }
    *stamp = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
#else
    Q_UNUSED(folder)
    *stamp = 0;
    return false;
#endif
}

QStringList scanSystemPorts()
{
    QStringList ports;
    const auto system = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : system) {
        ports.append(info.portName());
    }
    return ports;
}

// A scan of the ports and the folders' times taken just before it.
struct PortScan
{
    bool valid = false;
    qint64 dev = 0;
    qint64 byId = 0;
    QStringList ports;
};

// A scan running on a thread of its own, with the folders' times taken as it started.
struct PortScanAhead
{
    PortScan taken;
    std::future<QStringList> ports;
};

PortScanAhead &portScanAhead()
{
    static PortScanAhead ahead;
    return ahead;
}

// The ports the system lists, in its order. The scan walks udev and takes tens of
// milliseconds, and the window asks twice while it starts (this panel and the
// communication page): it is taken again only when /dev or /dev/serial/by-id changed
// since, which every serial device that comes or goes does.
QStringList systemPorts()
{
    static PortScan last;
    PortScanAhead &ahead = portScanAhead();
    if (ahead.ports.valid()) {
        last = ahead.taken;
        last.ports = ahead.ports.get();
        // Without the folders' times the scan ahead is as fresh as one taken now: the
        // list's period brings what came since.
        if (!last.valid) {
            return last.ports;
        }
    }
    qint64 dev = 0;
    qint64 byId = 0;
    // Taken before the scan: a device that comes during it shows as a change next time.
    const bool stamped = folderStamp("/dev", &dev) && folderStamp("/dev/serial/by-id", &byId);
    if (stamped && last.valid && dev >= 0 && last.dev == dev && last.byId == byId) {
        return last.ports;
    }
    last.ports = scanSystemPorts();
    last.valid = stamped && dev >= 0;
    last.dev = dev;
    last.byId = byId;
    return last.ports;
}

QString deviceOfPort(const QString &port)
{
    // The serial port resolves a bare name below /dev, so the same is done here.
    return QFileInfo(port).isAbsolute() ? port : QStringLiteral("/dev/") + port;
}
// How long a search may go without a report before it is given up. Between two
// addresses of a search the link needs at most two reply timeouts (one retry);
// before the first it may still finish what was queued ahead, such as a probe of
// a silent device or the reads of a page. The allowance holds ten silent
// exchanges, so only a link that stopped reporting altogether runs into it.
constexpr int kSearchSilenceMs = 20000;
// What the next panel takes; only tests that shorten the link's timeouts change it.
int searchSilenceMs = kSearchSilenceMs;

} // namespace

void SearchDevicePanel::setSearchSilenceMs(int milliseconds)
{
    searchSilenceMs = milliseconds > 0 ? milliseconds : kSearchSilenceMs;
}

SearchDevicePanel::SearchDevicePanel(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::SearchDevicePanel)
{
    ui->setupUi(this);
    showSwitch(false);

    connect(ui->btnOpenComm, &QToolButton::clicked, this, &SearchDevicePanel::onBtnOpenCommClicked);
    connect(ui->btnSearchDevice, &QPushButton::clicked, this,
            &SearchDevicePanel::onBtnSearchClicked);

    ModBus *bus = ModBus::instance();
    connect(bus, &ModBus::searchProgress, this, &SearchDevicePanel::searchDeviceProgress);
    connect(bus, &ModBus::searchDeviceResult, this, &SearchDevicePanel::scanResult);
    connect(bus, &ModBus::deviceConnChanged, this, &SearchDevicePanel::deviceConnChanged);
    connect(bus, &ModBus::reconnectDeviceFinishedSignal, this,
            &SearchDevicePanel::reconnectDeviceResult);

    m_portListTimer = new QTimer(this);
    m_portListTimer->setObjectName(QStringLiteral("portListTimer"));
    m_portListTimer->setInterval(kPortListIntervalMs);
    connect(m_portListTimer, &QTimer::timeout, this, &SearchDevicePanel::readAvaiablePort);
    m_portSettle = new QTimer(this);
    m_portSettle->setSingleShot(true);
    m_portSettle->setInterval(kPortSettleMs);
    connect(m_portSettle, &QTimer::timeout, this, &SearchDevicePanel::readAvaiablePort);
    m_portWatcher = new QFileSystemWatcher(this);
    connect(m_portWatcher, &QFileSystemWatcher::directoryChanged, m_portSettle,
            qOverload<>(&QTimer::start));
    connect(m_portWatcher, &QFileSystemWatcher::fileChanged, m_portSettle,
            qOverload<>(&QTimer::start));

    m_searchWatchdog = new QTimer(this);
    m_searchWatchdog->setObjectName(QStringLiteral("searchWatchdog"));
    m_searchWatchdog->setSingleShot(true);
    m_searchWatchdog->setInterval(searchSilenceMs);
    connect(m_searchWatchdog, &QTimer::timeout, this, [this]() {
        qWarning() << "SearchDevicePanel: the link reported nothing for"
                   << m_searchWatchdog->interval() << "ms before address" << m_searchEndAddress
                   << "; search given up";
        abandonSearch();
    });

    m_searchEndAddress = 0;
    QCoreApplication::instance()->installEventFilter(this);
    if (portScanAhead().ports.valid()) {
        // The scan runs beside the building of the window; the list is filled from it when
        // it is first shown, so the first screen shows the port it always showed.
        ui->cmbCommPort->installEventFilter(this);
        QTimer::singleShot(0, this, &SearchDevicePanel::listPorts);
    } else {
        readAvaiablePort();
    }
}

SearchDevicePanel::~SearchDevicePanel()
{
    delete ui;
}

void SearchDevicePanel::translate()
{
    ui->retranslateUi(this);
    if (!m_lostPort.isEmpty()) {
        NoticeBoard::retell(kLostPortNotice, lostPortText());
    }
}

QString SearchDevicePanel::lostPortText() const
{
    return tr("The serial port %1 was lost: the line is closed. Plug the adapter in again and "
              "open the port with the switch.")
        .arg(m_lostPort);
}

void SearchDevicePanel::scanPortsAhead()
{
    PortScanAhead &ahead = portScanAhead();
    if (ahead.ports.valid()) {
        return;
    }
    PortScan &taken = ahead.taken;
    taken.valid = folderStamp("/dev", &taken.dev) &&
                  folderStamp("/dev/serial/by-id", &taken.byId) && taken.dev >= 0;
    try {
        ahead.ports = std::async(std::launch::async, scanSystemPorts);
    } catch (const std::system_error &) {
        // No thread to spare: the panel scans when it is built, as it would anyway.
        ahead.ports = std::future<QStringList>();
    }
}

void SearchDevicePanel::listPorts()
{
    if (!m_portsListed) {
        readAvaiablePort();
    }
}

QStringList SearchDevicePanel::offeredPorts()
{
    QStringList ports = systemPorts();
    const QVariantMap *settings = commSettings();
    if (!settings) {
        return ports;
    }
    const QString configured = settings->value(QStringLiteral("commPort")).toString();
    if (configured.isEmpty() || ports.contains(configured)) {
        return ports;
    }
    if (QFileInfo::exists(deviceOfPort(configured))) {
        ports.append(configured);
    }
    return ports;
}

void SearchDevicePanel::watchPortFolders()
{
    // Ports come and go as nodes in /dev (a by-id link for each adapter, where udev runs);
    // a virtual port named in the settings lives in a folder of its own; and the settings
    // file shows as a change of its folder when replaced whole, of itself when written over.
    const QString settingsFile = XmlConfig::filePath(QLatin1String(kCommSettings));
    QStringList folders{QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id"),
                        QFileInfo(settingsFile).absolutePath()};
    if (const QVariantMap *settings = commSettings()) {
        const QString configured = settings->value(QStringLiteral("commPort")).toString();
        if (!configured.isEmpty()) {
            folders.append(QFileInfo(deviceOfPort(configured)).absolutePath());
        }
    }
    QStringList wanted;
    for (const QString &folder : qAsConst(folders)) {
        if (QFileInfo(folder).isDir() && !wanted.contains(folder)) {
            wanted.append(folder);
        }
    }
    const QStringList watched = m_portWatcher->directories();
    for (const QString &folder : watched) {
        if (!wanted.contains(folder)) {
            m_portWatcher->removePath(folder);
        }
    }
    bool watchingDev = false;
    for (const QString &folder : qAsConst(wanted)) {
        if (watched.contains(folder) || m_portWatcher->addPath(folder)) {
            watchingDev = watchingDev || folder == QLatin1String("/dev");
        }
    }
    // A file replaced by another is no longer watched: the new one is taken on here.
    const QStringList files = m_portWatcher->files();
    for (const QString &file : files) {
        if (file != settingsFile) {
            m_portWatcher->removePath(file);
        }
    }
    if (!files.contains(settingsFile) && QFileInfo::exists(settingsFile)) {
        m_portWatcher->addPath(settingsFile);
    }
    // Without a watch on /dev a new adapter would go unnoticed: scan on the period then.
    if (watchingDev) {
        m_portListTimer->stop();
    } else if (!m_portListTimer->isActive()) {
        m_portListTimer->start();
    }
}

void SearchDevicePanel::readAvaiablePort()
{
    m_portsListed = true;
    QStringList offered = offeredPorts();
    // The port the user chose stays listed while it is gone (a pulled adapter): the list must
    // not fall on another port that the next open would use and save.
    const QVariantMap *settings = commSettings();
    const QString chosen =
        settings ? settings->value(QStringLiteral("commPort")).toString() : QString();
    for (int i = 0; i < ui->cmbCommPort->count();) {
        const QString port = ui->cmbCommPort->itemText(i);
        if (offered.removeOne(port) ||
            (!chosen.isEmpty() && port == chosen && i == ui->cmbCommPort->currentIndex())) {
            ++i;
        } else {
            ui->cmbCommPort->removeItem(i);
        }
    }
    for (const QString &port : qAsConst(offered)) {
        ui->cmbCommPort->addItem(port, port);
    }
    loadCommConfig();
    watchPortFolders();
}

void SearchDevicePanel::loadCommConfig()
{
    if (!m_portsListed) {
        // Listing the ports chooses the stored one.
        readAvaiablePort();
        return;
    }
    const QVariantMap *settings = commSettings();
    if (!settings) {
        return;
    }
    const int index = ui->cmbCommPort->findText(
        settings->value(QStringLiteral("commPort")).toString(), Qt::MatchExactly);
    if (index >= 0) {
        ui->cmbCommPort->setCurrentIndex(index);
    }
}

void SearchDevicePanel::onBtnOpenCommClicked()
{
    listPorts();
    ui->btnOpenComm->setEnabled(false);
    ModBus *bus = ModBus::instance();
    if (bus->connected) {
        bus->disconnectDevice();
        showSwitch(bus->connected);
        ui->btnOpenComm->setEnabled(true);
        return;
    }

    QString failure;
    const std::shared_ptr<const QVariantMap> stored = CommSettings::current(&failure);
    if (!stored) {
        ui->btnOpenComm->setEnabled(true);
        // Without its serial settings the switch cannot open anything; saying nothing would
        // leave the user clicking a switch that seems dead.
        MsgBox::instance();
        MsgBox::error(QString(), failure.isEmpty()
                                     ? tr("Cannot read the serial settings from %1.")
                                           .arg(QDir::toNativeSeparators(CommSettings::filePath()))
                                     : failure);
        return;
    }
    // A value no serial line takes would fail the opening as some other fault of the line;
    // the user is told which setting of which file to put right.
    const QString problem = CommSettings::problem(*stored);
    if (!problem.isEmpty()) {
        ui->btnOpenComm->setEnabled(true);
        MsgBox::instance();
        MsgBox::error(QString(), problem);
        return;
    }
    // The port chosen is stored first: the link opens what the file names. A file with
    // further keys is not rewritten (the link writes six keys only) and keeps its old port.
    const QString chosen = ui->cmbCommPort->currentText();
    QVariantMap settings = *stored;
    settings.insert(QStringLiteral("commPort"), chosen);
    if (stored->value(QStringLiteral("commPort")).toString() != chosen &&
        !XmlConfig().writeXml(QLatin1String(kCommSettings), settings, &failure)) {
        // The link opens what the file names: with the choice not stored it would open the
        // old port, so nothing is opened and the user learns why.
        ui->btnOpenComm->setEnabled(true);
        MsgBox::instance();
        MsgBox::error(QString(), failure);
        return;
    }

    if (!bus->reconnectDevice()) {
        // The program is quitting: no open result will come to re-enable it.
        ui->btnOpenComm->setEnabled(true);
    }
}

void SearchDevicePanel::reconnectDeviceResult(bool ok)
{
    if (!ok) {
        MsgBox::instance();
        MsgBox::error(QString(), tr("Open comm fail."));
    }
    showSwitch(ok);
    ui->btnOpenComm->setEnabled(true);
    if (ok) {
        m_lostPort.clear();
        NoticeBoard::clear(kLostPortNotice);
    }
}

void SearchDevicePanel::deviceConnChanged()
{
    const bool open = ModBus::instance()->connected;
    showSwitch(open);
    ui->btnOpenComm->setEnabled(true);
    if (!open) {
        // Only a port that went away closes without the switch; told once, until it is
        // opened again.
        if (!NoticeBoard::isTold(kLostPortNotice)) {
            m_lostPort = ui->cmbCommPort->currentText();
            NoticeBoard::tell(kLostPortNotice, lostPortText());
        }
    }
    if (m_searching && !open) {
        abandonSearch();
    }
}

void SearchDevicePanel::onBtnSearchClicked()
{
    QCoreApplication *app = QCoreApplication::instance();
    ModBus *bus = ModBus::instance();
    const int start = ui->sbStartAddr->value();
    const int end = ui->sbEndAddr->value();

    QString failure;
    if (!app->property("deviceAddress").isValid()) {
        failure = tr("Can not read RS485 modbus address.");
    } else if (!bus->connected) {
        failure = tr("Com port is not opened!");
    } else if (end < start) {
        failure = tr("End address must greater than start address!");
    }
    if (!failure.isEmpty()) {
        MsgBox::instance();
        MsgBox::error(ui->btnSearchDevice->text(), failure);
        return;
    }

    SelectionPublisher::publish(QVariant());
    app->setProperty("devices", QVariant());
    emit searchDevice();

    ui->btnSearchDevice->setEnabled(false);
    ui->btnOpenComm->setEnabled(false);
    {
        LogReader reader(nullptr, QString());
        reader.resetDeviceStatus();
    }
    m_searchEndAddress = end;

    bool ok = false;
    int probeRegister = app->property("deviceAddress").toString().toInt(&ok, 16);
    if (!ok) {
        probeRegister = 0;
    }

    m_searching = true;
    m_searchWatchdog->start();
    bus->searchDevice(start, end, probeRegister);
}

void SearchDevicePanel::searchDeviceProgress(int server)
{
    if (server == m_searchEndAddress) {
        endSearch();
    } else if (m_searching) {
        // The search is alive: the allowance counts again from this report.
        m_searchWatchdog->start();
    }
}

void SearchDevicePanel::endSearch()
{
    m_searching = false;
    m_searchWatchdog->stop();
    ui->btnSearchDevice->setEnabled(true);
    ui->btnOpenComm->setEnabled(true);
}

void SearchDevicePanel::abandonSearch()
{
    endSearch();
    emit searchDeviceFinished();
}

void SearchDevicePanel::showSwitch(bool open)
{
    ui->btnOpenComm->setIcon(QIcon(QStringLiteral(":/mainpage/pic/mainpage/switch_%1.png")
                                       .arg(open ? QStringLiteral("on") : QStringLiteral("off"))));
}

bool SearchDevicePanel::eventFilter(QObject *watched, QEvent *event)
{
    // Before the list shows, and before its first show sizes it to what it holds.
    if (watched == ui->cmbCommPort && event->type() == QEvent::Show) {
        listPorts();
    }
    // Clicking anywhere ends the editing of a spin box: the widget under the
    // mouse takes the focus, even one that would not take it by itself.
    if (event->type() == QEvent::MouseButtonPress) {
        if (QWidget *target = QApplication::widgetAt(QCursor::pos())) {
            target->setFocus(Qt::OtherFocusReason);
        }
    }
    return QWidget::eventFilter(watched, event);
}
