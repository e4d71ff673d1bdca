// The main window: pages and menu, alarm and fault ticker, help and firmware,
// quitting and the order of shutdown.
#include "messagewatcher.h"
#include "windowfixture.h"

#include "apppages.h"
#include "desktop.h"
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "modbus.h"
#include "pagefactory.h"
#include "screen.h"
#include "searchdevicepanel.h"
#include "testmessages.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMap>
#include <QMutex>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Renders at 36×36 and in ARGB32, so that icons compare pixel by pixel.
QImage pictureOf(const QIcon &icon)
{
    return icon.pixmap(36, 36).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Goes through pictureOf, so the expected picture is made exactly like the button's own.
QImage resourcePicture(const QString &name)
{
    return pictureOf(QIcon(QStringLiteral(":/mainpage/pic/mainpage/%1.png").arg(name)));
}

// The shutdown steps as they happen, from any thread.
class Journal
{
public:
    // The mutex is needed because workers note their steps from their own threads while the test
    // reads from the GUI thread.
    void note(const QString &step)
    {
        QMutexLocker locker(&m_mutex);
        m_steps.append(step);
    }
    // Returns a copy taken under the lock, so the caller reads it without holding the mutex.
    QStringList steps()
    {
        QMutexLocker locker(&m_mutex);
        return m_steps;
    }

private:
    QMutex m_mutex;
    QStringList m_steps;
};

// Polls the link from its own thread the way the curve-polling worker does, and
// takes its time to wind down once asked to stop.
class LinkPoller : public QObject
{
    Q_OBJECT
public:
    // Keeps a reference to the journal, which must outlive the thread that runs this object.
    LinkPoller(Journal &journal, const QString &name)
        : m_journal(journal)
        , m_name(name)
    {
    }

public slots:
    // Blocks the thread until an interruption is asked for, so QThread::quit has no effect before
    // this returns. After the stop it pauses 300 ms and reads once more before noting that it
    // stopped. The journal's order therefore shows whether the link still stood when the worker
    // finished.
    void run()
    {
        while (!QThread::currentThread()->isInterruptionRequested()) {
            ModBus::instance()->readRegisterValue(1, 0x210, 1);
            QThread::msleep(5);
        }
        QThread::msleep(300);
        ModBus::instance()->readRegisterValue(1, 0x210, 1);
        m_journal.note(m_name + QStringLiteral(" stopped"));
    }

private:
    Journal &m_journal;
    QString m_name;
};

// The poller gets no parent, because a parented object cannot be moved to another thread. It is
// deleted through deleteLater when the thread finishes, and the thread itself belongs to the given
// parent. The thread starts at once, so polling begins before this returns.
QThread *startPoller(Journal &journal, const QString &name, QObject *parent)
{
    auto *thread = new QThread(parent);
    auto *poller = new LinkPoller(journal, name);
    poller->moveToThread(thread);
    QObject::connect(thread, &QThread::started, poller, &LinkPoller::run);
    QObject::connect(thread, &QThread::finished, poller, &QObject::deleteLater);
    thread->start();
    return thread;
}

// A page that runs a thread of its own into the link, as the curve panel does.
class ThreadedPage : public QWidget
{
    Q_OBJECT
public:
    // The thread is started while the page is being built and is a child of the page.
    explicit ThreadedPage(Journal &journal)
        : m_thread(startPoller(journal, QStringLiteral("page worker"), this))
    {
    }
    // Asks the loop to end, ends the event loop and waits, which takes at least the poller's 300
    // ms pause. This must finish before QObject deletes the child QThread, because destroying a
    // thread that is still running aborts the program.
    ~ThreadedPage() override
    {
        m_thread->requestInterruption();
        m_thread->quit();
        m_thread->wait();
    }

private:
    QThread *m_thread;
};

// Runs `seen` for every event of one type that reaches the watched object.
class EventWatch : public QObject
{
public:
    // Installs itself on the watched object; the watch must be destroyed before that object, or
    // the filter is left pointing at freed memory.
    EventWatch(QObject *watched, QEvent::Type type, std::function<void()> seen)
        : m_type(type)
        , m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

protected:
    // Only calls the callback and always returns false, so the watched object still handles every
    // event.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type) {
            m_seen();
        }
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

// A factory that records which window asked for the main and history pages. It gives nothing for
// curve, statistics and configuration, and gives a worker-running page for history only when a
// journal is set.
class TestPages : public PageFactory
{
public:
    Journal *journal = nullptr;
    QList<Home *> homes;

    QWidget *createMainPage(Home &home) override
    {
        homes.append(&home);
        auto *page = new QLabel(QStringLiteral("main"));
        // A deliberately different name, so the test can see that the window renames the page it
        // receives.
        page->setObjectName(QStringLiteral("someOtherName"));
        return page;
    }
    QWidget *createHistoryPage(Home &home) override
    {
        homes.append(&home);
        return journal ? new ThreadedPage(*journal) : nullptr;
    }
    // The pages this test does not need: a factory may give none.
    QWidget *createCurvePage(Home &) override { return nullptr; }
    QWidget *createStatisticsPage(Home &) override { return nullptr; }
    QWidget *createConfigurePage(Home &) override { return nullptr; }
};

// Returns the timer only if its period is exactly 3000 ms. Any other period gives nullptr, which
// fails the calling test at its QVERIFY.
QTimer *tickerOf(Home &home)
{
    QTimer *timer = home.findChild<QTimer *>(QStringLiteral("tickerTimer"));
    return timer && timer->interval() == 3000 ? timer : nullptr;
}

// Sends a timer event carrying the timer's own id, so QTimer emits timeout at once and a turn runs
// without waiting three seconds.
void tick(QTimer *timer)
{
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
}

using Fault = QPair<int, QString>;

} // namespace

