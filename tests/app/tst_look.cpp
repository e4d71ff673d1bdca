// The program's window on a 1366x768 screen, built as the program builds it, in either
// language, before and after a unit on the simulated line is selected: every page keeps
// within the window, no caption of the parameter page is cut or scrolled out of sight, the
// main page's value column keeps its margin, and its captions share one interface font.
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "modbus.h"
#include "programfolder.h"
#include "programwindow.h"
#include "screen.h"
#include "startup.h"
#include "testdatabase.h"
#include "testmessages.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

const QSize kScreen(1366, 768);

QString describe(const QWidget *widget)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(widget->metaObject()->className()),
                                       widget->objectName());
}

QString rectText(const QRect &rect)
{
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

bool placedBy(QLayout *layout, const QWidget *widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget || (item->layout() && placedBy(item->layout(), widget))) {
            return true;
        }
    }
    return false;
}

// Visible widgets under `root` that a layout pushed past their parent's edge, or past the
// margins of the layout that places them: the parts that stick out are cut off on screen.
// The content of a scroll area moves under its viewport by design and is left to the caller.
QStringList overflowing(const QWidget *root)
{
    QStringList found;
    const QList<QWidget *> children =
        root->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (child->isWindow() || !child->isVisible()) {
            continue;
        }
        QRect room = root->rect();
        QLayout *layout = root->layout();
        if (layout && !layout->inherits("QStackedLayout") && placedBy(layout, child)) {
            room = room.marginsRemoved(layout->contentsMargins());
        }
        if (!room.contains(child->geometry())) {
            found << QStringLiteral("%1 at %2 outside %3 of %4")
                         .arg(describe(child), rectText(child->geometry()), rectText(room),
                              describe(root));
        }
        if (!qobject_cast<const QAbstractScrollArea *>(root)) {
            found << overflowing(child);
        }
    }
    return found;
}

// A label that shows its whole text: on one line it is as wide as the text; wrapped, no
// word is wider than the label and the label is as tall as its lines.
QString cutText(const QLabel *label)
{
    const QString text = label->text();
    if (text.isEmpty()) {
        return QString();
    }
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    const int flags = label->wordWrap() ? int(Qt::TextWordWrap) : 0;
    const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 10000), flags, text);
    // A line a pixel taller than its label still shows whole; a missing line does not.
    if (needed.width() <= room.width() &&
        (!label->wordWrap() || needed.height() <= room.height())) {
        return QString();
    }
    return QStringLiteral("%1 \"%2\" needs %3, has %4")
        .arg(describe(label), text, rectText(QRect(QPoint(), needed.size())),
             rectText(QRect(QPoint(), room.size())));
}

// The parameter captions of the scroll area's page that show less than their whole text,
// or stand past the page's width; with `oneLine`, also those broken onto more lines.
QStringList cutCaptions(const QScrollArea *area, bool oneLine)
{
    QStringList cut;
    const QList<QLabel *> captions =
        area->widget()->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^lblName")));
    for (const QLabel *caption : captions) {
        if (!caption->isVisibleTo(area->widget())) {
            continue;
        }
        const QString whole = cutText(caption);
        if (!whole.isEmpty()) {
            cut << whole;
        }
        const int lineWidth = QFontMetrics(caption->font()).horizontalAdvance(caption->text());
        if (oneLine && lineWidth > caption->contentsRect().width()) {
            cut << QStringLiteral("%1 \"%2\" broken at %3 of %4")
                       .arg(describe(caption), caption->text())
                       .arg(caption->contentsRect().width())
                       .arg(lineWidth);
        }
        const QRect inArea(caption->mapTo(area->viewport(), QPoint(0, 0)), caption->size());
        if (inArea.left() < 0 || inArea.right() >= area->viewport()->width()) {
            cut << QStringLiteral("%1 at %2 past the page's width %3")
                       .arg(describe(caption), rectText(inArea))
                       .arg(area->viewport()->width());
        }
    }
    return cut;
}

