// Start-up of the program and the language switch of the main window.
#include "windowfixture.h"

#include "apppages.h"
#include "home.h"
#include "karvelresources.h"
#include "languageswitch.h"
#include "searchdevicepanel.h"
#include "simulatedline.h"
#include "startup.h"
#include "testmessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Reads an application property by name and hands back its pointer only when the property holds a
// void pointer. An unset property or one of any other type gives nullptr, so each check below
// reduces to "was a translator published under this name".
QTranslator *published(const char *name)
{
    const QVariant value = qApp->property(name);
    return value.userType() == QMetaType::VoidStar
               ? static_cast<QTranslator *>(value.value<void *>())
               : nullptr;
}

// Renders the icon at 32×32 and converts it to ARGB32, so that two icons from different sources
// compare pixel by pixel with QImage equality.
QImage pictureOf(const QIcon &icon)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Builds the expected picture the same way as pictureOf, from a PNG in the mainpage resources. For
// example, "1_03_e" gives ":/mainpage/pic/mainpage/1_03_e.png".
QImage resourcePicture(const QString &name)
{
    return QIcon(QStringLiteral(":/mainpage/pic/mainpage/%1.png").arg(name))
        .pixmap(32, 32)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// Walks from the widget itself up through every parent. It answers true as soon as one of them is
// a QDialog or a QComboBox, and false once it passes the top-level widget.
bool insideDialog(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QDialog *>(w) || qobject_cast<const QComboBox *>(w)) {
            return true;
        }
    }
    return false;
}

// The pages above the shell take their names from the installed description files and
// have language tests of their own; here the window's own texts and the communication
// page count.
bool onPageAboveTheShell(const QWidget *widget)
{
    // Stops at the child whose parent is the stack, which is the page itself. It answers true for
    // every page but widgetCommunication. A widget with no stack above it, such as the menu or the
    // foot, gives false.
    for (const QWidget *w = widget; w && w->parentWidget(); w = w->parentWidget()) {
        if (w->parentWidget()->objectName() == QLatin1String("stackedWidget")) {
            return w->objectName() != QLatin1String("widgetCommunication");
        }
    }
    return false;
}

// Every label and button text of the window that is not in `language`: English
// words without a Chinese character for "cn", any Chinese character for "en".
// Dialogs are left out: they set their texts each time they open.
QStringList textsNotIn(QWidget *root, const QString &language)
{
    // Static, so each pattern is compiled once for all calls. The second one matches any character
    // of the CJK Unified Ideographs block, U+4E00 to U+9FFF.
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    QStringList wrong;
    // findChildren searches recursively, so every descendant widget is checked, not only direct
    // children.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *widget : qAsConst(widgets)) {
        QString text;
        // Only label and button texts count. Every other widget is skipped before any of the
        // filters run.
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            text = label->text();
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            text = button->text();
        } else {
            continue;
        }
        // The notice line quotes file paths; its language is its own tests' matter.
        if (text.isEmpty() || insideDialog(widget) || onPageAboveTheShell(widget) ||
            widget->objectName() == QLatin1String("lblNotice")) {
            continue;
        }
        // For "cn", a text is wrong when it has a Latin letter and no Chinese character: "MAIN
        // PAGE" is flagged, but "主页 OK" passes. For "en", one Chinese character is enough to flag
        // it. A text of digits and signs only, such as "100%", passes both.
        const bool hasChinese = text.contains(chinese);
        if (language == QLatin1String("cn") ? (text.contains(latin) && !hasChinese) : hasChinese) {
            // Each entry is prefixed with the widget's object name, so the failure message points
            // at the widget that kept the wrong text.
            wrong.append(widget->objectName() + QStringLiteral(": ") + text);
        }
    }
    return wrong;
}

// What a port list showed and held when it was first painted.
class FirstPaintOfList : public QObject
{
public:
    // Holds the list without owning it. It must be created before the window is shown, or the
    // first paint passes unseen.
    explicit FirstPaintOfList(QComboBox *list)
        : m_list(list)
    {
        list->installEventFilter(this);
    }

