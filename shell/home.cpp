#include "home.h"
#include "ui_home.h"

#include "appfolder.h"
#include "clog.h"
#include "communication.h"
#include "desktop.h"
#include "languageswitch.h"
#include "logoinfodialog.h"
#include "logopicture.h"
#include "logreader.h"
#include "modbus.h"
#include "msgbox.h"
#include "noticeboard.h"
#include "noticeline.h"
#include "onlineprobe.h"
#include "pagefactory.h"
#include "readadddevicethread.h"
#include "screen.h"
#include "searchdevicepanel.h"
#include "treeitem.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

const char kPicturePattern[] = ":/mainpage/pic/mainpage/%1.png";
constexpr int kOnlineIntervalMs = 5000;

// The group headings of the device tree; the index is the group id stored in Device.
const struct
{
    const char *text;
    const char *picture;
} kDeviceGroups[] = {
    {QT_TRANSLATE_NOOP("Home", "Stand-alone"), "1_05"},
    {QT_TRANSLATE_NOOP("Home", "Parallel system-single phase"), "1_38"},
    {QT_TRANSLATE_NOOP("Home", "Parallel system-two phase"), "1_50"},
    {QT_TRANSLATE_NOOP("Home", "Parallel system-tree phase"), "1_56"},
};
constexpr int kDeviceGroupCount = int(sizeof(kDeviceGroups) / sizeof(kDeviceGroups[0]));

// What a device reports in the probe register during a search decides its group and
// phase; anything unknown, no answer included, counts as a stand-alone unit.
struct ParallelMode
{
    int group;
    QString phase;
};

ParallelMode parallelMode(int result)
{
    switch (result) {
    case 1:
        return {1, QString()};
    case 2:
        return {2, QStringLiteral("0°")};
    case 3:
        return {2, QStringLiteral("120°")};
    case 4:
        return {2, QStringLiteral("180°")};
    case 5:
        return {3, QStringLiteral("A")};
    case 6:
        return {3, QStringLiteral("B")};
    case 7:
        return {3, QStringLiteral("C")};
    default:
        return {0, QString()};
    }
}

// The phase each listed address reported, so an entry's text can be given again in another
// language.
QHash<int, QString> &listedPhases()
{
    static QHash<int, QString> phases;
    return phases;
}

QString deviceText(int address, const QString &phase)
{
    listedPhases().insert(address, phase);
    QString text =
        QCoreApplication::translate("Home", "address:%1").arg(address, 2, 10, QLatin1Char('0'));
    if (!phase.isEmpty()) {
        text += QLatin1Char(' ') + QCoreApplication::translate("Home", "phase %1").arg(phase);
    }
    return text;
}

QIcon picture(const QString &name)
{
    return QIcon(QString::fromLatin1(kPicturePattern).arg(name));
}

void showError(const QString &text)
{
    MsgBox::instance();
    MsgBox::error(QString(), text);
}

enum class AppSetting { NoDocument, Missing, Found };

// Looks up the first element `key` under the document element "node". A document
// that is not well-formed counts as no document at all, as a DOM parse would.
AppSetting readAppSetting(QIODevice *device, const QString &key, QString *text)
{
    QXmlStreamReader xml(device);
    AppSetting result = AppSetting::NoDocument;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 1 && xml.name() == QLatin1String("node")) {
                result = AppSetting::Missing;
            } else if (depth == 2 && result == AppSetting::Missing && xml.name() == key) {
                *text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
                result = AppSetting::Found;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return xml.hasError() ? AppSetting::NoDocument : result;
}

} // namespace

