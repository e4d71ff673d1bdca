// The device main page and the device tree on one line: the selected unit's reads beside
// the tree's search and its online probe, with the window built as the program builds it.
#include "apppages.h"
#include "devicemainpage.h"
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "modbus.h"
#include "searchdevicepanel.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "treeitem.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QThread>
#include <QToolButton>
#include <QtTest>

namespace {

// The server address of a frame as the simulator received it.
int serverOf(const QString &frame)
{
    return frame.left(2).toInt(nullptr, 16);
}

bool isProbe(const QString &frame)
{
    return frame.mid(3, 14) == QLatin1String("03 e2 01 00 01");
}

bool valuesShown(const DeviceMainPage &page)
{
    for (const QLabel *label : page.valueLabels()) {
        if (!label->text().isEmpty()) {
            return true;
        }
    }
    return false;
}

} // namespace

class TestMainPageBesideTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readsResumeAfterASearch();

private:
    LineFixture m_fixture;
};

void TestMainPageBesideTree::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    m_fixture.useShortTimeouts();
    const QString built = TestDatabase::build(m_fixture.path());
    QVERIFY2(built.isEmpty(), qPrintable(built));
    qApp->setProperty("language", QStringLiteral("en"));
    QVERIFY(m_fixture.installXml(QStringLiteral("app.xml")));
    QVERIFY(m_fixture.installXml(QStringLiteral("information.xml")));
}

void TestMainPageBesideTree::readsResumeAfterASearch()
{
    // Two units answer; the other eight addresses of the search are silent and stay in
    // the tree as silent entries.
    QVERIFY(m_fixture.startLine({QStringLiteral("--units"), QStringLiteral("1:0,2:0")}));
    SimulatedLine &line = m_fixture.line();

    AppPages pages;
    Home home(pages);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    auto *page = home.findChild<DeviceMainPage *>();
    QVERIFY(page);
    ModBus *bus = ModBus::instance();
    auto *openSwitch = home.findChild<QToolButton *>(QStringLiteral("btnOpenComm"));
    openSwitch->click();
    QTRY_VERIFY_WITH_TIMEOUT(bus->connected, 10000);

    // The main page's reads, told from the curve polling by the thread they come from.
    QList<int> pageReads;
    const auto asked = [&pageReads](int server, int, int) {
        if (QThread::currentThread() == qApp->thread()) {
            pageReads << server;
        }
    };
    connect(bus, &ModBus::readRegisterValueSignal, this, asked, Qt::DirectConnection);
    // A frame whose next value makes a curve sample is asked as one.
    connect(bus, &ModBus::readCurveSampleSignal, this, asked, Qt::DirectConnection);

    auto *panel = home.findChild<SearchDevicePanel *>(QStringLiteral("widgetSearchDevice"));
    panel->findChild<QSpinBox *>(QStringLiteral("sbStartAddr"))->setValue(1);
    panel->findChild<QSpinBox *>(QStringLiteral("sbEndAddr"))->setValue(10);
    auto *searchButton = panel->findChild<QPushButton *>(QStringLiteral("btnSearchDevice"));
    searchButton->click();
    QVERIFY(!searchButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(searchButton->isEnabled(), 90000);
    const int framesOfSearch = line.receivedFrames().size();
    pageReads.clear();

    // The first unit to answer the probe becomes the selected one, and the page reads it.
    QTRY_VERIFY_WITH_TIMEOUT(qApp->property("device").isValid(), 30000);
    auto *selected = qobject_cast<TreeItem *>(qApp->property("device").value<QObject *>());
    QVERIFY(selected);
    const int unit = selected->address();
    QTRY_VERIFY_WITH_TIMEOUT(pageReads.contains(unit), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(valuesShown(*page), 30000);

    // On the wire the page's first read of the unit came within the first round after
    // the search: no address was probed twice before it.
    QStringList frames;
    int read = -1;
    auto findRead = [&]() {
        frames = line.receivedFrames().mid(framesOfSearch);
        for (int i = 0; i < frames.size(); ++i) {
            if (serverOf(frames.at(i)) == unit && !isProbe(frames.at(i))) {
                read = i;
                return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(findRead(), 30000);
    QMap<int, int> probed;
    for (int i = 0; i < read; ++i) {
        if (isProbe(frames.at(i))) {
            ++probed[serverOf(frames.at(i))];
        }
    }
    for (auto it = probed.cbegin(); it != probed.cend(); ++it) {
        // A silent address is sent twice by the link: the request and its retry.
        const int sends = it.key() <= 2 ? 1 : 2;
        QVERIFY2(it.value() <= sends, qPrintable(frames.mid(0, read + 1).join(QLatin1Char('\n'))));
    }
}

KARVEL_TEST_MAIN(TestMainPageBesideTree)
#include "tst_mainpagebesidetree.moc"