// QList<Fault> must be registered as a metatype before it can serve as a QTest data column.
Q_DECLARE_METATYPE(QList<Fault>)

class TestHomeWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesAreStackedInOrder();
    void factoryPagesAreNamedAndStacked();
    void menuShowsPages_data();
    void menuShowsPages();

    void ticker_data();
    void ticker();
    void tickerRestsUntilATextComes();

    void openExternal_data();
    void openExternal();
    void firmwareClosesAnOpenPortFirst();
    void firmwareLeavesAClosedPortClosed();
    void firmwareWithoutItsToolKeepsThePortOpen();

    void deviceColumnToggle();
    void lowScreens_data();
    void lowScreens();
    void dragByTheHead();

    void quitConfirmation_data();
    void quitConfirmation();
    void quitDuringASearchThatLosesItsPort();
    void shutdownStopsWorkersBeforeTheLink();

private:
    std::unique_ptr<AppFolderFixture> m_app;
};

void TestHomeWindow::initTestCase()
{
    initKarvelResources();
    // The expected texts of these tests are English, so the language is set once here and set back
    // to "en" in cleanup.
    qApp->setProperty("language", QStringLiteral("en"));
}

void TestHomeWindow::init()
{
    m_app = std::make_unique<AppFolderFixture>();
    QVERIFY(m_app->isValid());
}

void TestHomeWindow::cleanup()
{
    // Clears the stub opener and sets the height override to 0, so that no row's stub or screen
    // height carries over to the next.
    Desktop::setOpenerForTesting({});
    Screen::setAvailableHeightForTesting(0);
    qApp->setProperty("language", QStringLiteral("en"));
    m_app.reset();
}

void TestHomeWindow::pagesAreStackedInOrder()
{
    AppPages pages;
    Home home(pages);
    auto *stack = home.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(stack);
    // The first paint needs the main page alone; the others come right after it.
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->widget(0)->objectName(), QStringLiteral("widgetMainPage"));
    QSignalSpy complete(&home, &Home::pagesComplete);
    // What the first paint shows stays where it is when the other pages join the stack.
    const QStringList shown{"frameMenu", "frameEquip", "frameStatus", "stackedWidget",
                            "widgetMainPage"};
    QMap<QString, QRect> atFirstPaint;
    // Records the geometry of each named widget and the stack's page count at the first paint
    // only; the isEmpty check keeps later paints from overwriting them.
    EventWatch firstPaint(&home, QEvent::Paint, [&]() {
        if (atFirstPaint.isEmpty()) {
            for (const QString &name : shown) {
                const auto *widget = home.findChild<QWidget *>(name);
                atFirstPaint.insert(name, widget ? widget->geometry() : QRect());
            }
            // The page count is stored as the width of a dummy rectangle, so it fits into the same
            // map as the geometries.
            atFirstPaint.insert(QStringLiteral("pages"), QRect(0, 0, stack->count(), 1));
        }
    });
    home.fillScreen();
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QTRY_COMPARE(complete.count(), 1);
    QCOMPARE(atFirstPaint.value(QStringLiteral("pages")).width(), 1);
    // Lets pending layout events run before the geometries are compared, so that a late relayout
    // would show up as a difference.
    QApplication::processEvents();
    for (const QString &name : shown) {
        QCOMPARE(home.findChild<QWidget *>(name)->geometry(), atFirstPaint.value(name));
    }
    const QStringList names{"widgetMainPage", "widgetCurve",         "widgetStatistics",
                            "widgetHistory",  "widgetCommunication", "widgetConfigure"};
    QCOMPARE(stack->count(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(stack->widget(i)->objectName(), names.at(i));
    }
    QCOMPARE(stack->currentIndex(), 0);
    // Every page is the program's own: the window stands complete.
    const QStringList classes{"DeviceMainPage", "Curve",         "Statistics",
                              "History",        "Communication", "Configure"};
    for (int i = 0; i < classes.size(); ++i) {
        // Each place in the stack holds the program's own page class, not a placeholder.
        QCOMPARE(QString::fromLatin1(stack->widget(i)->metaObject()->className()), classes.at(i));
    }
}

void TestHomeWindow::factoryPagesAreNamedAndStacked()
{
    TestPages pages;
    Home home(pages);
    home.show();
    QTRY_VERIFY(home.pagesAreComplete());
    // Only the main and history creators record their caller, so exactly two entries, both this
    // window, prove that the factory was called with the window that builds the pages.
    QCOMPARE(pages.homes, (QList<Home *>{&home, &home}));
    auto *stack = home.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QCOMPARE(stack->count(), 6);
    auto *main = qobject_cast<QLabel *>(stack->widget(0));
    QVERIFY(main);
    QCOMPARE(main->text(), QStringLiteral("main"));
    QCOMPARE(main->objectName(), QStringLiteral("widgetMainPage"));
    // A page the factory could not build keeps its place in the stack, empty.
    QCOMPARE(stack->widget(3)->metaObject(), &QWidget::staticMetaObject);
    QCOMPARE(stack->widget(3)->objectName(), QStringLiteral("widgetHistory"));
    QCOMPARE(stack->widget(5)->objectName(), QStringLiteral("widgetConfigure"));
}