Home::Home(PageFactory &pages, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Home)
{
    // The form's search panel is the link's first user and so creates it.
    ui->setupUi(this);
    // The window fills its screen and never grows past it: a page or a language that
    // asks a few pixels more squeezes the body rather than pushing the serial port
    // panel and the alarm line off the screen.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    ModBus::instance();
    // A message from any page is then a box over this window, however early it comes.
    MsgBox::setMainWindow(this);
    m_logo = ui->lblLogo->pixmap(Qt::ReturnByValue);

    m_logoDialog = new LogoInfoDialog(this);

    // Started by the tree loading: without a published probe register nothing is probed.
    m_onlineTimer = new QTimer(this);
    m_onlineTimer->setInterval(kOnlineIntervalMs);
    connect(m_onlineTimer, &QTimer::timeout, this, &Home::checkDeviceOnline);
    connect(ModBus::instance(), &ModBus::checkDeviceOnlineResult, this,
            &Home::checkDeviceOnlineResult);
    m_onlineProbe = new OnlineProbe(this);
    m_onlineProbe->setObjectName(QStringLiteral("onlineProbe"));
    // The next round follows the interval after the last answer of this one.
    connect(m_onlineProbe, &OnlineProbe::roundFinished, m_onlineTimer,
            QOverload<>::of(&QTimer::start));

    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    installEventFilter(this);

    connect(ui->btnClose1, &QToolButton::clicked, this, &Home::windowStatusButtonClick);
    connect(ui->btnMin1, &QToolButton::clicked, this, &Home::windowStatusButtonClick);
    connect(ui->btnExpand, &QToolButton::clicked, this, &Home::targetDeviceList);
    connect(ui->btnLang, &QToolButton::clicked, this, &Home::changeLanguage);
    connect(ui->widgetSearchDevice, &SearchDevicePanel::searchDeviceFinished, this,
            &Home::rescanEquipFinished);
    const QObjectList menuChildren = ui->frameMenu->children();
    for (QObject *child : menuChildren) {
        auto *button = qobject_cast<QAbstractButton *>(child);
        if (button && button->objectName().startsWith(QLatin1String("btn"))) {
            connect(button, &QAbstractButton::clicked, this, &Home::btnMenuClicked);
        }
    }

    // Store and description troubles are told in the foot, quietly, once each.
    if (auto *foot = qobject_cast<QBoxLayout *>(ui->frameStatus->layout())) {
        foot->addWidget(new NoticeLine(ui->frameStatus), 1);
    }

    m_tickerTimer = new QTimer(this);
    m_tickerTimer->setObjectName(QStringLiteral("tickerTimer"));
    m_tickerTimer->setInterval(3000);
    connect(m_tickerTimer, &QTimer::timeout, this, &Home::timeoutShowFault);
    m_tickerTimer->start();
    // Closing sets `connected` only after it told its listeners.
    connect(ModBus::instance(), &ModBus::disconnectDeviceSignal, this, &Home::portStateChanged,
            Qt::QueuedConnection);
    connect(ModBus::instance(), &ModBus::deviceConnChanged, this, &Home::portStateChanged);
    connect(ModBus::instance(), &ModBus::reconnectDeviceFinishedSignal, this,
            &Home::portStateChanged);

    m_language = qApp->property("language").toString();
    showLanguageOnButton();

    createPages(pages);
    // After the pages: the device main page publishes the probe register the tree needs.
    loadDevices();

    // Last, so that the branding file's logo replaces the optional "pic/logo.png".
    loadLogoInfo();
}

Home::~Home()
{
    stopLinkWorkers();
    // A page may run threads of its own that reach the link; each page stops its
    // threads when it is destroyed, so the pages go before the link does.
    while (ui->stackedWidget->count() > 0) {
        QWidget *page = ui->stackedWidget->widget(0);
        ui->stackedWidget->removeWidget(page);
        delete page;
    }
    delete ModBus::instance();
    delete ui;
}

void Home::addLinkWorker(QThread *thread)
{
    if (thread) {
        m_linkWorkers.append(thread);
    }
}

void Home::stopLinkWorkers()
{
    for (const QPointer<QThread> &thread : qAsConst(m_linkWorkers)) {
        if (!thread || !thread->isRunning()) {
            continue;
        }
        thread->requestInterruption();
        thread->quit();
        if (!thread->wait(200000)) {
            // Deleting the link under a worker that still uses it would crash on exit;
            // a slow worker is only a slow exit.
            CLOG(CLog::RWARNING, "a device link worker still runs after 200 s; waiting for it");
            thread->wait();
        }
    }
    m_linkWorkers.clear();
}

void Home::createPages(PageFactory &pages)
{
    addPage(pages.createMainPage(*this), QStringLiteral("widgetMainPage"));
    connect(ui->widgetSearchDevice, &SearchDevicePanel::searchDevice, this, &Home::rescanEquip);
    ui->stackedWidget->setCurrentIndex(0);
    // The first screen is the main page: the others were two thirds of the time before the
    // window could paint, and are built as soon as it has.
    m_pageFactory = &pages;

    const QDir picFolder(AppFolder::filePath(QStringLiteral("pic")));
    const QString logo = picFolder.filePath(QStringLiteral("logo.png"));
    if (picFolder.exists() && QFileInfo(logo).isFile()) {
        MsgBox::instance(this);
        showLogo(QPixmap(logo));
    }
}

