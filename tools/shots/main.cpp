// karvel-shots: starts the program's window on a prepared application folder, drives it the
// way a user would (open the port, search, let the first answering inverter be selected, open
// its information dialog, visit every page, read the parameters, have a write refused, open the
// logo dialog, ask to quit) and saves what the screen shows at each step.
// tools/screenshots.sh prepares the folder and the simulated line and runs this once per
// language and screen size.

#include "appfolder.h"
#include "apppages.h"
#include "communication.h"
#include "deviceinformation.h"
#include "devicemainpage.h"
#include "devicestatuspanel.h"
#include "home.h"
#include "karvelresources.h"
#include "modbus.h"
#include "msgbox.h"
#include "parametervalue.h"
#include "screen.h"
#include "searchdevicepanel.h"
#include "startup.h"
#include "treeitem.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

// A single stream on stderr, created on first use, carries every error message of the run; each
// message ends in Qt::endl, which flushes it at once.
QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Runs the event loop until `done` holds or `timeoutMs` has passed; true when it holds.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    // Only one wait spins at a time. A wait started inside another (save() called by
    // answerOpenDialog from a timer tick during a step's wait) checks its condition once and
    // returns without running a loop of its own, so runFor(600) there returns at once.
    static bool waiting = false;
    // A condition that already holds costs no event processing.
    if (done()) {
        return true;
    }
    if (waiting) {
        return false;
    }
    waiting = true;
    // Both timers are children of the loop and die with it when the function returns. The poll
    // checks every 50 ms and the single-shot deadline ends the loop. The final done() after exec
    // means a condition met just at the deadline still counts as reached.
    QEventLoop loop;
    auto *poll = new QTimer(&loop);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, &loop, [&loop, &done]() {
        if (done()) {
            loop.quit();
        }
    });
    auto *deadline = new QTimer(&loop);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll->start();
    deadline->start(timeoutMs);
    loop.exec();
    // Cleared once the loop has ended so the next top-level wait can spin again.
    waiting = false;
    return done();
}

// Waits on a condition that never holds, so it just lets events run for `ms` milliseconds. Called
// inside another wait, it returns at once because of the guard in waitUntil.
void runFor(int ms)
{
    waitUntil([]() { return false; }, ms);
}

// A null root gives null and a report, so lookups can be chained, as in findIn(findIn(...)), and
// callers test only the last result. The report names the object that was looked for.
template<typename T>
T *findIn(QObject *root, const char *name)
{
    T *found = root ? root->findChild<T *>(QLatin1String(name)) : nullptr;
    if (!found) {
        err() << "karvel-shots: no " << name << " in the window" << Qt::endl;
    }
    return found;
}

// The labels among `labels` that stand for a register and show nothing.
QStringList emptyValueLabels(const QList<QLabel *> &labels)
{
    // A label counts only when it would be visible with its window shown, carries an "address"
    // property and shows nothing but white space. The result lists object names for the report,
    // and an empty list means every such label is filled.
    QStringList empty;
    for (const QLabel *label : labels) {
        if (label->isVisibleTo(label->window()) && label->property("address").isValid() &&
            label->text().trimmed().isEmpty()) {
            empty.append(label->objectName());
        }
    }
    return empty;
}

QList<QLabel *> dialogValueLabels(const DeviceInformation *dialog)
{
    // findChildren searches at every depth, so this takes any QLabel in the dialog whose object
    // name begins with lblValue.
    return dialog->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^lblValue")));
}

void printValues(const QString &shot, const QList<QLabel *> &labels)
{
    // Prints one line per label to stdout: the shot's name, the label's object name, " = " and the
    // text shown. With --values these lines sit among the saved file names that save() prints.
    QTextStream out(stdout);
    for (const QLabel *label : labels) {
        out << shot << ' ' << label->objectName() << " = " << label->text() << Qt::endl;
    }
}

// What the screen shows over the window's rectangle. Where the platform cannot read the
// screen back (offscreen), the window and the dialogs over it are painted into one picture.
QPixmap grabShown(QWidget &home)
{
    // The latest values and the blinking pipes have to be painted and reach the X server.
    runFor(600);
    // Only on xcb is the screen read back. grabWindow(0, ...) copies that rectangle of the whole
    // desktop, so dialogs and open drop-down lists over the window come out too. A null result
    // falls through to painting.
    QScreen *screen = home.screen();
    if (screen && QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QPixmap shot = screen->grabWindow(0, home.x(), home.y(), home.width(), home.height());
        if (!shot.isNull()) {
            return shot;
        }
    }
    // Each other visible, unminimized top-level widget is painted at its offset from the window.
    // For example, a dialog at (300, 200) over a window at (0, 0) lands at (300, 200), and any
    // part outside the window's size is cut off.
    QPixmap shot = home.grab();
    QPainter painter(&shot);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window != &home && window->isVisible() && !window->isMinimized()) {
            painter.drawPixmap(window->geometry().topLeft() - home.geometry().topLeft(),
                               window->grab());
        }
    }
    return shot;
}