void TestHomeWindow::menuShowsPages_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("page");
    // Each name is compared with this column to choose the "_c" picture, so an empty value leaves
    // every button unlit.
    QTest::addColumn<QString>("lit"); // the page button showing its "_c" picture, or none

    QTest::newRow("statistics") << QStringList{"btnStatistics"} << "widgetStatistics"
                                << "statistics";
    QTest::newRow("history") << QStringList{"btnHistory"} << "widgetHistory"
                             << "history";
    QTest::newRow("communication") << QStringList{"btnCommunication"} << "widgetCommunication"
                                   << "communication";
    QTest::newRow("configure") << QStringList{"btnConfigure"} << "widgetConfigure"
                               << "configure";
    QTest::newRow("back to the main page")
        << QStringList{"btnConfigure", "btnMainPage"} << "widgetMainPage"
        << "main";
    // Help opens a document and changes no page, so the history page stays current, yet no page
    // button stays lit.
    QTest::newRow("help leaves the page, no button lit")
        << QStringList{"btnHistory", "btnHelp"} << "widgetHistory"
        << "";
}

void TestHomeWindow::menuShowsPages()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, page);
    QFETCH(QString, lit);

    // The stub opener reports success without starting anything, so help opens no real viewer
    // during the test.
    Desktop::setOpenerForTesting([](const QUrl &) { return true; });
    MessageWatcher answerer;
    AppPages pages;
    Home home(pages);
    for (const QString &name : qAsConst(clicks)) {
        auto *button = home.findChild<QToolButton *>(name);
        QVERIFY2(button, qPrintable(name));
        button->click();
    }
    auto *stack = home.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QCOMPARE(stack->currentWidget()->objectName(), page);

    const QList<QPair<QString, QString>> buttons{{"btnMainPage", "main"},
                                                 {"btnStatistics", "statistics"},
                                                 {"btnHistory", "history"},
                                                 {"btnCommunication", "communication"},
                                                 {"btnConfigure", "configure"}};
    for (const auto &entry : buttons) {
        auto *button = home.findChild<QToolButton *>(entry.first);
        // For example, with "history" lit, btnHistory must show "history_c" and every other button
        // its plain picture.
        const QString expected = entry.second == lit ? entry.second + "_c" : entry.second;
        QVERIFY2(pictureOf(button->icon()) == resourcePicture(expected), qPrintable(entry.first));
    }
}

void TestHomeWindow::ticker_data()
{
    QTest::addColumn<QList<Fault>>("reports");
    QTest::addColumn<QStringList>("alarmTicks");
    QTest::addColumn<QStringList>("faultTicks");

    QTest::newRow("nothing reported")
        << QList<Fault>() << QStringList{"", ""} << QStringList{"", ""};
    // Level 0 and, as the next row shows, negative levels go to the alarm line; a single text is
    // shown again at every turn.
    QTest::newRow("one alarm stays")
        << QList<Fault>{{0, "Battery low"}}
        << QStringList{"Battery low", "Battery low", "Battery low"} << QStringList{"", "", ""};
    QTest::newRow("two alarms alternate")
        << QList<Fault>{{0, "A1"}, {-2, "A2"}} << QStringList{"A1", "A2", "A1", "A2"}
        << QStringList{"", "", "", ""};
    // Only the newest two alarms are kept, so A1 drops out and A2 and A3 alternate.
    QTest::newRow("three alarms keep the newest two")
        << QList<Fault>{{0, "A1"}, {0, "A2"}, {0, "A3"}} << QStringList{"A2", "A3", "A2"}
        << QStringList{"", "", ""};
    // Levels 1 and 2 both go to the fault line, while the level 0 text stays alone on the alarm
    // line.
    QTest::newRow("levels above zero are faults")
        << QList<Fault>{{1, "Overload"}, {2, "Fan locked"}, {0, "Grid low"}}
        << QStringList{"Grid low", "Grid low", "Grid low"}
        << QStringList{"Overload", "Fan locked", "Overload"};
    // The empty texts coming after A1 and F1 clear both lines, so nothing is shown at any turn.
    QTest::newRow("empty texts clear, as the device page sends them")
        << QList<Fault>{{0, "A1"}, {1, "F1"}, {0, ""}, {0, ""}, {1, ""}, {1, ""}}
        << QStringList{"", ""} << QStringList{"", ""};
    // An empty fault text recorded before "Overload" takes a turn of its own, so the line
    // alternates between the text and blank.
    QTest::newRow("an empty text and a fault blink")
        << QList<Fault>{{1, ""}, {1, "Overload"}} << QStringList{"", "", ""}
        << QStringList{"Overload", "", "Overload"};
    QTest::newRow("markup is shown as text")
        << QList<Fault>{{1, "<b>Bus</b> &amp; fan"}} << QStringList{""}
        << QStringList{"<b>Bus</b> &amp; fan"};
}