void Home::createOtherPages()
{
    if (!m_pageFactory) {
        return;
    }
    PageFactory &pages = *m_pageFactory;
    m_pageFactory = nullptr;
    addPage(pages.createCurvePage(*this), QStringLiteral("widgetCurve"));
    addPage(pages.createStatisticsPage(*this), QStringLiteral("widgetStatistics"));
    addPage(pages.createHistoryPage(*this), QStringLiteral("widgetHistory"));

    auto *communication = new Communication(ui->stackedWidget);
    connect(communication, &Communication::reConfigDeviceComm, ui->widgetSearchDevice,
            &SearchDevicePanel::loadCommConfig);
    connect(communication, &Communication::scanResult, this, &Home::refreshEquip);
    connect(communication, &Communication::searchDevice, this, &Home::rescanEquip);
    addPage(communication, QStringLiteral("widgetCommunication"));

    addPage(pages.createConfigurePage(*this), QStringLiteral("widgetConfigure"));
    emit pagesComplete();
}

QWidget *Home::pageHolder() const
{
    return ui->stackedWidget;
}

void Home::addPage(QWidget *page, const QString &objectName)
{
    // The stack order is what the menu and the pages rely on; a factory that gives no
    // page must not shift the pages behind it.
    if (!page) {
        page = new QWidget;
    }
    page->setObjectName(objectName);
    ui->stackedWidget->addWidget(page);
}

QBoxLayout *Home::treeLayout() const
{
    return qobject_cast<QBoxLayout *>(ui->widgetEquipTree->layout());
}

TreeItem *Home::treeItemAt(int layoutIndex) const
{
    QBoxLayout *layout = treeLayout();
    QLayoutItem *item = layout ? layout->itemAt(layoutIndex) : nullptr;
    return item ? qobject_cast<TreeItem *>(item->widget()) : nullptr;
}

TreeItem *Home::heading(int group) const
{
    const QObjectList column = ui->widgetEquipTree->children();
    for (QObject *child : column) {
        auto *entry = qobject_cast<TreeItem *>(child);
        if (entry && entry->itemType() == 'M' && entry->id() == group) {
            return entry;
        }
    }
    return nullptr;
}

QList<TreeItem *> Home::deviceEntries() const
{
    QList<TreeItem *> entries;
    const QObjectList column = ui->widgetEquipTree->children();
    for (QObject *child : column) {
        auto *entry = qobject_cast<TreeItem *>(child);
        if (entry && entry->isDevice()) {
            entries.append(entry);
        }
    }
    return entries;
}

TreeItem *Home::createDeviceEntry(const QString &text, char itemType, int address, int group)
{
    auto *entry = new TreeItem(text, itemType, ui->widgetEquipTree);
    entry->setAddress(ushort(address));
    entry->setGroup(group);
    connect(entry, &TreeItem::clicked, this, &Home::equipClicked);
    return entry;
}

void Home::loadDevices()
{
    QBoxLayout *layout = treeLayout();
    if (!layout || !qApp->property("deviceAddress").isValid()) {
        return;
    }

    QList<TreeItem *> headings;
    for (int id = 0; id < kDeviceGroupCount; ++id) {
        auto *entry = new TreeItem(tr(kDeviceGroups[id].text), 'M', ui->widgetEquipTree);
        entry->setId(id);
        entry->setIcon(
            QString::fromLatin1(kPicturePattern).arg(QLatin1String(kDeviceGroups[id].picture)));
        connect(entry, &TreeItem::toggleChildren, this, &Home::equipToggle);
        headings.append(entry);
    }

    QList<QVariantMap> rows;
    {
        LogReader reader;
        rows = reader.readDevices();
    }

    QList<TreeItem *> devices;
    int position = 0;
    for (TreeItem *group : qAsConst(headings)) {
        layout->insertWidget(position, group);
        group->setExpanded(false);
        for (auto row = rows.begin(); row != rows.end();) {
            const QVariant no = row->value(QStringLiteral("no"));
            bool valid = false;
            const int address = no.toInt(&valid);
            if (no.isNull() || !valid || address < 1 || address > 247) {
                break;
            }
            if (row->value(QStringLiteral("group")).toInt() != group->id()) {
                ++row;
                continue;
            }
            group->setExpanded(true);
            ++position;
            // A row of unknown state counts as silent until the probe hears the device;
            // an entry of any other type would be neither probed nor ever removed.
            const QString color = row->value(QStringLiteral("color")).toString();
            const char type = color.startsWith(QLatin1Char('G')) ? 'G' : 'R';
            TreeItem *entry = createDeviceEntry(
                deviceText(address, row->value(QStringLiteral("phase")).toString()), type, address,
                group->id());
            layout->insertWidget(position, entry);
            devices.append(entry);
            row = rows.erase(row);
        }
        ++position;
    }
    TreeItem::publishDevices(devices);

    m_onlineTimer->start();
    startCurvePolling();
}