bool save(QWidget &home, const QString &file)
{
    // On success the file's path goes to stdout, so the output lists every picture written.
    const QPixmap shot = grabShown(home);
    if (shot.isNull() || !shot.save(file, "PNG")) {
        err() << "karvel-shots: could not write " << file << Qt::endl;
        return false;
    }
    QTextStream(stdout) << file << Qt::endl;
    return true;
}

// A picture to take of the next dialog that opens over the window, before it is answered.
struct DialogShot
{
    // `file` empty means no dialog picture is wanted. `taken` is set once answerOpenDialog has
    // tried the picture, whether or not it was written, and `saved` holds what save() returned.
    QWidget *home = nullptr;
    QString file;
    bool taken = false;
    bool saved = false;
};

DialogShot &dialogShot()
{
    // One shared instance: shootDialog arms it and answerOpenDialog, run from the window's timer,
    // uses it up.
    static DialogShot shot;
    return shot;
}

void printMessage(const MsgBox *box)
{
    // The title comes first, then the plain text of every QTextBrowser in the box. Empty texts are
    // dropped and the rest are joined with " | ".
    QStringList texts(box->windowTitle());
    const QList<QTextBrowser *> bodies = box->findChildren<QTextBrowser *>();
    for (const QTextBrowser *body : bodies) {
        texts.append(body->toPlainText());
    }
    texts.removeAll(QString());
    err() << "karvel-shots: the program showed a message: " << texts.join(QStringLiteral(" | "))
          << Qt::endl;
}

// Answers an open dialog as the user would, so that its modal loop cannot hold a step
// forever (some slots open one and wait in it). A dialog that a step waits for is saved as a
// picture first; any other message box is printed, and the step then fails on its own terms.
void answerOpenDialog()
{
    // Guards against re-entry. A wanted dialog can be answered from inside the modal loop a step's
    // action waits in, where no outer wait is running, so save() really spins for 600 ms and the
    // 200 ms timer fires again in the meantime.
    static bool answering = false;
    // A QPointer turns null when its dialog is deleted, so a new dialog created at the same
    // address is not taken for the old one.
    static QPointer<QDialog> seen;
    static int ticksSeen = 0;
    // Only the active modal widget is handled; non-modal windows are never answered here.
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (answering || !dialog || !dialog->isVisible()) {
        return;
    }
    // Counts consecutive ticks on the same dialog. With the 200 ms timer, a wanted dialog first
    // seen at count 0 is shot at count 3, about 600 ms later.
    ticksSeen = dialog == seen ? ticksSeen + 1 : 0;
    seen = dialog;
    DialogShot &shot = dialogShot();
    // The dialog may have opened inside a wait that cannot run another: it gets a few
    // ticks to be painted before its picture is taken.
    if (!shot.file.isEmpty() && !shot.taken && ticksSeen < 3) {
        return;
    }
    answering = true;
    // `taken` is set before save() so that even a failed picture ends shootDialog's wait. The
    // wanted dialog is rejected whatever its kind, while of the unwanted ones only MsgBox
    // instances are rejected; other modal dialogs stay open.
    if (!shot.file.isEmpty() && !shot.taken) {
        shot.taken = true;
        shot.saved = save(*shot.home, shot.file);
        dialog->reject();
    } else if (auto *box = qobject_cast<MsgBox *>(dialog)) {
        printMessage(box);
        box->reject();
    }
    answering = false;
}

// `first` and `last` bound the search range and `cycles` counts extra read cycles to wait. A
// `refusedRegister` of -1 means no refused-write step is run, and `simControl` is the path of the
// simulated line's command file.
struct Options
{
    QString appFolder;
    QString outFolder;
    QString name;
    QSize size;
    int first = 1;
    int last = 6;
    int cycles = 3;
    bool dumpValues = false;
    QString simControl;
    int refusedRegister = -1;
};

bool parseSize(const QString &text, QSize *size)
{
    // "1280x800" gives 1280 by 800. Anything that does not split into exactly two parts leaves
    // both flags false, and "1280x800x24" fails for having three parts. Sizes below 640x480 are
    // refused.
    const QStringList parts = text.split(QLatin1Char('x'));
    bool wOk = false;
    bool hOk = false;
    if (parts.size() == 2) {
        *size = QSize(parts.at(0).toInt(&wOk), parts.at(1).toInt(&hOk));
    }
    return wOk && hOk && size->width() >= 640 && size->height() >= 480;
}