void TestHomeWindow::ticker()
{
    QFETCH(QList<Fault>, reports);
    QFETCH(QStringList, alarmTicks);
    QFETCH(QStringList, faultTicks);

    AppPages pages;

    Home home(pages);
    QTimer *timer = tickerOf(home);
    QVERIFY(timer);
    auto *resume = home.findChild<QTimer *>(QStringLiteral("tickerResume"));
    QVERIFY(resume);
    // Empty lines do not wake the window.
    QVERIFY(!timer->isActive() && !resume->isActive());
    for (const Fault &report : qAsConst(reports)) {
        home.recordFault(report.first, report.second);
    }
    // A text to show brings the turns back; texts that show as nothing leave them resting.
    const auto showsText = [](const QStringList &ticks) {
        return std::any_of(ticks.cbegin(), ticks.cend(),
                           [](const QString &text) { return !text.isEmpty(); });
    };
    // A timer must be running exactly when some expected turn shows text; rows whose every turn is
    // blank must leave both timers resting.
    QCOMPARE(timer->isActive() || resume->isActive(),
             showsText(alarmTicks) || showsText(faultTicks));
    auto *alarm = home.findChild<QLabel *>(QStringLiteral("lblStatusAlarm"));
    auto *fault = home.findChild<QLabel *>(QStringLiteral("lblStatusFault"));
    // The fault line must be plain text, so markup in a device's fault text is shown literally and
    // not rendered.
    QCOMPARE(fault->textFormat(), Qt::PlainText);
    // Both tick lists of every row have the same length, so the alarm list's size drives both
    // comparisons.
    for (int i = 0; i < alarmTicks.size(); ++i) {
        tick(timer);
        QCOMPARE(alarm->text(), alarmTicks.at(i));
        QCOMPARE(fault->text(), faultTicks.at(i));
    }
}

void TestHomeWindow::tickerRestsUntilATextComes()
{
    AppPages pages;
    Home home(pages);
    QTimer *timer = tickerOf(home);
    QVERIFY(timer);
    auto *alarm = home.findChild<QLabel *>(QStringLiteral("lblStatusAlarm"));
    auto *fault = home.findChild<QLabel *>(QStringLiteral("lblStatusFault"));
    // The waits below run the real 3 s timer, up to three turns each, so this test can take
    // several seconds.
    const int turn = timer->interval();

    // One text: shown at the next turn, after which every turn would show it again, so the
    // ticker rests with it on screen.
    home.recordFault(0, QStringLiteral("A1"));
    QTRY_COMPARE_WITH_TIMEOUT(alarm->text(), QStringLiteral("A1"), 3 * turn);
    QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 3 * turn);
    QCOMPARE(alarm->text(), QStringLiteral("A1"));

    // A second text while it rests: both are shown in turn.
    home.recordFault(0, QStringLiteral("A2"));
    QTRY_COMPARE_WITH_TIMEOUT(alarm->text(), QStringLiteral("A2"), 3 * turn);
    QVERIFY(timer->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(alarm->text(), QStringLiteral("A1"), 3 * turn);

    // Emptied with the port closed, it rests; the next unit's fault still reaches its line.
    home.clearFaults();
    QVERIFY(alarm->text().isEmpty());
    QVERIFY(!timer->isActive());
    home.recordFault(1, QStringLiteral("F1"));
    QTRY_COMPARE_WITH_TIMEOUT(fault->text(), QStringLiteral("F1"), 3 * turn);
    QVERIFY(alarm->text().isEmpty());
}

void TestHomeWindow::openExternal_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("language");
    // Any "@APP@" in it is replaced with the application folder before it is written.
    QTest::addColumn<QString>("appXml");    // content of xml/app.xml; "-" for none
    QTest::addColumn<QStringList>("files"); // files made in the application folder
    QTest::addColumn<bool>("launches");     // what the desktop handler answers
    QTest::addColumn<QString>("opened");    // handed to the handler; relative to the app
    QTest::addColumn<QString>("message");

    const QString none = QStringLiteral("-");
    const QString firmware = QStringLiteral("<node><firmwareUpgradePath>%1</firmwareUpgradePath>"
                                            "<frameInterval>100</frameInterval></node>");
    QTest::newRow("help in Chinese")
        << "btnHelp"
        << "cn" << none << QStringList{"help/help-cn.pdf", "help/help-en.pdf"} << true
        << "help/help-cn.pdf"
        << "";
    QTest::newRow("help in English")
        << "btnHelp"
        << "en" << none << QStringList{"help/help-cn.pdf", "help/help-en.pdf"} << true
        << "help/help-en.pdf"
        << "";
    // Only the document of the current language is opened. With help-en.pdf missing, the Chinese
    // one is not used instead, and nothing is opened.
    QTest::newRow("help document missing")
        << "btnHelp"
        << "en" << none << QStringList{"help/help-cn.pdf"} << true << ""
        << "Dest file is not exists.";
    QTest::newRow("help folder missing") << "btnHelp"
                                         << "cn" << none << QStringList() << true << ""
                                         << "Dest file is not exists.";
    QTest::newRow("help does not start")
        << "btnHelp"
        << "cn" << none << QStringList{"help/help-cn.pdf"} << false << "help/help-cn.pdf"
        << "Starting dest file fail.";
    QTest::newRow("firmware beside the program")
        << "btnFireware"
        << "cn" << firmware.arg("tools/flash.bin") << QStringList{"tools/flash.bin"} << true
        << "tools/flash.bin"
        << "";
    // Blanks, newlines and tabs around the path are trimmed before it is resolved against the
    // application folder.
    QTest::newRow("firmware path with blanks around it")
        << "btnFireware"
        << "cn" << firmware.arg("\n  tools/flash.bin \t") << QStringList{"tools/flash.bin"} << true
        << "tools/flash.bin"
        << "";
    QTest::newRow("firmware by absolute path")
        << "btnFireware"
        << "cn" << firmware.arg("@APP@/other/flash.bin") << QStringList{"other/flash.bin"} << true
        << "other/flash.bin"
        << "";
    // The message names the full path of the file it looked for.
    QTest::newRow("firmware file missing")
        << "btnFireware"
        << "cn" << firmware.arg("tools/flash.bin") << QStringList() << true << ""
        << "Dest file is not exists.\n@APP@/tools/flash.bin";
    QTest::newRow("firmware does not start")
        << "btnFireware"
        << "cn" << firmware.arg("tools/flash.bin") << QStringList{"tools/flash.bin"} << false
        << "tools/flash.bin"
        << "Starting dest file fail.";
    QTest::newRow("no app.xml") << "btnFireware"
                                << "cn" << none << QStringList() << true << ""
                                << "Can not find app.xml";
    QTest::newRow("no firmware element")
        << "btnFireware"
        << "cn"
        << "<node><frameInterval>100</frameInterval></node>" << QStringList() << true << ""
        << "Can not find firmwareUpgradePath in app.xml";
    // Only a direct child of the root element is found, so a nested firmwareUpgradePath counts as
    // missing even though its file exists.
    QTest::newRow("firmware element nested deeper")
        << "btnFireware"
        << "cn"
        << "<node><x><firmwareUpgradePath>a</firmwareUpgradePath></x></node>" << QStringList{"a"}
        << true << ""
        << "Can not find firmwareUpgradePath in app.xml";
    QTest::newRow("empty firmware path")
        << "btnFireware"
        << "cn" << firmware.arg("  ") << QStringList() << true << ""
        << "firmwareUpgradePath is not a valid path";
    // A file that is not well-formed, has another root element or is garbage opens nothing and
    // shows no message.
    QTest::newRow("app.xml not well-formed")
        << "btnFireware"
        << "cn"
        << "<node><firmwareUpgradePath>a</firmwareUpgradePath>" << QStringList{"a"} << true << ""
        << "";
    QTest::newRow("app.xml of another root")
        << "btnFireware"
        << "cn"
        << "<app><firmwareUpgradePath>a</firmwareUpgradePath></app>" << QStringList{"a"} << true
        << ""
        << "";
    QTest::newRow("app.xml garbage")
        << "btnFireware"
        << "cn" << QString::fromLatin1("\x01\xff<<>>&;") << QStringList() << true << ""
        << "";
}