void Home::startCurvePolling()
{
    if (m_curvePolling) {
        return;
    }
    // The worker gets a copy of the listed devices, never the entries themselves,
    // which this thread deletes at every search.
    auto *worker = new ReadAddDeviceThread;
    worker->setRequestPause(qApp->property("frame").toInt());
    worker->setDeviceSource([] {
        QVector<ReadAddDeviceThread::Device> devices;
        const auto listed = TreeItem::listedDevices();
        for (const TreeItem::Listed &entry : listed) {
            devices.append({entry.address, entry.itemType, entry.selected});
        }
        return devices;
    });
    m_curvePolling = new QThread(this);
    m_curvePolling->setObjectName(QStringLiteral("ReadAddDeviceThread"));
    worker->moveToThread(m_curvePolling);
    connect(m_curvePolling, &QThread::finished, worker, &QObject::deleteLater);
    connect(m_curvePolling, &QThread::started, worker, &ReadAddDeviceThread::doRead);
    connect(this, &Home::deviceSelected, worker, &ReadAddDeviceThread::currentDeviceChanged);
    worker->setSelectedRecordedByPage(m_selectedCurveByPanel);
    connect(this, &Home::selectedCurveRecorder, worker,
            &ReadAddDeviceThread::setSelectedRecordedByPage);
    addLinkWorker(m_curvePolling);
    m_curvePolling->start(QThread::InheritPriority);
}

void Home::setSelectedCurveRecorder(bool byPanel)
{
    m_selectedCurveByPanel = byPanel;
    emit selectedCurveRecorder(byPanel);
}

void Home::checkDeviceOnline()
{
    const QList<TreeItem *> entries = deviceEntries();
    if (!ModBus::instance()->connected) {
        // Nothing can be heard with the port closed: each entry keeps what was last heard of
        // its unit. Painting them all green would show units as answering that never did.
        return;
    }
    // A search probes every address itself; a round queued beside it would only delay
    // it and the reads behind it.
    if (ui->widgetSearchDevice->isSearching()) {
        return;
    }
    bool ok = false;
    int probeRegister = qApp->property("deviceAddress").toString().toInt(&ok, 16);
    if (!ok) {
        probeRegister = 0;
    }
    QList<OnlineProbe::Target> targets;
    const QObject *selected = qApp->property("device").value<QObject *>();
    for (const TreeItem *entry : entries) {
        targets.append({entry->address(), entry == selected});
    }
    m_onlineProbe->startRound(targets, probeRegister);
}

void Home::checkDeviceOnlineResult(int server, bool online)
{
    TreeItem *entry = nullptr;
    const QList<TreeItem *> entries = deviceEntries();
    for (TreeItem *candidate : entries) {
        if (candidate->address() == server) {
            entry = candidate;
            break;
        }
    }
    if (!entry) {
        return;
    }

    if (online) {
        if (entry->itemType() != 'G') {
            entry->setItemType('G');
        }
    } else {
        if (entry->itemType() != 'R') {
            entry->setItemType('R');
        }
        return;
    }

    selectFirstAnswering(entry);
}

void Home::selectFirstAnswering(TreeItem *candidate)
{
    if (qApp->property("device").isValid() || !ModBus::instance()->connected) {
        return;
    }
    if (!candidate) {
        // In the tree's order, as the user reads it.
        for (int at = 0; TreeItem *entry = treeItemAt(at); ++at) {
            if (entry->isDevice() && entry->itemType() == 'G') {
                candidate = entry;
                break;
            }
        }
    }
    if (!candidate || candidate->isChecked() || candidate->itemType() != 'G') {
        return;
    }
    candidate->setChecked(true);
    TreeItem::publishSelection(candidate);
    emit deviceSelected();
}

void Home::equipClicked()
{
    auto *entry = qobject_cast<TreeItem *>(sender());
    if (!entry) {
        return;
    }
    if (!ModBus::instance()->connected) {
        // Nothing is selected without an open port, so the entry must not look selected:
        // it would also be passed over when the first answering device is chosen.
        if (qApp->property("device").value<QObject *>() != entry) {
            entry->setChecked(false);
        }
        return;
    }
    if (!entry->isDevice()) {
        return;
    }

    entry->setChecked(true);
    TreeItem::publishSelection(entry);
    const QObjectList siblings = entry->parentWidget()->children();
    for (QObject *child : siblings) {
        auto *other = qobject_cast<TreeItem *>(child);
        if (other && other != entry && other->isChecked()) {
            other->setChecked(false);
        }
    }
    // Last: the pages take the new device now and may wait; the entry can be gone after.
    emit deviceSelected();
}

void Home::moveDevice(int from, int to)
{
    for (TreeItem *entry : deviceEntries()) {
        if (entry->address() != from) {
            continue;
        }
        entry->setAddress(ushort(to));
        entry->setText(deviceText(to, listedPhases().value(from)));
        break;
    }
    LogReader reader;
    reader.moveDevice(from, to);
}