bool parseOptions(const QStringList &arguments, Options *options)
{
    // process() handles --help itself and ends the program on an unknown option, before any check
    // below runs.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows the program's window on APP_FOLDER (a copy of the built program's folder whose "
        "xml/communication.xml names a serial port with simulated inverters on it), opens the "
        "port, searches, lets the first answering device be selected and saves into "
        "OUT_FOLDER: home-NAME.png (live values), tree-NAME.png (the end of the device tree), "
        "information-NAME.png (device information dialog), statistics-NAME.png, "
        "history-NAME.png (fault records read), communication-NAME.png (recorded traffic), "
        "configure-NAME.png (parameters read), refused-write-NAME.png (with --sim-control and "
        "--refuse), logo-NAME.png (logo dialog), message-NAME.png (the question before "
        "quitting) and curve-NAME.png (the curve recording page). Run it on a screen of the "
        "window's size, such as xvfb-run gives."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("APP_FOLDER"),
                                 QStringLiteral("application folder"));
    parser.addPositionalArgument(QStringLiteral("OUT_FOLDER"),
                                 QStringLiteral("where the pictures go"));
    const QCommandLineOption sizeOption(QStringLiteral("size"),
                                        QStringLiteral("window size WIDTHxHEIGHT (default: the "
                                                       "screen's available size)"),
                                        QStringLiteral("size"));
    const QCommandLineOption nameOption(
        QStringLiteral("name"), QStringLiteral("ending of the file names (default: SIZE-LANGUAGE)"),
        QStringLiteral("name"));
    // The defaults are strings, so value() returns "1", "6" or "3" when an option is not given,
    // and the toInt checks below cover given and default values alike.
    const QCommandLineOption firstOption(QStringLiteral("first"),
                                         QStringLiteral("first address searched (default 1)"),
                                         QStringLiteral("address"), QStringLiteral("1"));
    const QCommandLineOption lastOption(QStringLiteral("last"),
                                        QStringLiteral("last address searched (default 6)"),
                                        QStringLiteral("address"), QStringLiteral("6"));
    const QCommandLineOption cyclesOption(
        QStringLiteral("cycles"),
        QStringLiteral("read cycles to let pass once the values show (default 3)"),
        QStringLiteral("count"), QStringLiteral("3"));
    const QCommandLineOption valuesOption(
        QStringLiteral("values"),
        QStringLiteral("also print every value label's name and text as it was shot"));
    const QCommandLineOption controlOption(
        QStringLiteral("sim-control"),
        QStringLiteral("a file the simulated line takes control commands from (karvel-sim "
                       "--stdin-control fed from a FIFO)"),
        QStringLiteral("file"));
    const QCommandLineOption refuseOption(
        QStringLiteral("refuse"),
        QStringLiteral("a parameter register (hexadecimal) that the selected unit is told to "
                       "refuse before a value is written to it"),
        QStringLiteral("register"));
    parser.addOptions({sizeOption, nameOption, firstOption, lastOption, cyclesOption, valuesOption,
                       controlOption, refuseOption});
    parser.process(arguments);

    // Anything other than exactly the two folders prints the help text to stderr and fails.
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2) {
        err() << parser.helpText();
        return false;
    }
    options->appFolder = QDir(positional.at(0)).absolutePath();
    options->outFolder = QDir(positional.at(1)).absolutePath();
    options->name = parser.value(nameOption);
    options->dumpValues = parser.isSet(valuesOption);
    options->simControl = parser.value(controlOption);
    if (parser.isSet(refuseOption)) {
        bool ok = false;
        // The register is read as hexadecimal, so "1A" gives 26. --sim-control is required too,
        // because the refusal is ordered through that file.
        options->refusedRegister = parser.value(refuseOption).toInt(&ok, 16);
        if (!ok || options->refusedRegister < 0 || options->refusedRegister > 0xFFFF ||
            options->simControl.isEmpty()) {
            err() << "karvel-shots: --refuse wants a register 0..FFFF and --sim-control"
                  << Qt::endl;
            return false;
        }
    }
    if (parser.isSet(sizeOption) && !parseSize(parser.value(sizeOption), &options->size)) {
        err() << "karvel-shots: --size wants WIDTHxHEIGHT, at least 640x480" << Qt::endl;
        return false;
    }
    bool firstOk = false;
    bool lastOk = false;
    bool cyclesOk = false;
    options->first = parser.value(firstOption).toInt(&firstOk);
    options->last = parser.value(lastOption).toInt(&lastOk);
    options->cycles = parser.value(cyclesOption).toInt(&cyclesOk);
    // Addresses must stay in 1..247 with first <= last. A cycles value of 0 is allowed and means
    // no extra wait after the values show.
    if (!firstOk || !lastOk || options->first < 1 || options->last > 247 ||
        options->first > options->last || !cyclesOk || options->cycles < 0) {
        err() << "karvel-shots: addresses must satisfy 1 <= first <= last <= 247, cycles >= 0"
              << Qt::endl;
        return false;
    }
    // Checked before any window exists, so a wrong folder fails with exit code 2 and no pictures.
    if (!QFileInfo(QDir(options->appFolder).filePath(QStringLiteral("data.db3"))).isFile()) {
        err() << "karvel-shots: no data.db3 in " << options->appFolder << Qt::endl;
        return false;
    }
    if (!QDir().mkpath(options->outFolder)) {
        err() << "karvel-shots: cannot create " << options->outFolder << Qt::endl;
        return false;
    }
    return true;
}