void TestHomeWindow::openExternal()
{
    QFETCH(QString, button);
    QFETCH(QString, language);
    QFETCH(QString, appXml);
    QFETCH(QStringList, files);
    QFETCH(bool, launches);
    QFETCH(QString, opened);
    QFETCH(QString, message);

    qApp->setProperty("language", language);
    // The placeholder is replaced before comparing, so that expected messages can contain the
    // temporary folder's path.
    message.replace(QStringLiteral("@APP@"), m_app->path());
    if (appXml != QLatin1String("-")) {
        appXml.replace(QStringLiteral("@APP@"), m_app->path());
        QVERIFY(m_app->writeFile(QStringLiteral("xml/app.xml"), appXml.toUtf8()));
    }
    for (const QString &file : qAsConst(files)) {
        QVERIFY(m_app->writeFile(file, "content"));
    }
    QList<QUrl> urls;
    // The stub records each URL it is given and answers with the row's launch result, which covers
    // both a start that succeeds and one that fails.
    Desktop::setOpenerForTesting([&](const QUrl &url) {
        urls.append(url);
        return launches;
    });

    // Started elsewhere, so a relative path cannot be found through the working folder.
    const QString started = QDir::currentPath();
    // The working folder is moved to the temporary folder, so a relative path resolves only if the
    // window joins it to the application folder itself.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    MessageWatcher answerer;
    AppPages pages;
    Home home(pages);
    home.findChild<QToolButton *>(button)->click();
    // The working folder is restored before any comparison, so the later tests do not run from the
    // temporary folder.
    QVERIFY(QDir::setCurrent(started));

    QList<QUrl> expectedUrls;
    if (!opened.isEmpty()) {
        expectedUrls.append(QUrl::fromLocalFile(m_app->filePath(opened)));
    }
    QCOMPARE(urls, expectedUrls);
    QCOMPARE(answerer.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty()) {
        // The boxes shown for failures carry an empty title.
        QCOMPARE(answerer.titles(), QStringList{QString()});
    }
}

void TestHomeWindow::firmwareClosesAnOpenPortFirst()
{
    LineFixture line(m_app->path());
    QVERIFY(line.startLine());
    QVERIFY(m_app->writeFile(QStringLiteral("xml/app.xml"),
                             "<node><firmwareUpgradePath>flash.bin</firmwareUpgradePath></node>"));
    QVERIFY(m_app->writeFile(QStringLiteral("flash.bin"), "image"));

    AppPages pages;

    Home home(pages);
    home.findChild<QToolButton *>(QStringLiteral("btnOpenComm"))->click();
    QTRY_VERIFY(ModBus::instance()->connected);

    bool connectedAtLaunch = true;
    QList<QUrl> urls;
    // The stub is installed only after the port is open, and notes the link's state at the moment
    // of the launch.
    Desktop::setOpenerForTesting([&](const QUrl &url) {
        urls.append(url);
        connectedAtLaunch = ModBus::instance()->connected;
        return true;
    });
    home.findChild<QToolButton *>(QStringLiteral("btnFireware"))->click();
    QCOMPARE(urls, QList<QUrl>{QUrl::fromLocalFile(m_app->filePath(QStringLiteral("flash.bin")))});
    // The port was already closed when the tool started, not afterwards, and it stays closed.
    QVERIFY(!connectedAtLaunch);
    QVERIFY(!ModBus::instance()->connected);
}