void Home::equipToggle(bool expand)
{
    auto *group = qobject_cast<TreeItem *>(sender());
    if (!group || !group->parentWidget()) {
        return;
    }
    const QObjectList siblings = group->parentWidget()->children();
    for (QObject *child : siblings) {
        auto *entry = qobject_cast<TreeItem *>(child);
        if (entry && entry != group && entry->isDevice() && entry->group() == group->id()) {
            entry->setVisible(expand);
        }
    }
}

void Home::rescanEquip()
{
    // The search panel has cleared both already; a search started by any other road
    // must not leave them pointing at the entries deleted below.
    TreeItem::clearPublished();
    m_onlineProbe->stop();
    const QList<TreeItem *> entries = deviceEntries();
    m_placements.clear();
    for (const TreeItem *entry : entries) {
        m_placements.insert(entry->address(), {entry->group(), QString()});
    }
    LogReader reader;
    const QList<QVariantMap> rows = reader.readDevices();
    for (const QVariantMap &row : rows) {
        m_placements.insert(row.value(QStringLiteral("no")).toInt(),
                            {row.value(QStringLiteral("group")).toInt(),
                             row.value(QStringLiteral("phase")).toString()});
    }
    for (TreeItem *entry : entries) {
        entry->hide();
        delete entry;
    }
    reader.resetDeviceStatus();
}

void Home::refreshEquip(int address, int result)
{
    QBoxLayout *layout = treeLayout();
    if (!layout) {
        return;
    }
    ParallelMode mode = parallelMode(result);
    const auto placed = m_placements.constFind(address);
    if (result < 0 && placed != m_placements.cend()) {
        // A unit that does not answer this time tells nothing new of its parallel group: it
        // stays where it was, and so does its stored row.
        mode = {placed->group, placed->phase};
    }
    TreeItem *group = heading(mode.group);
    TreeItem *entry = nullptr;
    const QList<TreeItem *> entries = deviceEntries();
    for (TreeItem *candidate : entries) {
        if (candidate->address() == address) {
            entry = candidate;
        }
    }
    if (!group) {
        return;
    }

    group->setExpanded(true);
    const char type = result < 0 ? 'R' : 'G';
    const QString text = deviceText(address, mode.phase);

    if (entry) {
        entry->setItemType(type);
        entry->setText(text);
        const int from = layout->indexOf(entry);
        if (entry->group() != mode.group && from >= 0) {
            delete layout->takeAt(from);
            // Among the entries already under the new heading, by address.
            int at = layout->indexOf(group) + 1;
            for (TreeItem *next = treeItemAt(at);
                 next && next->isDevice() && next->address() <= address; next = treeItemAt(at)) {
                ++at;
            }
            layout->insertWidget(at, entry);
            entry->setGroup(mode.group);
        }
        entry->setVisible(group->isExpanded());
    } else {
        entry = createDeviceEntry(text, type, address, mode.group);
        entry->setVisible(group->isExpanded());
        int at = layout->indexOf(group) + 1;
        while (TreeItem *next = treeItemAt(at)) {
            if (!next->isDevice()) {
                break;
            }
            ++at;
        }
        layout->insertWidget(at, entry);
    }

    entry->setId(result);
    // The search asked the same register the probe asks.
    m_onlineProbe->note(address, result >= 0);
    {
        LogReader reader;
        reader.saveDevice(address, type, entry->group(), mode.phase);
    }

    if (address == ui->widgetSearchDevice->searchEndAddress) {
        rescanEquipFinished();
    }
}

void Home::rescanEquipFinished()
{
    const QList<TreeItem *> entries = deviceEntries();
    if (!entries.isEmpty()) {
        TreeItem::publishDevices(entries);
    }
    // The pages go on with a unit at once instead of waiting for the next probe round.
    selectFirstAnswering();
}

void Home::showLanguageOnButton()
{
    // The button shows the language it switches to.
    ui->btnLang->setIcon(picture(m_language == QLatin1String("cn") ? QStringLiteral("1_03_e")
                                                                   : QStringLiteral("1_03")));
    ui->btnLang->setProperty("language", m_language);
}