// Where a widget stands in the window, by the names of it and its parents.
QString pathOf(const QWidget *widget, const QWidget *root)
{
    QStringList names;
    for (const QWidget *at = widget; at && at != root; at = at->parentWidget()) {
        names.prepend(at->objectName().isEmpty() ? QLatin1String(at->metaObject()->className())
                                                 : at->objectName());
    }
    return names.join(QLatin1Char('/'));
}

// Every text the user can read in the window as it stands: labels, buttons, the choice a
// combo box shows, group titles and table headers, by where they stand.
QMap<QString, QString> readableTexts(const QWidget *root)
{
    QMap<QString, QString> texts;
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (const QWidget *widget : widgets) {
        if (!widget->isVisible() || widget->isWindow()) {
            continue;
        }
        const QString at = pathOf(widget, root);
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            texts.insert(at, label->text());
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            texts.insert(at, button->text());
        } else if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
            texts.insert(at, combo->currentText());
            // The entries a click opens: a list may show its choice in the new language and
            // still offer the old one's.
            for (int i = 0; i < combo->count(); ++i) {
                texts.insert(at + QStringLiteral("[%1]").arg(i), combo->itemText(i));
            }
        } else if (const auto *group = qobject_cast<const QGroupBox *>(widget)) {
            texts.insert(at, group->title());
        } else if (const auto *header = qobject_cast<const QHeaderView *>(widget)) {
            const QAbstractItemModel *model = header->model();
            for (int i = 0; model && i < model->columnCount(); ++i) {
                texts.insert(at + QStringLiteral("#%1").arg(i),
                             model->headerData(i, header->orientation()).toString());
            }
        }
    }
    return texts;
}

bool hasChinese(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) {
            return true;
        }
    }
    return false;
}

// English words in a text, leaving out what reads the same in both languages: units, names
// of things (RS485, PV, SOC), numbers and port names.
bool hasEnglishWords(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    static const QRegularExpression markup(QStringLiteral("<[^>]*>|&[a-z]+;"));
    // A port is a path, the same in any language.
    if (text.contains(QLatin1Char('/'))) {
        return false;
    }
    static const QStringList same = {QStringLiteral("kWh"),    QStringLiteral("RS485"),
                                     QStringLiteral("Modbus"), QStringLiteral("tty"),
                                     QStringLiteral("SOC"),    QStringLiteral("USB"),
                                     QStringLiteral("AGM")};
    auto words = word.globalMatch(QString(text).remove(markup));
    while (words.hasNext()) {
        const QString found = words.next().captured();
        bool kept = false;
        for (const QString &name : same) {
            kept = kept || found.startsWith(name, Qt::CaseInsensitive);
        }
        if (!kept) {
            return true;
        }
    }
    return false;
}

QString pageName(const QStackedWidget *stack)
{
    return stack->currentWidget()->objectName();
}

// The texts still in the language left behind after a switch to `language`: Chinese ones
// after a switch to English; after a switch to Chinese, English words where the text stayed
// as it was.
QStringList leftBehind(const QMap<QString, QString> &before, const QMap<QString, QString> &after,
                       const QString &language)
{
    QStringList old;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const bool stale = language == QLatin1String("en") ? hasChinese(it.value())
                                                           : it.value() == before.value(it.key()) &&
                                                                 hasEnglishWords(it.value());
        if (stale) {
            old << it.key() + QStringLiteral(" \"") + it.value() + QLatin1Char('"');
        }
    }
    return old;
}

} // namespace

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void smallScreen_data();
    void smallScreen();
    void switchOnEveryPage_data();
    void switchOnEveryPage();
    void portLostFits_data();
    void portLostFits();