void TestHomeWindow::firmwareLeavesAClosedPortClosed()
{
    LineFixture line(m_app->path());
    QVERIFY(line.startLine());
    QVERIFY(m_app->writeFile(QStringLiteral("xml/app.xml"),
                             "<node><firmwareUpgradePath>flash.bin</firmwareUpgradePath></node>"));
    QVERIFY(m_app->writeFile(QStringLiteral("flash.bin"), "image"));
    Desktop::setOpenerForTesting([](const QUrl &) { return true; });

    AppPages pages;

    Home home(pages);
    auto *openSwitch = home.findChild<QToolButton *>(QStringLiteral("btnOpenComm"));
    home.findChild<QToolButton *>(QStringLiteral("btnFireware"))->click();
    // The port switch was never pressed: it would stay disabled until an open result.
    QVERIFY(openSwitch->isEnabled());
    QVERIFY(!ModBus::instance()->connected);
}

void TestHomeWindow::firmwareWithoutItsToolKeepsThePortOpen()
{
    LineFixture line(m_app->path());
    QVERIFY(line.startLine());
    QVERIFY(m_app->writeFile(QStringLiteral("xml/app.xml"),
                             "<node><firmwareUpgradePath>flash.bin</firmwareUpgradePath></node>"));

    AppPages pages;
    Home home(pages);
    auto *openSwitch = home.findChild<QToolButton *>(QStringLiteral("btnOpenComm"));
    openSwitch->click();
    QTRY_VERIFY(ModBus::instance()->connected);

    QList<QUrl> urls;
    Desktop::setOpenerForTesting([&](const QUrl &url) {
        urls.append(url);
        return true;
    });
    MessageWatcher answerer;
    home.findChild<QToolButton *>(QStringLiteral("btnFireware"))->click();
    // The missing-file message gives the path in the platform's native separators.
    QCOMPARE(answerer.texts(),
             QStringList{QStringLiteral("Dest file is not exists.\n") +
                         QDir::toNativeSeparators(m_app->filePath(QStringLiteral("flash.bin")))});
    QVERIFY(urls.isEmpty());
    // Still open, and still answering: the port was never handed over.
    QVERIFY(ModBus::instance()->connected);
    QVERIFY(openSwitch->isEnabled());
    QSignalSpy answers(ModBus::instance(), &ModBus::readRegisterValueResult);
    ModBus::instance()->readRegisterValue(1, 0x0210, 1);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
    // The third argument of the result is the list of values read; one register asked gives one
    // value.
    QCOMPARE(answers.first().at(2).toList().size(), 1);
}

void TestHomeWindow::deviceColumnToggle()
{
    AppPages pages;
    Home home(pages);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QTRY_VERIFY(home.pagesAreComplete());
    auto *column = home.findChild<QFrame *>(QStringLiteral("frameEquip"));
    auto *toggle = home.findChild<QToolButton *>(QStringLiteral("btnExpand"));
    auto *stack = home.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    // The configuration page is at place 5 in the stack; its maximum size must follow the stack's
    // size whether the column is shown or hidden.
    QWidget *configure = stack->widget(5);

    toggle->click();
    QVERIFY(column->isHidden());
    QCOMPARE(pictureOf(toggle->icon()), resourcePicture("1_03_2"));
    // Waited for with QTRY, because the stack's new size is known only after the layout has run.
    QTRY_COMPARE(configure->maximumSize(), stack->size());

    toggle->click();
    QVERIFY(!column->isHidden());
    QCOMPARE(pictureOf(toggle->icon()), resourcePicture("1_03_1"));
    QTRY_COMPARE(configure->maximumSize(), stack->size());
}

void TestHomeWindow::lowScreens_data()
{
    QTest::addColumn<int>("availableHeight");
    QTest::addColumn<int>("columnWidth");
    QTest::addColumn<bool>("logoFixed");

    // Below 1000 pixels of available height, the device column narrows to 250 and the logo is
    // fixed at exactly 250. From 1000 pixels up, the column is 280 and the logo's minimum width is
    // 280.
    QTest::newRow("999 pixels") << 999 << 250 << true;
    QTest::newRow("1000 pixels") << 1000 << 280 << false;
}

void TestHomeWindow::lowScreens()
{
    QFETCH(int, availableHeight);
    QFETCH(int, columnWidth);
    QFETCH(bool, logoFixed);

    // Overrides the available height the window reads; cleanup sets it back to 0.
    Screen::setAvailableHeightForTesting(availableHeight);
    AppPages pages;
    Home home(pages);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QTRY_VERIFY(home.isMaximized());
    auto *column = home.findChild<QFrame *>(QStringLiteral("frameEquip"));
    auto *logo = home.findChild<QLabel *>(QStringLiteral("lblLogo"));
    QCOMPARE(column->maximumWidth(), columnWidth);
    QCOMPARE(column->minimumWidth(), columnWidth);
    QCOMPARE(logo->minimumWidth(), logoFixed ? 250 : 280);
    QCOMPARE(logo->maximumWidth() == 250, logoFixed);
    // The header logo is shrunk into the narrower head, not cut off.
    QVERIFY(logo->pixmap(Qt::ReturnByValue).width() <= logo->minimumWidth());
}