void Home::btnMenuClicked()
{
    auto *clicked = qobject_cast<QAbstractButton *>(sender());
    if (!clicked) {
        return;
    }
    // A click before the window's first paint has ended still finds its page.
    createOtherPages();
    const struct
    {
        QAbstractButton *button;
        const char *picture;
    } pageButtons[] = {{ui->btnMainPage, "main"},
                       {ui->btnStatistics, "statistics"},
                       {ui->btnHistory, "history"},
                       {ui->btnCommunication, "communication"},
                       {ui->btnConfigure, "configure"}};
    for (const auto &entry : pageButtons) {
        const QString name = QString::fromLatin1(entry.picture);
        entry.button->setIcon(
            picture(entry.button == clicked ? name + QStringLiteral("_c") : name));
    }

    if (clicked == ui->btnHelp) {
        openExternal(QStringLiteral("help"));
        return;
    }
    if (clicked == ui->btnFireware) {
        // Without its tool the port stays with this program: closing it would only cut the
        // line for nothing.
        const QString tool = externalFile(QStringLiteral("firmwareUpgradePath"));
        if (tool.isEmpty()) {
            return;
        }
        // The firmware tool needs the serial port for itself.
        if (ModBus::instance()->connected) {
            ui->widgetSearchDevice->onBtnOpenCommClicked();
        }
        launch(tool);
        return;
    }

    const QString pageName = QStringLiteral("widget") + clicked->objectName().mid(3);
    for (int i = 0; i < ui->stackedWidget->count(); ++i) {
        if (ui->stackedWidget->widget(i)->objectName() == pageName) {
            ui->stackedWidget->setCurrentIndex(i);
            return;
        }
    }
}

void Home::openExternal(const QString &key)
{
    const QString target = externalFile(key);
    if (!target.isEmpty()) {
        launch(target);
    }
}

QString Home::externalFile(const QString &key)
{
    if (key.isEmpty()) {
        return QString();
    }

    if (key == QLatin1String("help")) {
        const QDir helpFolder(AppFolder::filePath(QStringLiteral("help")));
        const QString document = helpFolder.filePath(
            QStringLiteral("help-%1.pdf").arg(qApp->property("language").toString()));
        if (!helpFolder.exists() || !QFileInfo(document).isFile()) {
            showError(tr("Dest file is not exists."));
            return QString();
        }
        return document;
    }

    QFile appXml(AppFolder::filePath(QStringLiteral("xml/app.xml")));
    if (!QFileInfo(appXml.fileName()).isFile() || !appXml.open(QIODevice::ReadOnly)) {
        showError(tr("Can not find app.xml"));
        return QString();
    }
    QString text;
    switch (readAppSetting(&appXml, key, &text)) {
    case AppSetting::NoDocument:
        return QString();
    case AppSetting::Missing:
        showError(tr("Can not find %1 in app.xml").arg(key));
        return QString();
    case AppSetting::Found:
        break;
    }
    text = text.trimmed();
    if (text.isEmpty()) {
        showError(tr("%1 is not a valid path").arg(key));
        return QString();
    }
    // A relative path names a file installed beside the program, wherever the program
    // was started from.
    const QString target = QDir(AppFolder::path()).absoluteFilePath(text);
    if (!QFileInfo::exists(target)) {
        // The path is where the user has to put the file.
        showError(tr("Dest file is not exists.") + QLatin1Char('\n') +
                  QDir::toNativeSeparators(target));
        return QString();
    }
    return target;
}

void Home::launch(const QString &file)
{
    if (!Desktop::openUrl(QUrl::fromLocalFile(file))) {
        showError(tr("Starting dest file fail."));
    }
}

void Home::recordFault(int level, const QString &text)
{
    QStringList &texts = level <= 0 ? m_alarmTexts : m_faultTexts;
    texts.append(text);
    while (texts.size() > 2) {
        texts.removeFirst();
    }
}

void Home::clearFaults()
{
    m_alarmTexts.clear();
    m_faultTexts.clear();
    for (QLabel *ticker : {ui->lblStatusAlarm, ui->lblStatusFault}) {
        ticker->clear();
        ticker->setToolTip(QString());
    }
}

void Home::portStateChanged()
{
    // Without a line no fault reading can confirm what the ticker says.
    if (!ModBus::instance()->connected) {
        clearFaults();
        return;
    }
    if (sender() == ModBus::instance() && !m_onlineProbe->isRunning()) {
        // A port just opened: what was heard on the last one counts for nothing, and the
        // first round starts now, so every entry's state is known after one round.
        m_onlineProbe->forget();
        if (m_onlineTimer->isActive() || !deviceEntries().isEmpty()) {
            checkDeviceOnline();
        }
    }
}

void Home::timeoutShowFault()
{
    rotateTicker(ui->lblStatusFault, m_faultTexts);
    rotateTicker(ui->lblStatusAlarm, m_alarmTexts);
}

void Home::refreshTicker(QLabel *label, const QStringList &texts)
{
    if (!texts.contains(label->text())) {
        label->clear();
        rotateTicker(label, texts);
    }
}

