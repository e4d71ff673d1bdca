// The main window on a low screen after a search that fills the device column: the
// window keeps within the screen, the serial port panel and the alarm line stay on it.
#include "selectionpublisher.h"
#include "windowfixture.h"

#include "apppages.h"
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "modbus.h"
#include "screen.h"
#include "searchdevicepanel.h"
#include "startup.h"
#include "testmessages.h"
#include "treeitem.h"

#include <QApplication>
#include <QFrame>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

namespace {

const QSize kScreen(1366, 768);

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The widget's rectangle in the window's coordinates.
QRect inWindow(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// A main page that asks for more width than the screen has, as a page with long texts in
// one of the languages can.
class WidePages : public AppPages
{
public:
    QWidget *createMainPage(Home &) override
    {
        auto *page = new QWidget;
        page->setMinimumWidth(kScreen.width());
        return page;
    }
};

} // namespace

class TestHomeScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fitsAfterAFullSearch_data();
    void fitsAfterAFullSearch();
    void widePageIsSqueezed();
};

void TestHomeScreen::initTestCase()
{
    initKarvelResources();
}

void TestHomeScreen::cleanup()
{
    Screen::setAvailableHeightForTesting(0);
    SelectionPublisher::publish(QVariant());
    qApp->setProperty("devices", QVariant());
    qApp->setProperty("deviceAddress", QVariant());
}

void TestHomeScreen::fitsAfterAFullSearch_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("Chinese") << "cn";
}

void TestHomeScreen::fitsAfterAFullSearch()
{
    QFETCH(QString, language);

    AppFolderFixture app;
    QVERIFY(app.isValid());
    QVERIFY(app.installTranslations(AppFolderFixture::allTranslations()));
    QVERIFY(app.setStoredLanguage(language));
    Startup::prepareApplication();
    QCOMPARE(qApp->property("language").toString(), language);
    Screen::setAvailableHeightForTesting(kScreen.height());

    // Thirty units in every group, so that each heading holds entries.
    QStringList units;
    for (int address = 1; address <= 30; ++address) {
        units << QStringLiteral("%1:%2").arg(address).arg(address % 8);
    }
    LineFixture line(app.path());
    QVERIFY(line.startLine({QStringLiteral("--units"), units.join(QLatin1Char(','))}));
    // What the device main page publishes; the window here stands without it.
    qApp->setProperty("deviceAddress", QStringLiteral("E201"));

    AppPages pages;
    Home home(pages);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    home.findChild<QToolButton *>(QStringLiteral("btnOpenComm"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(ModBus::instance()->connected, 10000);

    auto *panel = home.findChild<SearchDevicePanel *>(QStringLiteral("widgetSearchDevice"));
    panel->findChild<QSpinBox *>(QStringLiteral("sbStartAddr"))->setValue(1);
    panel->findChild<QSpinBox *>(QStringLiteral("sbEndAddr"))->setValue(30);
    auto *searchButton = panel->findChild<QPushButton *>(QStringLiteral("btnSearchDevice"));
    searchButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(searchButton->isEnabled(), 60000);
    QCOMPARE(qApp->property("devices").toList().size(), 30);

    // What the window needs is within the screen, whatever the tree holds.
    const QSize needed = home.layout()->minimumSize();
    QVERIFY2(needed.width() <= kScreen.width() && needed.height() <= kScreen.height(),
             qPrintable(sizeText(needed)));

    // Laid out on that screen, the entries scroll; the serial port panel and the alarm
    // and fault line keep their full size inside the window.
    QTRY_VERIFY(home.isMaximized());
    home.resize(kScreen);
    QTRY_COMPARE(home.size(), kScreen);
    const QRect window = home.rect();
    auto *scroll = home.findChild<QScrollArea *>(QStringLiteral("scrollAreaEquip"));
    QVERIFY(scroll);
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
    QVERIFY(window.contains(inWindow(scroll, &home)));
    QVERIFY(panel->isVisible());
    QVERIFY2(window.contains(inWindow(panel, &home)), qPrintable(sizeText(panel->size())));
    QVERIFY(panel->height() >= panel->minimumSizeHint().height());
    QVERIFY(searchButton->isVisible());
    QVERIFY(window.contains(inWindow(searchButton, &home)));
    QVERIFY(inWindow(searchButton, &home).top() >= inWindow(scroll, &home).bottom());
    auto *foot = home.findChild<QFrame *>(QStringLiteral("frameStatus"));
    const QRect footRect = inWindow(foot, &home);
    QVERIFY(window.contains(footRect));
    QCOMPARE(footRect.bottom(), window.bottom());
    QVERIFY(foot->height() >= foot->minimumHeight());

    // Folding every group gives the space back: the entries fit again.
    const QList<TreeItem *> entries = scroll->widget()->findChildren<TreeItem *>();
    for (TreeItem *heading : entries) {
        if (heading->itemType() == 'M' && heading->isExpanded()) {
            QTest::mouseDClick(heading, Qt::LeftButton);
        }
    }
    QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
    QVERIFY(window.contains(inWindow(panel, &home)));
}

void TestHomeScreen::widePageIsSqueezed()
{
    AppFolderFixture app;
    QVERIFY(app.isValid());
    Screen::setAvailableHeightForTesting(kScreen.height());
    qApp->setProperty("deviceAddress", QStringLiteral("E201"));
    WidePages pages;
    Home home(pages);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));

    // The window asks no more of the screen than it has; the page gives way instead.
    QVERIFY(home.layout()->minimumSize().width() > kScreen.width());
    QVERIFY2(home.minimumSize().width() <= kScreen.width() &&
                 home.minimumSize().height() <= kScreen.height(),
             qPrintable(sizeText(home.minimumSize())));
    QTRY_VERIFY(home.isMaximized());
    home.resize(kScreen);
    QTRY_COMPARE(home.size(), kScreen);
    const QRect window = home.rect();
    auto *panel = home.findChild<SearchDevicePanel *>(QStringLiteral("widgetSearchDevice"));
    QVERIFY(window.contains(inWindow(panel, &home)));
    for (const char *name : {"lblStatusAlarm", "lblStatusFault"}) {
        auto *label = home.findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(window.contains(inWindow(label, &home)), name);
    }
    auto *close = home.findChild<QToolButton *>(QStringLiteral("btnClose1"));
    QVERIFY(window.contains(inWindow(close, &home)));
}

KARVEL_TEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