private:
    void startProgram(const QString &language, bool withUnit);
    void stopProgram();
    void checkEveryPageFits();
    void checkParameterCaptions();
    void checkValueColumn();
    void checkTemperatureFonts();
    // The foot's notice of the lost port: in `language`, and readable whole.
    void checkPortLostNotice(const QString &port, const QString &language);
    // Every page's readable texts, the page shown for each in turn.
    QMap<QString, QString> everyPagesTexts();

    std::unique_ptr<LineFixture> m_fixture;
    std::unique_ptr<ProgramWindow> m_window;
};

void TestLook::initTestCase()
{
    initKarvelResources();
}

void TestLook::cleanup()
{
    stopProgram();
}

void TestLook::startProgram(const QString &language, bool withUnit)
{
    m_fixture = std::make_unique<LineFixture>();
    QVERIFY(m_fixture->isValid());
    const QString laidOut = installProgramFolder(*m_fixture, language);
    QVERIFY2(laidOut.isEmpty(), qPrintable(laidOut));
    // The catalogues lie beside the program, where it loads the stored language's from.
    const QDir programFolder(QStringLiteral(KARVEL_BIN_DIR));
    const QStringList catalogues = programFolder.entryList({QStringLiteral("*.qm")}, QDir::Files);
    QVERIFY(catalogues.contains(QStringLiteral("lang_en.qm")));
    for (const QString &catalogue : catalogues) {
        QVERIFY(QFile::copy(programFolder.filePath(catalogue), m_fixture->filePath(catalogue)));
    }
    {
        FixtureConnection db(m_fixture->filePath(QStringLiteral("data.db3")),
                             QStringLiteral("look"));
        // One stand-alone unit known from an earlier search.
        QVERIFY(db.exec(QStringLiteral("insert into Device (device_no,device_addr,device_group_id,"
                                       "device_status,device_color,phase) values "
                                       "(1,'0xE201',0,1,'G','')")));
    }
    if (withUnit) {
        QVERIFY(m_fixture->startLine({QStringLiteral("--units"), QStringLiteral("1:0")}));
    }
    Startup::prepareApplication();
    QCOMPARE(qApp->property("language").toString(), language);
    Screen::setAvailableHeightForTesting(kScreen.height());

    m_window = std::make_unique<ProgramWindow>();
    Home &home = m_window->home;
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QTRY_VERIFY(home.pagesAreComplete());
    // The test platform's screen has another size: the window is given the one under test.
    QTRY_VERIFY(home.isMaximized());
    home.resize(kScreen);
    QTRY_COMPARE(home.size(), kScreen);

    if (withUnit) {
        QVERIFY(m_fixture->openPort());
        // The first unit to answer the online probe becomes the selected one; its values
        // then fill the main page.
        QTRY_VERIFY_WITH_TIMEOUT(qApp->property("device").value<QObject *>(), 20000);
        auto *temperature = home.findChild<QLabel *>(QStringLiteral("lblValueTempT"));
        QVERIFY(temperature);
        QTRY_VERIFY_WITH_TIMEOUT(!temperature->text().isEmpty(), 20000);
    }
}

void TestLook::stopProgram()
{
    m_window.reset();
    m_fixture.reset();
    Screen::setAvailableHeightForTesting(0);
}

void TestLook::smallScreen_data()
{
    // The language the program starts in, and the one on screen when it is looked at.
    QTest::addColumn<QString>("startLanguage");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("withUnit");
    QTest::newRow("English, no unit") << "en"
                                      << "en" << false;
    QTest::newRow("English, unit selected") << "en"
                                            << "en" << true;
    QTest::newRow("Chinese, no unit") << "cn"
                                      << "cn" << false;
    QTest::newRow("Chinese, unit selected") << "cn"
                                            << "cn" << true;
    QTest::newRow("switched to English, unit selected") << "cn"
                                                        << "en" << true;
    QTest::newRow("switched to Chinese, unit selected") << "en"
                                                        << "cn" << true;
}