void Home::rotateTicker(QLabel *label, const QStringList &texts)
{
    QString next;
    if (texts.size() == 1) {
        next = texts.first();
    } else if (texts.size() > 1) {
        next = label->text() == texts.first() ? texts.at(1) : texts.first();
    }
    label->setText(next);
    // A long text is cut at the line's end on a small screen; its tool tip holds it whole.
    label->setToolTip(next);
}

void Home::changeLanguage()
{
    QObject *button = sender();
    if (!button) {
        return;
    }
    const QString code = LanguageSwitch::otherLanguage(button->property("language").toString());
    if (!LanguageSwitch::switchTo(code)) {
        return;
    }
    m_language = code;

    ui->retranslateUi(this);
    const QObjectList column = ui->widgetEquipTree->children();
    for (QObject *child : column) {
        auto *entry = qobject_cast<TreeItem *>(child);
        if (entry && entry->itemType() == 'M' && entry->id() >= 0 &&
            entry->id() < kDeviceGroupCount) {
            entry->setText(tr(kDeviceGroups[entry->id()].text));
        } else if (entry && entry->isDevice()) {
            entry->setText(deviceText(entry->address(), listedPhases().value(entry->address())));
        }
    }
    ui->widgetSearchDevice->translate();
    for (int i = 0; i < ui->stackedWidget->count(); ++i) {
        QWidget *page = ui->stackedWidget->widget(i);
        if (page->metaObject()->indexOfMethod("translate()") >= 0) {
            QMetaObject::invokeMethod(page, "translate", Qt::DirectConnection);
        }
    }
    showLanguageOnButton();
    // What the pages told the ticker again is shown now, not at its next turn.
    refreshTicker(ui->lblStatusFault, m_faultTexts);
    refreshTicker(ui->lblStatusAlarm, m_alarmTexts);

    LogReader reader;
    reader.updateConfig(QStringLiteral("LANGUAGE"), code);
}

void Home::showChangeLogInfoDlg()
{
    if (m_logoDialog->exec() != 0) {
        loadLogoInfo();
    }
}

void Home::loadLogoInfo()
{
    QFile file(LogoInfoDialog::brandingFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return;
    }
    // Four Base64 lines of pictures within the dialog's bound are far less than this.
    constexpr qint64 maxBrandingBytes = 8 * LogoPicture::MaxFileBytes;
    if (file.size() > maxBrandingBytes) {
        CLOG(CLog::RWARNING, "ed.dat of %lld bytes not read", file.size());
        NoticeBoard::tellEntry(file.fileName(), tr("the whole file"),
                               tr("%1 bytes, more than the %2 it may hold; not read")
                                   .arg(file.size())
                                   .arg(maxBrandingBytes));
        showLogo(QPixmap());
        return;
    }
    QList<QByteArray> lines;
    while (!file.atEnd() && lines.size() < 4) {
        QByteArray line = file.readLine();
        const int zero = line.indexOf('\0');
        if (zero >= 0) {
            line.truncate(zero);
        }
        // Only the line end goes: a last line without one keeps its last character.
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        lines.append(line);
    }
    if (lines.size() < 3 || lines.at(2).isEmpty()) {
        return;
    }
    const QImage logo = LogoPicture::decode(QByteArray::fromBase64(lines.at(2)));
    if (logo.isNull()) {
        NoticeBoard::tellEntry(
            file.fileName(), tr("logo picture (line 3)"),
            tr("not a picture, or more than %1 x %1 pixels; not shown").arg(LogoPicture::MaxSide));
    }
    showLogo(QPixmap::fromImage(logo));
}

void Home::showLogo(const QPixmap &logo)
{
    m_logo = logo;
    fitLogo();
}