void TestHomeWindow::dragByTheHead()
{
    AppPages pages;
    Home home(pages);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QSignalSpy started(&home, &Home::moveStart);
    QSignalSpy ended(&home, &Home::moveEnd);

    auto *menuButton = home.findChild<QToolButton *>(QStringLiteral("btnStatistics"));
    // A click on a menu button must emit neither move signal; only a press on the head starts a
    // move.
    QTest::mouseClick(menuButton, Qt::LeftButton);
    QCOMPARE(started.count(), 0);
    QCOMPARE(ended.count(), 0);

    auto *logo = home.findChild<QLabel *>(QStringLiteral("lblLogo"));
    const QPoint grip(40, 20);
    QTest::mousePress(logo, Qt::LeftButton, Qt::NoModifier, grip);
    QCOMPARE(started.count(), 1);
    const QPoint start = home.pos();
    const QPoint inWindow = logo->mapTo(&home, grip);
    // A hover move 30 pixels right and 12 down from the grip must move the window by the same
    // offset.
    QHoverEvent move(QEvent::HoverMove, inWindow + QPoint(30, 12), inWindow);
    QCoreApplication::sendEvent(&home, &move);
    QCOMPARE(home.pos(), start + QPoint(30, 12));

    QTest::mouseRelease(logo, Qt::LeftButton, Qt::NoModifier, grip);
    QCOMPARE(ended.count(), 1);
    // Dropped, it fills the available area again (this test screen is narrower than
    // the window's minimum width, so only the position and height can be compared).
    QCOMPARE(home.pos(), home.screen()->availableGeometry().topLeft());
    QCOMPARE(home.height(), home.screen()->availableGeometry().height());

    // Without a press the pointer moves nothing.
    QHoverEvent idle(QEvent::HoverMove, inWindow + QPoint(30, 12), inWindow);
    QCoreApplication::sendEvent(&home, &idle);
    QCOMPARE(home.pos(), home.screen()->availableGeometry().topLeft());
}

void TestHomeWindow::quitConfirmation_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("quits");

    QTest::newRow("No keeps running") << "btnNo" << false;
    // An empty answer closes the box without pressing any button, which must count as No.
    QTest::newRow("closing the box keeps running") << "" << false;
    QTest::newRow("Yes quits") << "btnYes" << true;
}

void TestHomeWindow::quitConfirmation()
{
    QFETCH(QString, answer);
    QFETCH(bool, quits);

    LineFixture line(m_app->path());
    QVERIFY(line.startLine());
    AppPages pages;
    auto home = std::make_unique<Home>(pages);
    home->show();
    QVERIFY(QTest::qWaitForWindowExposed(home.get()));
    home->findChild<QToolButton *>(QStringLiteral("btnOpenComm"))->click();
    QTRY_VERIFY(ModBus::instance()->connected);

    MessageWatcher answerer;
    answerer.questionAnswer = answer;
    home->findChild<QToolButton *>(QStringLiteral("btnClose1"))->click();
    if (quits) {
        clearQuitRequest();
    }

    QCOMPARE(answerer.titles(), QStringList{"Close"});
    QCOMPARE(answerer.texts(), QStringList{"Are you sure to quit?"});
    QCOMPARE(home->isVisible(), !quits);
    ModBus *bus = ModBus::instance();
    // The closing flag is set only when Yes is answered; the port itself stays open until the link
    // is destroyed.
    QCOMPARE(bus->closing.load(), quits);
    // Quitting leaves closing the port to the link's destruction; No leaves it alone.
    QVERIFY(bus->connected);
    // Once quitting is confirmed, the link asks nothing more of the device.
    QSignalSpy reads(bus, &ModBus::readRegisterValueSignal);
    QSignalSpy infoReads(bus, &ModBus::readDeviceInfoValueSignal);
    bus->readRegisterValue(1, 0x210, 1);
    bus->readDeviceInfoValue(1, 0x210, 1);
    // Once closing, neither read emits its request signal; after No both do, giving 2.
    QCOMPARE(reads.count() + infoReads.count(), quits ? 0 : 2);
    if (!quits) {
        return;
    }

    // Nor does it write, answer or open the port again; closing the port is all it still
    // does. A register no page reads tells this read from the pages' own.
    constexpr int UnreadRegister = 0x7FE0;
    constexpr int SwitchRegister = 0xDF00;
    constexpr int Untouched = 77;
    // Puts a known value into the simulated unit's register, so the end of the test can prove that
    // the write asked after quitting never reached the device.
    QVERIFY(line.line().setRegisterValue(1, SwitchRegister, Untouched));
    QSignalSpy values(bus, &ModBus::readRegisterValueResult);
    QSignalSpy written(bus, &ModBus::writeControlDeviceValueResult);
    QSignalSpy traffic(bus, &ModBus::readWriteLog);
    bus->readRegisterValue(1, UnreadRegister, 1);
    bus->writeControlDeviceValue(1, SwitchRegister, 0);
    // Reopening is refused once the link is closing, while closing the port still works.
    QVERIFY(!bus->reconnectDevice());
    bus->disconnectDevice();
    QVERIFY(!bus->connected);
    // As main goes on once its loop has ended: the window, and the link with it.
    home.reset();
    for (const QList<QVariant> &value : qAsConst(values)) {
        // The second argument of a read result is the register address; none may be the register
        // read after quitting.
        QVERIFY(value.at(1).toInt() != UnreadRegister);
    }
    QCOMPARE(written.count(), 0);
    for (const QList<QVariant> &logged : qAsConst(traffic)) {
        // The third argument of a traffic log entry is the register address, shown in hex on
        // failure.
        const int address = logged.at(2).toInt();
        QVERIFY2(address != UnreadRegister && address != SwitchRegister,
                 qPrintable(QString::number(address, 16)));
    }
    // Whatever the old link wrote went down the line before what a new one sends.
    QVERIFY(line.openPort());
    QStringList sent;
    QVERIFY(line.barrier(1, &sent));
    for (const QString &frame : qAsConst(sent)) {
        QVERIFY2(!frame.startsWith(QLatin1String("01 10 df 00")) &&
                     !frame.startsWith(QLatin1String("01 03 7f e0")),
                 qPrintable(frame));
    }
    // The register still holds the value set before quitting, so the write asked after quitting
    // never reached the device.
    QCOMPARE(line.line().registerValue(1, SwitchRegister), Untouched);
}