    // Stays false until the first paint, then keeps what that paint showed; later paints change
    // none of these fields.
    bool painted = false;
    QString shown;
    QStringList listed;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted && watched == m_list && event->type() == QEvent::Paint) {
            painted = true;
            // Takes the current text and every item at the moment of the first paint. Changes the
            // window makes after that first paint are not recorded.
            shown = m_list->currentText();
            for (int i = 0; i < m_list->count(); ++i) {
                listed << m_list->itemText(i);
            }
        }
        // Always returns false, so the combo box still receives and paints every event.
        return false;
    }

private:
    QComboBox *m_list;
};

} // namespace

class TestHomeStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void startup_data();
    void startup();
    void formFontIsDrawnByAnInstalledFont();
    void firstScreenListsThePorts();

    void languageSwitch_data();
    void languageSwitch();
    void switchReplacesTranslators();
};

void TestHomeStartup::initTestCase()
{
    initKarvelResources();
}

void TestHomeStartup::cleanup()
{
    // Runs after every test function and every data row. It hands LanguageSwitch a table whose
    // LANGUAGE is "none", so the next row starts from what this call sets and not from the
    // translators the last row installed.
    LanguageSwitch::installAtStartup({{QStringLiteral("LANGUAGE"), QStringLiteral("none")}});
}

void TestHomeStartup::startup_data()
{
    // With no database the column is unused, so those rows leave it empty.
    QTest::addColumn<QString>("stored"); // "LANGUAGE" of config; "-" for an empty table
    QTest::addColumn<bool>("withDatabase");
    QTest::addColumn<QStringList>("missingFiles");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("programTranslator");
    QTest::addColumn<bool>("qtTranslator");
    QTest::addColumn<QString>("mainPageText");

    const QStringList none;
    QTest::newRow("stored cn") << "cn" << true << none << "cn" << true << true << "主页";
    QTest::newRow("stored en") << "en" << true << none << "en" << true << false << "MAIN PAGE";
    // A cleared config table falls back to Chinese with both translators, as the stored "cn" row
    // does.
    QTest::newRow("empty config table") << "-" << true << none << "cn" << true << true << "主页";
    QTest::newRow("no database") << "" << false << none << "cn" << true << true << "主页";
    // Without lang_cn.qm the language stays "cn" and Qt's catalogue is still installed, but the
    // program's own texts stay English.
    QTest::newRow("lang_cn.qm missing")
        << "cn" << true << QStringList{"lang_cn.qm"} << "cn" << false << true << "MAIN PAGE";
    QTest::newRow("Qt catalogue module missing")
        << "cn" << true << QStringList{"qtbase_zh_CN.qm"} << "cn" << true << false << "主页";
    // A stored empty code yields an empty language and installs neither translator, so every text
    // stays English.
    QTest::newRow("stored empty code") << "" << true << none << "" << false << false << "MAIN PAGE";
}