// The steps a user takes, each waited for; false with the reason printed when the program
// did not get there. Empty fields only warn: the picture then shows what the program did.
class Session
{
public:
    // Holds references to the window and the options, which main keeps alive for the whole
    // session.
    Session(Home &home, const Options &options)
        : m_home(home)
        , m_options(options)
    {
    }

    bool openPort()
    {
        // findChild with no name returns the first SearchDevicePanel found. Its slot is called
        // directly rather than through a click.
        auto *panel = m_home.findChild<SearchDevicePanel *>();
        if (!panel) {
            err() << "karvel-shots: no search panel in the window" << Qt::endl;
            return false;
        }
        // Success is ModBus's connected flag turning true within 10 s.
        panel->onBtnOpenCommClicked();
        if (!waitUntil([]() { return ModBus::instance()->connected.load(); }, 10000)) {
            err() << "karvel-shots: the port did not open" << Qt::endl;
            return false;
        }
        return true;
    }

    bool search()
    {
        auto *panel = m_home.findChild<SearchDevicePanel *>();
        auto *from = findIn<QSpinBox>(panel, "sbStartAddr");
        auto *to = findIn<QSpinBox>(panel, "sbEndAddr");
        auto *button = findIn<QAbstractButton>(panel, "btnSearchDevice");
        if (!from || !to || !button) {
            return false;
        }
        from->setValue(m_options.first);
        to->setValue(m_options.last);
        panel->onBtnSearchClicked();
        // Each address gets 2.5 s on top of a fixed 10 s. For example, 1..6 gives 6 × 2500 + 10000
        // = 25000 ms.
        const int budgetMs = (m_options.last - m_options.first + 1) * 2500 + 10000;
        // The search counts as ended once its button is enabled again and at least one device is
        // listed. It counts as successful only if some listed entry has itemType 'G'.
        const bool ended = waitUntil(
            [button]() { return button->isEnabled() && !TreeItem::listedDevices().isEmpty(); },
            budgetMs);
        if (!ended) {
            err() << "karvel-shots: the search did not end" << Qt::endl;
            return false;
        }
        const QVector<TreeItem::Listed> listed = TreeItem::listedDevices();
        for (const TreeItem::Listed &device : listed) {
            if (device.itemType == 'G') {
                return true;
            }
        }
        err() << "karvel-shots: no device answered the search" << Qt::endl;
        return false;
    }

    // The window selects the first device that answers its online probe by itself.
    bool awaitSelection()
    {
        // Waits up to 15 s for any listed entry to be marked selected.
        const bool selected = waitUntil(
            []() {
                const QVector<TreeItem::Listed> listed = TreeItem::listedDevices();
                for (const TreeItem::Listed &device : listed) {
                    if (device.selected) {
                        return true;
                    }
                }
                return false;
            },
            15000);
        if (!selected) {
            err() << "karvel-shots: no device was selected" << Qt::endl;
        }
        return selected;
    }

    bool awaitValues()
    {
        DeviceMainPage *page = m_home.findChild<DeviceMainPage *>();
        if (!page) {
            err() << "karvel-shots: no device main page in the window" << Qt::endl;
            return false;
        }
        // The labels are taken once and polled for up to 20 s. Empty ones only warn, and the step
        // still returns true. It then lets `cycles` value intervals pass, e.g. 3 × 1000 ms.
        const QList<QLabel *> labels = page->valueLabels();
        if (!waitUntil([&labels]() { return emptyValueLabels(labels).isEmpty(); }, 20000)) {
            err() << "karvel-shots: values still empty: "
                  << emptyValueLabels(labels).join(QStringLiteral(", ")) << Qt::endl;
        }
        runFor(m_options.cycles * cycleMs());
        return true;
    }