void TestLook::smallScreen()
{
    QFETCH(QString, startLanguage);
    QFETCH(QString, language);
    QFETCH(bool, withUnit);

    startProgram(startLanguage, withUnit);
    if (QTest::currentTestFailed()) {
        return;
    }
    if (language != startLanguage) {
        const QMap<QString, QString> before = everyPagesTexts();
        // The language button of the window's head, as the user presses it.
        auto *button = m_window->home.findChild<QAbstractButton *>(QStringLiteral("btnLang"));
        QVERIFY(button);
        button->click();
        QCOMPARE(qApp->property("language").toString(), language);
        // At once, on every page: nothing the user reads is left in the other language.
        const QStringList old = leftBehind(before, everyPagesTexts(), language);
        QVERIFY2(old.isEmpty(), qPrintable(old.join(QStringLiteral("; "))));
    }
    checkEveryPageFits();
    if (QTest::currentTestFailed()) {
        return;
    }
    checkParameterCaptions();
    if (QTest::currentTestFailed()) {
        return;
    }
    checkValueColumn();
    if (QTest::currentTestFailed()) {
        return;
    }
    checkTemperatureFonts();
}

void TestLook::switchOnEveryPage_data()
{
    QTest::addColumn<QString>("startLanguage");
    QTest::addColumn<QString>("button"); // the menu's button of the page shown at the switch

    const struct
    {
        const char *name;
        const char *button;
    } pages[] = {{"main page", "btnMainPage"},
                 {"statistics", "btnStatistics"},
                 {"history", "btnHistory"},
                 {"communication", "btnCommunication"},
                 {"configure", "btnConfigure"}};
    for (const auto &page : pages) {
        QTest::addRow("%s, Chinese to English", page.name) << "cn" << page.button;
        QTest::addRow("%s, English to Chinese", page.name) << "en" << page.button;
    }
}

// The language switched while a page is on screen: what that page and the rest of the window
// show, labels and every entry of every list, is in the new language at once, before the page
// is left and shown again.
void TestLook::switchOnEveryPage()
{
    QFETCH(QString, startLanguage);
    QFETCH(QString, button);

    startProgram(startLanguage, true);
    if (QTest::currentTestFailed()) {
        return;
    }
    Home &home = m_window->home;
    QVERIFY(m_window->showPage(button.toLatin1().constData()));
    auto *stack = home.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(stack);
    QTRY_VERIFY(stack->currentWidget()->isVisible());
    const QMap<QString, QString> before = readableTexts(&home);

    auto *languageButton = home.findChild<QAbstractButton *>(QStringLiteral("btnLang"));
    QVERIFY(languageButton);
    languageButton->click();
    const QString language = qApp->property("language").toString();
    QVERIFY(language != startLanguage);
    QVERIFY(stack->currentWidget()->isVisible());
    const QStringList old = leftBehind(before, readableTexts(&home), language);
    QVERIFY2(old.isEmpty(),
             qPrintable(pageName(stack) + QStringLiteral(": ") + old.join(QStringLiteral("; "))));
}

void TestLook::portLostFits_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese") << "cn";
    QTest::newRow("English") << "en";
}

// The adapter pulled out while the window is open: the foot tells it in the language on screen,
// and a person reads the whole of it on the line itself.
void TestLook::portLostFits()
{
    QFETCH(QString, language);

    startProgram(language, true);
    if (QTest::currentTestFailed()) {
        return;
    }
    Home &home = m_window->home;
    auto *notice = home.findChild<QLabel *>(QStringLiteral("lblNotice"));
    QVERIFY(notice);
    QVERIFY(!notice->isVisible());
    const QString port = m_fixture->line().masterPort();
    m_fixture->line().stopSocat();
    QTRY_VERIFY_WITH_TIMEOUT(!ModBus::instance()->connected, 10000);
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(home.size(), kScreen);
    checkPortLostNotice(port, language);
    if (QTest::currentTestFailed()) {
        return;
    }

    // Switched with the notice on screen, it reads in the other language at once.
    auto *languageButton = home.findChild<QAbstractButton *>(QStringLiteral("btnLang"));
    QVERIFY(languageButton);
    languageButton->click();
    const QString other = qApp->property("language").toString();
    QVERIFY(other != language);
    checkPortLostNotice(port, other);
}