void TestHomeWindow::quitDuringASearchThatLosesItsPort()
{
    // Once quitting is confirmed the link reports nothing more, the rest of a search's range
    // as silent neither: the panel's search ends by the port going, and the tree is told.
    // The installed descriptions name the register a search asks.
    QVERIFY(m_app->installDescriptions());
    // The guard clears both published properties when the test ends, whether it passes or fails.
    const auto unpublish = qScopeGuard([] {
        qApp->setProperty("deviceAddress", QVariant());
        qApp->setProperty("frame", QVariant());
    });
    LineFixture line(m_app->path());
    QVERIFY(line.startLine({QStringLiteral("--units"), QStringLiteral("1:0")}));
    AppPages pages;
    Home home(pages);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    auto *portSwitch = home.findChild<QToolButton *>(QStringLiteral("btnOpenComm"));
    auto *search = home.findChild<QPushButton *>(QStringLiteral("btnSearchDevice"));
    QVERIFY(portSwitch && search);
    portSwitch->click();
    QTRY_VERIFY(ModBus::instance()->connected);
    QTRY_VERIFY(portSwitch->isEnabled());
    home.findChild<QSpinBox *>(QStringLiteral("sbStartAddr"))->setValue(1);
    // Only unit 1 answers; the other units up to 20 are silent and would each wait out their
    // timeout.
    home.findChild<QSpinBox *>(QStringLiteral("sbEndAddr"))->setValue(20);

    ModBus *bus = ModBus::instance();
    QSignalSpy progress(bus, &ModBus::searchProgress);
    auto *panel = home.findChild<SearchDevicePanel *>(QStringLiteral("widgetSearchDevice"));
    QVERIFY(panel);
    QSignalSpy abandoned(panel, &SearchDevicePanel::searchDeviceFinished);
    {
        MessageWatcher refusals;
        search->click();
        QCOMPARE(refusals.texts(), QStringList());
    }
    // The search button stays disabled for as long as the search runs.
    QVERIFY(!search->isEnabled());
    // Address 1 answers; the silent ones behind it would take some 40 s.
    QTRY_VERIFY_WITH_TIMEOUT(progress.count() >= 1, 5000);
    {
        MessageWatcher answerer;
        answerer.questionAnswer = QStringLiteral("btnYes");
        home.findChild<QToolButton *>(QStringLiteral("btnClose1"))->click();
        clearQuitRequest();
        QCOMPARE(answerer.texts(), QStringList{"Are you sure to quit?"});
    }
    QVERIFY(bus->closing);
    // Stopping the simulated line takes the port away in the middle of the search.
    line.line().stopSocat();

    // The search ends because the port is gone, not by finishing its range, so the button comes
    // back within seconds.
    QTRY_VERIFY_WITH_TIMEOUT(search->isEnabled(), 5000);
    QVERIFY(portSwitch->isEnabled());
    QVERIFY(!bus->connected);
    QCOMPARE(pictureOf(portSwitch->icon()),
             pictureOf(QIcon(QStringLiteral(":/mainpage/pic/mainpage/switch_off.png"))));
    // The last progress report never reached the end of the range, which shows that the search was
    // cut short.
    QVERIFY(progress.last().at(0).toInt() != 20);
    QCOMPARE(abandoned.count(), 1);
    // The devices found before the cut are still published to the application.
    QVERIFY(qApp->property("devices").isValid());
}

void TestHomeWindow::shutdownStopsWorkersBeforeTheLink()
{
    Journal journal;
    TestPages pages;
    pages.journal = &journal;
    // Created with new and deleted by hand, so the test controls the moment of shutdown.
    auto *home = new Home(pages);
    // Shown, so that every page, the history page with its worker among them, stands.
    home->show();
    QTRY_VERIFY(home->pagesAreComplete());
    QPointer<ModBus> link = ModBus::instance();
    // Connected directly with qApp as context, so the note is written at the moment the link is
    // destroyed, on the thread that destroys it.
    QObject::connect(
        link, &QObject::destroyed, qApp,
        [&journal] { journal.note(QStringLiteral("link deleted")); }, Qt::DirectConnection);
    // A second worker is parented to the window and handed to it as a link worker, next to the
    // history page's own worker.
    QThread *poller = startPoller(journal, QStringLiteral("home worker"), home);
    home->addLinkWorker(poller);

    delete home;

    QVERIFY(link.isNull());
    const QStringList steps = journal.steps();
    // Exactly three steps: both workers stopped, in either order, before the link was deleted
    // last.
    QCOMPARE(steps.size(), 3);
    QCOMPARE(steps.last(), QStringLiteral("link deleted"));
    QVERIFY(steps.contains(QStringLiteral("home worker stopped")));
    QVERIFY(steps.contains(QStringLiteral("page worker stopped")));
}

KARVEL_TEST_MAIN(TestHomeWindow)
#include "tst_home_window.moc"