void TestHomeStartup::startup()
{
    QFETCH(QString, stored);
    QFETCH(bool, withDatabase);
    QFETCH(QStringList, missingFiles);
    QFETCH(QString, language);
    QFETCH(bool, programTranslator);
    QFETCH(bool, qtTranslator);
    QFETCH(QString, mainPageText);

    // With no database, every table the reader tries logs a line; those lines are allowed so that
    // they do not fail the test.
    if (!withDatabase) {
        // Nothing to read: the reader says so for each table it looks in.
        TestMessages::allow(QStringLiteral("^LogReader: "));
    }
    AppFolderFixture app(withDatabase);
    QVERIFY(app.isValid());
    QVERIFY(app.installTranslations(AppFolderFixture::allTranslations()));
    QVERIFY(app.installDescriptions());
    // A row's files are removed only after the full installation. QFile::remove fails on an absent
    // file, so every name listed must be among the installed translations.
    for (const QString &file : qAsConst(missingFiles)) {
        QVERIFY(QFile::remove(app.filePath(file)));
    }
    if (withDatabase) {
        // "-" clears the config table; any other value is written as the stored LANGUAGE code.
        QVERIFY(stored == QLatin1String("-") ? app.clearConfiguration()
                                             : app.setStoredLanguage(stored));
    }

    // Called only once the folder, translations and stored language are laid out, because every
    // check after it looks at what start-up made of them.
    Startup::prepareApplication();

    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("V1.00b"));
    QCOMPARE(qApp->property("language").toString(), language);
    QCOMPARE(published("translator") != nullptr, programTranslator);
    QCOMPARE(published("qtTranslator") != nullptr, qtTranslator);
    // Qt's own "OK" of QPlatformTheme tells whether Qt's catalogue is active: it reads "确定" only
    // when the Qt translator was installed.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"),
             qtTranslator ? QStringLiteral("确定") : QStringLiteral("OK"));
    // The log sits in a logs folder one level above the application folder and is named after
    // today's date as yyyy-MM-dd.
    const QString logFile =
        app.filePath(QStringLiteral("../logs/%1.log")
                         .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    QVERIFY2(QFile::exists(logFile), qPrintable(logFile));

    AppPages pages;

    Home home(pages);
    auto *mainButton = home.findChild<QToolButton *>(QStringLiteral("btnMainPage"));
    QVERIFY(mainButton);
    QCOMPARE(mainButton->text(), mainPageText);
    auto *langButton = home.findChild<QToolButton *>(QStringLiteral("btnLang"));
    QCOMPARE(langButton->property("language").toString(), language);
    // The button's picture depends only on the language: "1_03_e" for "cn" and "1_03" otherwise,
    // including for an empty language.
    QCOMPARE(pictureOf(langButton->icon()),
             resourcePicture(language == QLatin1String("cn") ? "1_03_e" : "1_03"));
    QVERIFY(home.windowFlags().testFlag(Qt::FramelessWindowHint));
}

void TestHomeStartup::formFontIsDrawnByAnInstalledFont()
{
    AppFolderFixture app;
    QVERIFY(app.isValid());
    Startup::prepareApplication();

    const QFont formFont(QString::fromUtf8(Startup::formFontFamily));
    // QFontInfo reports the family the font is actually drawn with. The requested form family must
    // resolve to the substitute family that start-up makes available.
    QCOMPARE(QFontInfo(formFont).family(), QString::fromLatin1(Startup::substituteFontFamily));
    AppPages pages;
    Home home(pages);
    auto *mainButton = home.findChild<QToolButton *>(QStringLiteral("btnMainPage"));
    // The window's buttons must resolve to the same drawn family as a font built directly from the
    // form family.
    QCOMPARE(QFontInfo(mainButton->font()).family(),
             QString::fromLatin1(Startup::substituteFontFamily));
}

void TestHomeStartup::firstScreenListsThePorts()
{
    AppFolderFixture app;
    QVERIFY(app.isValid());
    QVERIFY(app.installDescriptions());
    // A port the system does not list, as a virtual one: offered because its node is there.
    const QString port = app.filePath(QStringLiteral("ttyKarvel0"));
    {
        // An empty file is enough as the node; the inner scope closes it before the communication
        // file names it.
        QFile node(port);
        QVERIFY(node.open(QIODevice::WriteOnly));
    }
    QVERIFY(SimulatedLine::writeCommunicationXml(app.path(), port));
    // The system's ports are scanned while the window is built, as the program starts.
    Startup::prepareApplication();
    AppPages pages;
    Home home(pages);
    auto *ports = home.findChild<QComboBox *>(QStringLiteral("cmbCommPort"));
    QVERIFY(ports);
    // Installed after the window is built but before it is filled and shown, so the paint it
    // records is the list's very first.
    FirstPaintOfList firstPaint(ports);
    home.fillScreen();
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QTRY_VERIFY(firstPaint.painted);

    // Nobody touched the list: the first screen already shows the stored port among all
    // the ports there are.
    QCOMPARE(firstPaint.shown, port);
    // The first paint already held exactly the ports portsToOffer gives for this port, in the same
    // order, with no event needed afterwards.
    QCOMPARE(firstPaint.listed, SimulatedLine::portsToOffer(port));
}