    // Clicks the inverter picture of the power-flow panel.
    bool openInformation()
    {
        DeviceMainPage *page = m_home.findChild<DeviceMainPage *>();
        DeviceStatusPanel *panel = page ? page->statusPanel() : nullptr;
        auto *picture = findIn<QLabel>(panel, "lblDevicePic");
        if (!picture) {
            return false;
        }
        // The press and release go to the panel, not to the picture, at the picture's centre
        // mapped into panel coordinates. sendEvent delivers them synchronously.
        const QPoint at = picture->mapTo(panel, picture->rect().center());
        QMouseEvent press(QEvent::MouseButtonPress, at, panel->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, panel->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &press);
        QApplication::sendEvent(panel, &release);

        // The dialog gets 3 s to become visible. Its value labels then get 10 s to fill, and empty
        // ones only warn.
        DeviceInformation *dialog = panel->informationDialog();
        if (!waitUntil([dialog]() { return dialog->isVisible(); }, 3000)) {
            err() << "karvel-shots: the information dialog did not open" << Qt::endl;
            return false;
        }
        const QList<QLabel *> labels = dialogValueLabels(dialog);
        if (!waitUntil([&labels]() { return emptyValueLabels(labels).isEmpty(); }, 10000)) {
            err() << "karvel-shots: dialog fields still empty: "
                  << emptyValueLabels(labels).join(QStringLiteral(", ")) << Qt::endl;
        }
        return true;
    }

    // Rejects the information dialog whether or not it is open, so later steps start without it.
    void closeInformation()
    {
        DeviceMainPage *page = m_home.findChild<DeviceMainPage *>();
        if (page && page->statusPanel()->informationDialog()) {
            page->statusPanel()->informationDialog()->reject();
        }
    }

    // Switches the recording on and waits on the page for traffic. The main page reads only
    // while it is shown, so when the record stays empty the user goes back to it for a few
    // cycles and then looks at the record again.
    bool recordTraffic()
    {
        // The record counts as filled once its document reaches 12 blocks. The first wait lasts 6
        // s on this page; after that the main page gets up to 20 s plus `cycles` intervals before
        // the record is shown again.
        auto *communication = m_home.findChild<Communication *>();
        auto *toCommunication = findIn<QAbstractButton>(&m_home, "btnCommunication");
        auto *toMain = findIn<QAbstractButton>(&m_home, "btnMainPage");
        auto *record = findIn<QTextBrowser>(communication, "textBrowser");
        if (!communication || !toCommunication || !toMain || !record) {
            return false;
        }
        toCommunication->click();
        communication->onBtnRecordDataClicked();
        auto recorded = [record]() { return record->document()->blockCount() >= 12; };
        if (!waitUntil(recorded, 6000)) {
            err() << "karvel-shots: nothing recorded while the page was shown; reading on the "
                     "main page"
                  << Qt::endl;
            toMain->click();
            waitUntil(recorded, 20000);
            runFor(m_options.cycles * cycleMs());
            toCommunication->click();
        }
        if (!recorded()) {
            err() << "karvel-shots: the record stayed empty" << Qt::endl;
        }
        return true;
    }

    // Clicks the menu button of a page.
    bool showPage(const char *button)
    {
        // Returns false only when the button is missing; whether the page actually showed is not
        // checked.
        auto *toPage = findIn<QAbstractButton>(&m_home, button);
        if (!toPage) {
            return false;
        }
        toPage->click();
        return true;
    }

    // Shows the page that no menu button leads to.
    bool showCurvePage()
    {
        // Switches the stack directly, since no button leads here.
        auto *stack = findIn<QStackedWidget>(&m_home, "stackedWidget");
        auto *page = findIn<QWidget>(&m_home, "widgetCurve");
        if (!stack || !page) {
            return false;
        }
        stack->setCurrentWidget(page);
        return true;
    }