void Home::fitLogo()
{
    // A logo larger than the head is shrunk to fit it rather than cut off; smaller ones
    // are shown as they are.
    const int width = qMin(ui->lblLogo->maximumWidth(), qMax(ui->lblLogo->minimumWidth(), 1));
    const QSize box(width, ui->widgetHead->maximumHeight());
    QPixmap shown = m_logo;
    if (!shown.isNull() && (shown.width() > box.width() || shown.height() > box.height())) {
        shown = shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    ui->lblLogo->setPixmap(shown);
}

void Home::windowStatusButtonClick()
{
    QObject *button = sender();
    if (button == ui->btnClose1) {
        close();
    } else if (button == ui->btnMin1) {
        showMinimized();
    }
}

void Home::targetDeviceList()
{
    auto *button = qobject_cast<QToolButton *>(sender());
    if (!button) {
        return;
    }
    // The parameter page takes the body's size below; it must stand by then.
    createOtherPages();
    const bool show = ui->frameEquip->isHidden();
    ui->frameEquip->setVisible(show);
    button->setIcon(picture(show ? QStringLiteral("1_03_1") : QStringLiteral("1_03_2")));
    QTimer::singleShot(100, this, &Home::adjustArea);
}

void Home::adjustArea()
{
    QWidget *stack = ui->stackedWidget;
    qDebug() << "stackedWidget parent:" << stack->parentWidget()->size();
    qDebug() << "stackedWidget:" << stack->size();
    for (int i = 0; i < ui->stackedWidget->count(); ++i) {
        QWidget *page = ui->stackedWidget->widget(i);
        if (page->objectName() == QLatin1String("widgetConfigure")) {
            qDebug() << "resize configure";
            page->setMaximumSize(stack->width(), stack->height());
            return;
        }
    }
}

bool Home::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        switch (event->type()) {
        case QEvent::Paint:
            // After this paint and the rest of the window's: a timer of 0 ms fires once
            // the event loop has nothing else queued before it.
            if (m_pageFactory && !m_otherPagesQueued) {
                m_otherPagesQueued = true;
                QTimer::singleShot(0, this, &Home::createOtherPages);
            }
            break;
        case QEvent::Resize:
            if (!isMaximized()) {
                computeEdges();
            }
            break;
        case QEvent::HoverMove: {
            const QPoint pos = static_cast<QHoverEvent *>(event)->pos();
            updateCursor(pos);
            if (m_dragging) {
                move(this->pos() + pos - m_pressPos);
            }
            break;
        }
        case QEvent::MouseButtonPress:
            m_pressPos = static_cast<QMouseEvent *>(event)->pos();
            if (startsDrag(m_pressPos)) {
                m_dragging = true;
                emit moveStart();
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                fillScreen();
                for (int i = 0; i < ui->stackedWidget->count(); ++i) {
                    ui->stackedWidget->widget(i)->update();
                }
                emit moveEnd();
            }
            m_dragging = false;
            setCursor(Qt::ArrowCursor);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Home::fillScreen()
{
    if (QScreen *current = screen()) {
        setGeometry(current->availableGeometry());
    }
}

void Home::computeEdges()
{
    const int w = width();
    const int h = height();
    m_edges[Left] = QRect(QPoint(0, 3), QPoint(2, h - 4));
    m_edges[Right] = QRect(QPoint(w - 3, 3), QPoint(w - 1, h - 4));
    m_edges[Top] = QRect(QPoint(3, 0), QPoint(w - 4, 2));
    m_edges[Bottom] = QRect(QPoint(3, h - 3), QPoint(w - 4, h - 1));
    m_edges[TopLeft] = QRect(QPoint(0, 0), QPoint(2, 2));
    m_edges[TopRight] = QRect(QPoint(w - 3, 0), QPoint(w - 1, 2));
    m_edges[BottomLeft] = QRect(QPoint(0, h - 3), QPoint(2, h - 1));
    m_edges[BottomRight] = QRect(QPoint(w - 3, h - 3), QPoint(w - 1, h - 1));
}

void Home::updateCursor(const QPoint &pos)
{
    if (m_edges[Left].contains(pos) || m_edges[Right].contains(pos)) {
        setCursor(Qt::SizeHorCursor);
    } else if (m_edges[Top].contains(pos) || m_edges[Bottom].contains(pos)) {
        setCursor(Qt::SizeVerCursor);
    } else if (m_edges[TopLeft].contains(pos) || m_edges[BottomRight].contains(pos)) {
        setCursor(Qt::SizeFDiagCursor);
    } else if (m_edges[TopRight].contains(pos) || m_edges[BottomLeft].contains(pos)) {
        setCursor(Qt::SizeBDiagCursor);
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

bool Home::startsDrag(const QPoint &pos) const
{
    for (const QRect &edge : m_edges) {
        if (edge.contains(pos)) {
            return false;
        }
    }
    const QWidget *under = childAt(pos);
    return under == ui->lblLogo || under == ui->widgetMenuContainer || under == ui->widgetCtrlBtns;
}

void Home::resizeEvent(QResizeEvent *event)
{
    if (!isMaximized()) {
        showMaximized();
    }
    if (Screen::isSmall(this)) {
        ui->lblLogo->setFixedWidth(250);
        ui->frameEquip->setFixedWidth(250);
        fitLogo();
    }
    QWidget::resizeEvent(event);
}

void Home::closeEvent(QCloseEvent *event)
{
    MsgBox::instance();
    if (MsgBox::question(tr("Close"), tr("Are you sure to quit?")) != 1) {
        event->ignore();
        return;
    }
    ModBus::instance()->closing = true;
    event->accept();
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}