void TestHomeStartup::languageSwitch_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("missingFiles");
    QTest::addColumn<QString>("after");   // "language" after one click
    QTest::addColumn<QString>("textsIn"); // the language every text shows after it
    QTest::addColumn<QString>("storedAfter");

    QTest::newRow("en to cn") << "en" << QStringList() << "cn"
                              << "cn"
                              << "cn";
    QTest::newRow("cn to en") << "cn" << QStringList() << "en"
                              << "en"
                              << "en";
    // Without lang_en.qm a click cannot go to English: language, button and stored code all stay
    // "cn".
    QTest::newRow("lang_en.qm missing: stays Chinese") << "cn" << QStringList{"lang_en.qm"} << "cn"
                                                       << "cn"
                                                       << "cn";
    // Without lang_cn.qm the language reads "cn" from the start while every text is English, and a
    // click leaves both as they were.
    QTest::newRow("lang_cn.qm missing: English texts, never switches")
        << "cn" << QStringList{"lang_cn.qm"} << "cn"
        << "en"
        << "cn";
    // Removing Qt's catalogue for Chinese does not stop the program's own switch to "cn".
    QTest::newRow("Qt catalogue missing: the switch goes on")
        << "en" << QStringList{"qt_zh_CN.qm"} << "cn"
        << "cn"
        << "cn";
}

void TestHomeStartup::languageSwitch()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, missingFiles);
    QFETCH(QString, after);
    QFETCH(QString, textsIn);
    QFETCH(QString, storedAfter);

    AppFolderFixture app;
    QVERIFY(app.isValid());
    QVERIFY(app.installTranslations(AppFolderFixture::allTranslations()));
    QVERIFY(app.installDescriptions());
    for (const QString &file : qAsConst(missingFiles)) {
        QVERIFY(QFile::remove(app.filePath(file)));
    }
    QVERIFY(app.setStoredLanguage(stored));
    Startup::prepareApplication();

    AppPages pages;

    Home home(pages);
    // Shown as the program shows it: every page stands once the window has painted.
    home.fillScreen();
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QTRY_VERIFY(home.pagesAreComplete());
    auto *langButton = home.findChild<QToolButton *>(QStringLiteral("btnLang"));
    QVERIFY(langButton);
    langButton->click();

    QCOMPARE(qApp->property("language").toString(), after);
    QCOMPARE(langButton->property("language").toString(), after);
    QCOMPARE(pictureOf(langButton->icon()),
             resourcePicture(after == QLatin1String("cn") ? "1_03_e" : "1_03"));
    // What a click stores in the config table; in the rows that cannot switch, the old code stays.
    QCOMPARE(app.storedLanguage(), storedAfter);

    // Dialogs, the notice line and the pages above the shell are left out of this check;
    // everything else must already be in the new language.
    const QStringList wrong = textsNotIn(&home, textsIn);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

void TestHomeStartup::switchReplacesTranslators()
{
    AppFolderFixture app;
    QVERIFY(app.isValid());
    QVERIFY(app.installTranslations(AppFolderFixture::allTranslations()));
    QVERIFY(app.setStoredLanguage(QStringLiteral("cn")));
    Startup::prepareApplication();
    AppPages pages;
    Home home(pages);
    auto *langButton = home.findChild<QToolButton *>(QStringLiteral("btnLang"));
    auto *mainButton = home.findChild<QToolButton *>(QStringLiteral("btnMainPage"));

    // Stored "cn" starts in Chinese, so the first click gives English and the four clicks
    // alternate, ending in Chinese again.
    const QStringList expected{"MAIN PAGE", "主页", "MAIN PAGE", "主页"};
    for (const QString &text : expected) {
        // QPointers taken before each click turn null when the object is deleted, which shows
        // whether the old translators were destroyed or only uninstalled.
        QPointer<QTranslator> program = published("translator");
        QPointer<QTranslator> qt = published("qtTranslator");
        QVERIFY(program);
        langButton->click();
        QCOMPARE(mainButton->text(), text);
        // Replaced, never piled up: the old ones are gone.
        QVERIFY(program.isNull());
        QVERIFY(qt.isNull());
        // The application-wide lookup must agree with the button, so the new program translator is
        // the one active.
        QCOMPARE(QCoreApplication::translate("Home", "MAIN PAGE"), text);
    }

    // The switch acts only for the language button.
    QMetaObject::invokeMethod(&home, "changeLanguage", Qt::DirectConnection);
    QCOMPARE(qApp->property("language").toString(), QStringLiteral("cn"));
}

KARVEL_TEST_MAIN(TestHomeStartup)
#include "tst_home_startup.moc"