void TestLook::checkPortLostNotice(const QString &port, const QString &language)
{
    Home &home = m_window->home;
    auto *notice = home.findChild<QLabel *>(QStringLiteral("lblNotice"));
    QVERIFY(notice && notice->isVisible());
    // The whole message, as the notice board holds it for the tool tip.
    const QString whole = notice->toolTip();
    QVERIFY2(whole.contains(port), qPrintable(whole));
    // The port's name reads the same in both languages.
    const QString words = QString(whole).remove(port);
    QVERIFY2(language == QLatin1String("cn") ? hasChinese(words) && !hasEnglishWords(words)
                                             : !hasChinese(words),
             qPrintable(whole));
    // What the line draws fits the room it has, and the foot shows the line whole.
    const QString cut = cutText(notice);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    const QRect inWindow(notice->mapTo(&home, QPoint(0, 0)), notice->size());
    QVERIFY2(home.rect().contains(inWindow), qPrintable(rectText(inWindow)));
    // Whole on the line itself, not only in its tool tip.
    QCOMPARE(notice->text(), whole);
}

QMap<QString, QString> TestLook::everyPagesTexts()
{
    Home &home = m_window->home;
    auto *stack = home.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QMap<QString, QString> texts;
    const int shown = stack->currentIndex();
    for (int i = 0; i < stack->count(); ++i) {
        stack->setCurrentIndex(i);
        const QMap<QString, QString> page = readableTexts(&home);
        for (auto it = page.cbegin(); it != page.cend(); ++it) {
            texts.insert(it.key(), it.value());
        }
    }
    stack->setCurrentIndex(shown);
    return texts;
}

void TestLook::checkEveryPageFits()
{
    Home &home = m_window->home;
    auto *stack = home.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QVERIFY(stack);
    for (int i = 0; i < stack->count(); ++i) {
        stack->setCurrentIndex(i);
        // The window asks no more of the screen than it has, whatever the page shows.
        const QSize needed = home.layout()->minimumSize();
        QVERIFY2(needed.width() <= kScreen.width() && needed.height() <= kScreen.height(),
                 qPrintable(pageName(stack) + QStringLiteral(": the window needs ") +
                            rectText(QRect(QPoint(), needed))));
        QTRY_VERIFY(stack->currentWidget()->isVisible());
        QCOMPARE(home.size(), kScreen);
        QStringList cut;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (cut = overflowing(&home)).isEmpty(),
            qPrintable(pageName(stack) + QStringLiteral(": ") + cut.join(QStringLiteral("; "))),
            3000);
    }
}

void TestLook::checkParameterCaptions()
{
    Home &home = m_window->home;
    auto *stack = home.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    auto *page = home.findChild<QWidget *>(QStringLiteral("widgetConfigure"));
    QVERIFY(page);
    stack->setCurrentWidget(page);
    auto *area = page->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QVERIFY(area);
    // The page scrolls down to its lower sections, never sideways: a column that only
    // scrolling sideways reaches is cut off at the right edge.
    QTRY_VERIFY2(area->horizontalScrollBar()->maximum() == 0,
                 qPrintable(QStringLiteral("%1 wide in a page %2 wide")
                                .arg(area->widget()->width())
                                .arg(area->viewport()->width())));

    const QList<QLabel *> captions =
        area->widget()->findChildren<QLabel *>(QRegularExpression(QStringLiteral("^lblName")));
    int shown = 0;
    for (const QLabel *caption : captions) {
        if (caption->isVisibleTo(area->widget())) {
            QVERIFY(!caption->text().isEmpty());
            ++shown;
        }
    }
    QVERIFY(shown > 20);
    QStringList cut;
    // Chinese captions keep to one line as they always did; English ones may take two.
    const bool oneLine = qApp->property("language").toString() == QLatin1String("cn");
    QTRY_VERIFY2((cut = cutCaptions(area, oneLine)).isEmpty(),
                 qPrintable(cut.join(QStringLiteral("; "))));
}