    // Scrolls the device column to its last entry or back to its first, where it scrolls.
    void scrollTree(bool toEnd)
    {
        // Walks up from the device column to the first enclosing QScrollArea and sets its vertical
        // bar. With no scroll area, or no column, nothing moves.
        auto *column = findIn<QWidget>(&m_home, "frameEquip");
        for (QWidget *widget = column; widget; widget = widget->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(widget)) {
                QScrollBar *bar = area->verticalScrollBar();
                bar->setValue(toEnd ? bar->maximum() : bar->minimum());
                return;
            }
        }
    }

    // Two value intervals pass so the page can fill before its picture.
    bool showStatistics()
    {
        if (!showPage("btnStatistics")) {
            return false;
        }
        runFor(2 * cycleMs());
        return true;
    }

    // Reads the fault records of the selected unit.
    bool readHistory()
    {
        // Both widgets are looked up before the page is shown. Completion is taken to be the
        // refresh button enabled again, within 30 s; a timeout only warns.
        auto *page = findIn<QWidget>(&m_home, "widgetHistory");
        auto *refresh = findIn<QAbstractButton>(page, "btnRefresh");
        if (!refresh || !showPage("btnHistory")) {
            return false;
        }
        refresh->click();
        if (!waitUntil([refresh]() { return refresh->isEnabled(); }, 30000)) {
            err() << "karvel-shots: the fault records were not all read" << Qt::endl;
        }
        return true;
    }

    // Reads every parameter of the selected unit.
    bool readParameters()
    {
        // Same scheme as readHistory: the read-all button enabled again within 30 s counts as
        // done, and a timeout only warns.
        auto *page = findIn<QWidget>(&m_home, "widgetConfigure");
        auto *readAll = findIn<QAbstractButton>(page, "btnGetAllParm");
        if (!readAll || !showPage("btnConfigure")) {
            return false;
        }
        readAll->click();
        if (!waitUntil([readAll]() { return readAll->isEnabled(); }, 30000)) {
            err() << "karvel-shots: the parameters were not all read" << Qt::endl;
        }
        // The last answers arrive after the buttons come back.
        runFor(1000);
        return true;
    }

    // Opens the drop-down list of a choice on the page shown; closeChoice() closes it.
    bool openChoice(const char *page, const char *name)
    {
        // A missing page logs and yields null, which the inner findIn then reports as a missing
        // choice. The QPointer lets closeChoice cope with a combo box destroyed in between.
        m_openChoice = findIn<QComboBox>(findIn<QWidget>(&m_home, page), name);
        if (!m_openChoice) {
            return false;
        }
        m_openChoice->showPopup();
        return true;
    }

    // Clears the choice even when it was never opened, so the next openChoice starts fresh.
    void closeChoice()
    {
        if (m_openChoice) {
            m_openChoice->hidePopup();
        }
        m_openChoice = nullptr;
    }

    // Tells the simulated unit to refuse the register, changes the value of the parameter
    // that lives there and writes it; `file` gets the picture of what the program says.
    bool refuseWrite(const QString &file)
    {
        // Every spin box on the configure page is checked, and the last one bound to the register
        // wins. The refusal command carries the register in lowercase hexadecimal; for example,
        // unit 2 and register 26 give "exception 2 0x1a 3".
        auto *page = findIn<QWidget>(&m_home, "widgetConfigure");
        auto *write = findIn<QAbstractButton>(page, "btnWriteParm");
        if (!write) {
            return false;
        }
        QAbstractSpinBox *input = nullptr;
        const QList<QAbstractSpinBox *> spinBoxes = page->findChildren<QAbstractSpinBox *>();
        for (QAbstractSpinBox *box : spinBoxes) {
            if (ParameterValue::address(box) == m_options.refusedRegister) {
                input = box;
            }
        }
        if (!input) {
            err() << "karvel-shots: no number input for register "
                  << QString::number(m_options.refusedRegister, 16) << Qt::endl;
            return false;
        }
        if (!tellLine(QStringLiteral("exception %1 0x%2 3")
                          .arg(selectedAddress())
                          .arg(m_options.refusedRegister, 0, 16))) {
            return false;
        }
        // Down when there is no room up: the value has to change to be written.
        const QString before = input->text();
        // At the maximum, stepBy(1) leaves the text as it was, so the value goes one step down
        // instead. For example, 100 of 100 becomes 99.
        input->stepBy(1);
        if (input->text() == before) {
            input->stepBy(-1);
        }
        // The refusal is lifted after the picture whatever its outcome, so later steps talk to an
        // ordinary unit.
        const bool shot = shootDialog(file, [write]() { write->click(); });
        tellLine(QStringLiteral("exception %1 off").arg(selectedAddress()));
        return shot;
    }

    // The logo dialog opens on a shift-click on the factory parameters' heading.
    bool shootLogoDialog(const QString &file)
    {
        // Only a Shift press, with no release, is sent, at the heading's centre and to the heading
        // itself.
        auto *page = findIn<QWidget>(&m_home, "widgetConfigure");
        auto *heading = findIn<QLabel>(page, "lblFactParm");
        if (!heading) {
            return false;
        }
        return shootDialog(file, [heading]() {
            const QPoint at = heading->rect().center();
            QMouseEvent press(QEvent::MouseButtonPress, at, heading->mapToGlobal(at),
                              Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
            QApplication::sendEvent(heading, &press);
        });
    }

    // Closing the window asks first; the question is answered No.
    bool shootQuitQuestion(const QString &file)
    {
        // Succeeds only when the picture was saved and the window is still shown afterwards, that
        // is, when rejecting the question kept it open.
        return shootDialog(file, [this]() { m_home.close(); }) && m_home.isVisible();
    }

private:
    // Runs `action`, which opens a dialog (and may wait in it), and waits for its picture.
    bool shootDialog(const QString &file, const std::function<void()> &action)
    {
        // The shared state is reset and armed before the action runs. An action that waits in the
        // dialog returns only after answerOpenDialog has shot and rejected it, so the wait below
        // succeeds at its first check. Resetting afterwards makes later dialogs unwanted ones.
        // Without a dialog within 15 s, the window alone is saved under the same name and the step
        // fails.
        DialogShot &shot = dialogShot();
        shot = DialogShot();
        shot.home = &m_home;
        shot.file = file;
        action();
        const bool taken = waitUntil([&shot]() { return shot.taken; }, 15000);
        const bool saved = shot.saved;
        shot = DialogShot();
        if (!taken) {
            err() << "karvel-shots: no dialog opened for " << QFileInfo(file).fileName()
                  << "; the picture shows the window without it" << Qt::endl;
            save(m_home, file);
        }
        return taken && saved;
    }

    bool tellLine(const QString &command)
    {
        // The control file is opened anew for each command and written unbuffered as one line. The
        // 300 ms pause gives the line time to read it before the next frame matters.
        QFile control(m_options.simControl);
        if (!control.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
            control.write((command + QLatin1Char('\n')).toUtf8()) < 0) {
            err() << "karvel-shots: cannot tell the simulated line: " << command << Qt::endl;
            return false;
        }
        // The simulated line reads its commands between frames.
        runFor(300);
        return true;
    }

    // Returns the address of the first selected entry, or 0 when none is selected.
    static int selectedAddress()
    {
        const QVector<TreeItem::Listed> listed = TreeItem::listedDevices();
        for (const TreeItem::Listed &device : listed) {
            if (device.selected) {
                return device.address;
            }
        }
        return 0;
    }

    // One read cycle is the main page's value timer interval, or 1000 ms when there is no main
    // page.
    int cycleMs() const
    {
        const DeviceMainPage *page = m_home.findChild<DeviceMainPage *>();
        return page ? page->valuesTimer()->interval() : 1000;
    }

    // Both references are borrowed from main; m_openChoice is set only between openChoice and
    // closeChoice.
    Home &m_home;
    const Options &m_options;
    QPointer<QComboBox> m_openChoice;
};

} // namespace

