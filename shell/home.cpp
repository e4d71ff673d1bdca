#include "home.h"
#include "ui_home.h"

#include "appfolder.h"
#include "clog.h"
#include "communication.h"
#include "devicetree.h"
#include "externaltools.h"
#include "faultticker.h"
#include "headerlogo.h"
#include "languageswitch.h"
#include "logreader.h"
#include "mainpagepictures.h"
#include "modbus.h"
#include "msgbox.h"
#include "noticeline.h"
#include "pagefactory.h"
#include "readadddevicethread.h"
#include "screen.h"
#include "searchdevicepanel.h"
#include "treeitem.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>

namespace {

QIcon picture(const QString &name)
{
    return QIcon(mainPagePicture(name));
}

} // namespace

Home::Home(PageFactory &pages, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Home)
{
    // Before the form: changing the flags of a window with children styles them all again.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // The form's search panel is the link's first user and so creates it.
    ui->setupUi(this);
    // The window fills its screen and never grows past it: a page or a language that
    // asks a few pixels more squeezes the body rather than pushing the serial port
    // panel and the alarm line off the screen.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    ModBus::instance();
    // A message from any page is then a box over this window, however early it comes.
    MsgBox::setMainWindow(this);
    m_logo = new HeaderLogo(ui->lblLogo, ui->widgetHead, this);

    m_tree = new DeviceTree(ui->widgetEquipTree, ui->widgetSearchDevice, this);
    connect(m_tree, &DeviceTree::deviceSelected, this, &Home::deviceSelected);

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

    // Store and description troubles are told at the foot, quietly, once each: on a row of
    // their own just above the alarm and fault lines, as wide as the window, so that a whole
    // sentence (the port that went away, with its name) is read on a small screen too. The
    // row takes no room while nothing is told.
    auto *notice = new NoticeLine(ui->frameStatus->parentWidget());
    notice->setContentsMargins(10, 2, 10, 2);
    if (auto *column = qobject_cast<QBoxLayout *>(ui->frameStatus->parentWidget()->layout())) {
        column->insertWidget(column->indexOf(ui->frameStatus), notice);
    }

    m_ticker = new FaultTicker(ui->lblStatusAlarm, ui->lblStatusFault, this);
    // Closing sets `connected` only after it told its listeners.
    connect(ModBus::instance(), &ModBus::disconnectDeviceSignal, this, &Home::portStateChanged,
            Qt::QueuedConnection);
    // At once: the switch may be on again before the queued call runs.
    connect(ModBus::instance(), &ModBus::disconnectDeviceSignal, m_tree, &DeviceTree::portClosed);
    connect(ModBus::instance(), &ModBus::deviceConnChanged, this, &Home::portStateChanged);
    connect(ModBus::instance(), &ModBus::reconnectDeviceFinishedSignal, this,
            &Home::portStateChanged);
    // The traffic page shows the line's noise only while it records; the file log always.
    connect(ModBus::instance(), &ModBus::strayBytesHeard, this,
            [](const QString &text) { CLOG_TEXT(CLog::RWARNING, text); });

    m_language = qApp->property("language").toString();
    showLanguageOnButton();

    createPages(pages);
    // After the pages: the device main page publishes the probe register the tree needs.
    if (m_tree->load()) {
        startCurvePolling();
    }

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
        m_logo->show(QPixmap(logo));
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
    m_tree->checkOnline();
}

void Home::checkDeviceOnlineResult(int server, bool online)
{
    m_tree->probeResult(server, online);
}

void Home::equipClicked()
{
    m_tree->select(qobject_cast<TreeItem *>(sender()));
}

void Home::moveDevice(int from, int to)
{
    m_tree->moveDevice(from, to);
}

void Home::equipToggle(bool expand)
{
    m_tree->toggle(qobject_cast<TreeItem *>(sender()), expand);
}

void Home::rescanEquip()
{
    m_tree->rescan();
}

void Home::refreshEquip(int address, int result)
{
    m_tree->refresh(address, result);
}

void Home::rescanEquipFinished()
{
    m_tree->rescanFinished();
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
        ExternalTools::open(QStringLiteral("help"));
        return;
    }
    if (clicked == ui->btnFireware) {
        // Without its tool the port stays with this program: closing it would only cut the
        // line for nothing.
        const QString tool = ExternalTools::file(QStringLiteral("firmwareUpgradePath"));
        if (tool.isEmpty()) {
            return;
        }
        // The firmware tool needs the serial port for itself.
        if (ModBus::instance()->connected) {
            ui->widgetSearchDevice->onBtnOpenCommClicked();
        }
        ExternalTools::launch(tool);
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
    ExternalTools::open(key);
}

void Home::recordFault(int level, const QString &text)
{
    m_ticker->record(level, text);
}

void Home::clearFaults()
{
    m_ticker->clear();
}

void Home::portStateChanged()
{
    // Without a line no fault reading can confirm what the ticker says.
    if (!ModBus::instance()->connected) {
        clearFaults();
        m_tree->portClosed();
        return;
    }
    if (sender() == ModBus::instance()) {
        m_tree->portOpened();
    }
}

void Home::timeoutShowFault()
{
    m_ticker->turn();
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
    m_tree->translate();
    ui->widgetSearchDevice->translate();
    for (int i = 0; i < ui->stackedWidget->count(); ++i) {
        QWidget *page = ui->stackedWidget->widget(i);
        if (page->metaObject()->indexOfMethod("translate()") >= 0) {
            QMetaObject::invokeMethod(page, "translate", Qt::DirectConnection);
        }
    }
    showLanguageOnButton();
    m_ticker->refresh();

    LogReader reader;
    reader.updateConfig(QStringLiteral("LANGUAGE"), code);
}

void Home::showChangeLogInfoDlg()
{
    m_logo->editBranding();
}

void Home::loadLogoInfo()
{
    m_logo->loadBranding();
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
    for (int i = 0; i < ui->stackedWidget->count(); ++i) {
        QWidget *page = ui->stackedWidget->widget(i);
        if (page->objectName() == QLatin1String("widgetConfigure")) {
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
        m_logo->fit();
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