void TestLook::checkValueColumn()
{
    Home &home = m_window->home;
    auto *stack = home.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    auto *page = home.findChild<QWidget *>(QStringLiteral("widgetMainPage"));
    QVERIFY(page);
    stack->setCurrentWidget(page);
    auto *column = page->findChild<QWidget *>(QStringLiteral("widgetInfo"));
    QVERIFY(column);
    QTRY_VERIFY(column->isVisible());
    const QRect inWindow(column->mapTo(&home, QPoint(0, 0)), column->size());
    QVERIFY2(home.rect().contains(inWindow), qPrintable(rectText(inWindow)));

    // The rightmost captions and values keep their grid's margin to the window's edge, and
    // show their whole text.
    QStringList cut;
    for (const char *name :
         {"lblValueTempT", "lblNameTempT", "lblNameOutputPriority", "lblValueOutputPriority"}) {
        auto *label = column->findChild<QLabel *>(QLatin1String(name));
        QVERIFY2(label, name);
        const QWidget *grid = label->parentWidget();
        const QRect room = grid->rect().marginsRemoved(grid->layout()->contentsMargins());
        QVERIFY2(grid->layout()->contentsMargins().right() > 0, name);
        if (!room.contains(label->geometry())) {
            cut << QStringLiteral("%1 at %2 outside %3")
                       .arg(describe(label), rectText(label->geometry()), rectText(room));
        }
        const QString whole = cutText(label);
        if (!whole.isEmpty()) {
            cut << whole;
        }
        const QRect labelInWindow(label->mapTo(&home, QPoint(0, 0)), label->size());
        const int gap = home.width() - 1 - labelInWindow.right();
        if (gap < grid->layout()->contentsMargins().right()) {
            cut << QStringLiteral("%1 ends %2 px before the window's edge")
                       .arg(describe(label))
                       .arg(gap);
        }
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

void TestLook::checkTemperatureFonts()
{
    Home &home = m_window->home;
    auto *page = home.findChild<QWidget *>(QStringLiteral("widgetMainPage"));
    const auto label = [page](const char *name) {
        return page->findChild<QLabel *>(QLatin1String(name));
    };
    // The interface font: what the forms' font family stands for on this machine.
    const QString interfaceFamily =
        QFontInfo(QFont(QString::fromUtf8(Startup::formFontFamily))).family();
    const QLabel *neighbour = label("lblNameMachineState");
    QVERIFY(neighbour);
    const QFontInfo neighbourFont(neighbour->font());
    QCOMPARE(neighbourFont.family(), interfaceFamily);

    for (const char *name : {"lblNameTempM", "lblNameTempI", "lblNameTempT", "lblValueTempM",
                             "lblValueTempI", "lblValueTempT"}) {
        const QLabel *shown = label(name);
        QVERIFY2(shown, name);
        const QFontInfo font(shown->font());
        QVERIFY2(font.family() == interfaceFamily, qPrintable(font.family()));
        QVERIFY2(font.pointSize() == neighbourFont.pointSize(),
                 qPrintable(QStringLiteral("%1: %2 pt beside %3 pt")
                                .arg(QLatin1String(name))
                                .arg(font.pointSize())
                                .arg(neighbourFont.pointSize())));
        // Every character comes from that font; one it lacks would be drawn from another.
        const QFontMetrics metrics(shown->font());
        const QString text = shown->text();
        for (const uint code : text.toUcs4()) {
            QVERIFY2(metrics.inFontUcs4(code), qPrintable(QStringLiteral("%1: U+%2 in \"%3\"")
                                                              .arg(QLatin1String(name))
                                                              .arg(code, 4, 16, QLatin1Char('0'))
                                                              .arg(text)));
        }
    }
}

KARVEL_TEST_MAIN(TestLook)
#include "tst_look.moc"