// Exits with 2 for bad options or no screen size, 1 when a step or picture fails, and 0 otherwise.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Options options;
    if (!parseOptions(QCoreApplication::arguments(), &options)) {
        return 2;
    }

    // The program's own start-up, on the prepared folder instead of the executable's.
    AppFolder::setPath(options.appFolder);
    // Runs after AppFolder::setPath, so the program's start-up reads the prepared folder.
    initKarvelResources();
    Startup::prepareApplication();

    // The primary screen's available area is used; --size replaces its size, keeps its top-left
    // corner and passes the height on to Screen.
    QScreen *screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect();
    if (options.size.isValid()) {
        area.setSize(options.size);
        Screen::setAvailableHeightForTesting(options.size.height());
    }
    // Invalid only when there is no screen and no --size.
    if (!area.isValid()) {
        err() << "karvel-shots: no screen size; pass --size" << Qt::endl;
        return 2;
    }
    // The default ending joins size and language, e.g. "1280x800-LANG", so pictures come out as
    // "home-1280x800-LANG.png".
    if (options.name.isEmpty()) {
        options.name = QStringLiteral("%1x%2-%3")
                           .arg(area.width())
                           .arg(area.height())
                           .arg(qApp->property("language").toString());
    }
    const QDir out(options.outFolder);
    auto file = [&out, &options](const QString &shot) {
        return out.filePath(QStringLiteral("%1-%2.png").arg(shot, options.name));
    };

    // The inner block destroys the window and its pages before main returns.
    int exitCode = 0;
    {
        AppPages pages;
        Home home(pages);
        home.setGeometry(area);
        // Every 200 ms, during every wait and inside modal loops, answerOpenDialog looks for a
        // dialog to shoot or dismiss.
        auto *answerer = new QTimer(&home);
        QObject::connect(answerer, &QTimer::timeout, &answerOpenDialog);
        answerer->start(200);
        home.show();
        // A window that is not exposed within 5 s ends the run with 1 and no picture.
        if (!waitUntil(
                [&home]() { return home.windowHandle() && home.windowHandle()->isExposed(); },
                5000)) {
            err() << "karvel-shots: the window was never shown" << Qt::endl;
            return 1;
        }

        // The window maximizes itself to its screen: a screen of another size than the one
        // asked for gives pictures of that screen's size.
        runFor(300);
        // A size other than the one asked for only warns; the pictures are taken anyway.
        if (home.size() != area.size()) {
            err() << "karvel-shots: the window is " << home.width() << 'x' << home.height()
                  << ", not " << area.width() << 'x' << area.height()
                  << "; run it on a screen of that size (xvfb-run -s \"-screen 0 " << area.width()
                  << 'x' << area.height() << "x24\")" << Qt::endl;
        }

        Session session(home, options);
        // The chain stops at the first step that fails. Then only a "failed" picture of the window
        // is saved.
        const bool ready = session.openPort() && session.search() && session.awaitSelection() &&
                           session.awaitValues();
        if (!ready) {
            save(home, file(QStringLiteral("failed")));
            exitCode = 1;
        } else {
            // Each save is written before "&& saved", so a failed earlier picture never skips a
            // later one, and `saved` records whether any failed.
            bool saved = save(home, file(QStringLiteral("home")));
            if (options.dumpValues) {
                printValues(QStringLiteral("home"),
                            home.findChild<DeviceMainPage *>()->valueLabels());
            }
            // The tree is shot scrolled to its end and then put back at its top for the pictures
            // that follow.
            session.scrollTree(true);
            saved = save(home, file(QStringLiteral("tree"))) && saved;
            session.scrollTree(false);
            // The information picture is taken only if the dialog opened; the dialog is closed
            // afterwards in either case.
            if (session.openInformation()) {
                saved = save(home, file(QStringLiteral("information"))) && saved;
                if (options.dumpValues) {
                    printValues(QStringLiteral("information"),
                                dialogValueLabels(home.findChild<DeviceMainPage *>()
                                                      ->statusPanel()
                                                      ->informationDialog()));
                }
            } else {
                exitCode = 1;
            }
            session.closeInformation();
            // Each step below shows its page as far as the program got.
            const struct
            {
                // A step that fails sets the exit code, but its page is still shot as far as the
                // program got.
                const char *shot;
                std::function<bool()> step;
            } pages[] = {
                {"statistics", [&session]() { return session.showStatistics(); }},
                {"history", [&session]() { return session.readHistory(); }},
                {"communication", [&session]() { return session.recordTraffic(); }},
                {"configure", [&session]() { return session.readParameters(); }},
            };
            // The drop-down list of a choice on the pages that have them, open.
            const struct
            {
                // Pairs a page's object name with a choice on it. After each page step, the choice
                // of whichever page is visible is opened and shot as "<shot>-choice".
                const char *page;
                const char *choice;
            } choices[] = {
                {"widgetCommunication", "comValueBaudRate"},
                {"widgetConfigure", "inputValue06"},
            };
            for (const auto &page : pages) {
                if (!page.step()) {
                    exitCode = 1;
                }
                saved = save(home, file(QLatin1String(page.shot))) && saved;
                // A choice whose page is not shown is skipped, so each step gives at most the
                // choices of its own page.
                for (const auto &choice : choices) {
                    const QWidget *shown = home.findChild<QWidget *>(QLatin1String(choice.page));
                    if (!shown || !shown->isVisible()) {
                        continue;
                    }
                    if (session.openChoice(choice.page, choice.choice)) {
                        saved = save(home,
                                     file(QLatin1String(page.shot) + QStringLiteral("-choice"))) &&
                                saved;
                    }
                    session.closeChoice();
                }
            }
            // The refused write runs only with --refuse, which parseOptions accepts only together
            // with --sim-control.
            if (options.refusedRegister >= 0 &&
                !session.refuseWrite(file(QStringLiteral("refused-write")))) {
                exitCode = 1;
            }
            // The logo dialog comes first, and the quit question is shot only if it succeeded.
            if (!session.shootLogoDialog(file(QStringLiteral("logo"))) ||
                !session.shootQuitQuestion(file(QStringLiteral("message")))) {
                exitCode = 1;
            }
            // The curve page comes last; a missing stack or page sets the exit code.
            if (session.showCurvePage()) {
                saved = save(home, file(QStringLiteral("curve"))) && saved;
            } else {
                exitCode = 1;
            }
            // Any picture that could not be written fails the run.
            if (!saved) {
                exitCode = 1;
            }
        }
    }
    // Reached after the window and its pages have been destroyed.
    return exitCode;
}
