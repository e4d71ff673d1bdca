// The curve panel with its own application folder: how "curve.xml" lays out its groups,
// legends, tracked registers and timers, which live samples it takes, draws and stores,
// how a device selection reloads the stored day into the charts, the export through the
// button with its dialogs, relabelling, and the samples written as it is destroyed.
#include "curvefolder.h"
#include "curvepanel.h"
#include "datetimevaluecurvepanel.h"
#include "karvelresources.h"
#include "logreader.h"
#include "messagewatcher.h"
#include "msgbox.h"
#include "noticeboard.h"
#include "readdbcurvethread.h"
#include "selectionpublisher.h"
#include "storeclock.h"
#include "temporaryhome.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "treeitem.h"
#include "xlsxdocument.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

namespace {

QByteArray item(const char *address, const QByteArray &extra = "<visible>1</visible>")
{
    return curveItem(QString::fromLatin1(address), extra);
}

QByteArray named(const char *address, const char *ename, const char *cname)
{
    return item(address, QByteArray("<visible>1</visible><ename>") + ename + "</ename><cname>" +
                             cname + "</cname>");
}

// Stands in for the device tree's entry of a device.
class Entry : public QObject
{
public:
    explicit Entry(int address) { setProperty("address", address); }
};

// The stored samples of a curve that reached its chart, drawn or still queued; a live sample
// appended by the test counts too.
int reloadedInto(const CurvePanel &panel, int address)
{
    const DateTimeValueCurvePanel *chart = panel.chartOf(address);
    return chart->queuedStored(address) + chart->valuesOf(address).size();
}

// True once the panel's save worker has run everything queued to it before the call: a marker
// queued behind it has run in the worker's thread.
bool saveWorkerCaughtUp(const CurvePanel &panel)
{
    const QList<QThread *> threads = panel.findChildren<QThread *>();
    if (threads.size() != 1) {
        qWarning() << "the panel has" << threads.size() << "threads, not its save worker's alone";
        return false;
    }
    // Shared: a marker still queued when the wait gives up runs later.
    const auto reached = std::make_shared<QSemaphore>();
    auto *marker = new QObject;
    marker->moveToThread(threads.first());
    QMetaObject::invokeMethod(
        marker,
        [reached, marker]() {
            reached->release();
            marker->deleteLater();
        },
        Qt::QueuedConnection);
    return reached->tryAcquire(1, 5000);
}

void select(QObject *entry)
{
    SelectionPublisher::publish(entry ? QVariant::fromValue(entry) : QVariant());
}

QString stamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMddhhmmss"));
}

QVariantMap row(int device, int address, double value, const QDateTime &time,
                const QString &tm = QStringLiteral("20240615080000"))
{
    return {{QStringLiteral("tm"), tm},
            {QStringLiteral("address"), address},
            {QStringLiteral("device"), device},
            {QStringLiteral("value"), value},
            {QStringLiteral("rcdtm"), stamp(time)}};
}

QWidget *legend(const CurvePanel &panel, const QString &name)
{
    return panel.findChild<QWidget *>(name);
}

QString legendText(const CurvePanel &panel, const QString &name)
{
    for (const QLabel *label : legend(panel, name)->findChildren<QLabel *>()) {
        if (label->pixmap(Qt::ReturnByValue).isNull()) {
            return label->text();
        }
    }
    return QString();
}

QString titleOf(const CurvePanel &panel, const QString &group)
{
    return panel.findChild<QWidget *>(group)
        ->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly)
        ->text();
}

} // namespace

class TestCurvePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installedLayout();
    void layoutRules_data();
    void layoutRules();
    void withoutFile();
    void visibleItemWithoutNameKeepsItsDesignText();
    void sameAddressInTwoGroupsIsDrawnOnce();
    void unusableIntervalStillDrawsLines_data();
    void unusableIntervalStillDrawsLines();

    void nothingTakenBeforeTheFirstReload();
    void takenSamples();
    void spacing_data();
    void spacing();
    void acceptedSamplesAreStored();
    void clockSetBackAndAhead();
    void rowAheadInAnEarlierRecordingHidesNothing();
    void samplesStillBufferedAreWrittenAtDestruction();
    void samplesKeepTheirTimeWhileTheSaveWorkerLags();
    void oneReadingIsStoredUnderOneSecond();
    void recordedThroughAChangeOfTheClocks_data();
    void recordedThroughAChangeOfTheClocks();

    void storedRows();
    void selectionReloadsTheStoredDay();
    void sameDeviceAgainDoesNotDoubleTheCurves();
    void otherDeviceClearsTheCharts();
    void chartsClearTheMomentTheirUnitGoes_data();
    void chartsClearTheMomentTheirUnitGoes();
    void reloadThatOverrunsItsWaitIsFollowedByTheNext();
    void reloadThatStopsMidWayDrawsNoPartOfTheDay();

    void exportFileName_data();
    void exportFileName();
    void exportWithoutDevice();
    void exportCancelled_data();
    void exportCancelled();
    void exportThroughTheButton();
    void exportOfADayThatCannotBeReadIsToldAsFailed();
    void exportFailureInTheUsersLanguage();

    void translateRelabelsHiddenLegends();

private:
    std::unique_ptr<CurvePanel> makePanel(const QByteArray &curve);
    // Opens the live feed the way a reload does, for device entry.
    void openFeed(CurvePanel &panel, QObject *entry);
    // Device 3's last `count` samples of register 0x215, half a minute apart up to now, the
    // page that holds the oldest damaged: a read stops there, after most of them. The rows
    // that came before the damage are checked to be more than one batch of a reload.
    void damagedDay(int count);

    std::unique_ptr<CurveFolder> m_folder;
    std::unique_ptr<Entry> m_entry;
    // The zone a case set for the process, put back after it.
    bool m_zoneSet = false;
    bool m_hadZone = false;
    QByteArray m_ownZone;
};

void TestCurvePanel::initTestCase()
{
    initKarvelResources();
}

void TestCurvePanel::init()
{
    m_folder = std::make_unique<CurveFolder>();
    QVERIFY2(m_folder->error().isEmpty(), qPrintable(m_folder->error()));
    QVERIFY(m_folder->installXml(QStringLiteral("curve.xml")));
    QVERIFY(
        m_folder->writeXml(QStringLiteral("app.xml"), "<node><dbInterval>200</dbInterval></node>"));
    qApp->setProperty("language", QStringLiteral("en"));
    m_entry = std::make_unique<Entry>(3);
    select(nullptr);
}

void TestCurvePanel::cleanup()
{
    StoreClock::setNow(QDateTime());
    if (m_zoneSet) {
        if (m_hadZone) {
            qputenv("TZ", m_ownZone);
        } else {
            qunsetenv("TZ");
        }
        tzset();
        m_zoneSet = false;
    }
    select(nullptr);
    m_entry.reset();
    m_folder.reset();
}

std::unique_ptr<CurvePanel> TestCurvePanel::makePanel(const QByteArray &curve)
{
    if (!curve.isNull()) {
        m_folder->writeXml(QStringLiteral("curve.xml"), curve);
    }
    return std::make_unique<CurvePanel>();
}

void TestCurvePanel::openFeed(CurvePanel &panel, QObject *entry)
{
    select(entry);
    panel.readDb(QVariantMap());
}

void TestCurvePanel::damagedDay(int count)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray marker = "oldest sample of the day";
    QVERIFY(m_folder->db().exec(QStringLiteral("begin")));
    for (int i = 0; i < count; ++i) {
        QVERIFY(m_folder->insertCurve(
            QStringLiteral("20240615060000"), 0x215, 3, 200.0 + i % 50,
            stamp(now.addSecs(-30 * (count - i))), QStringLiteral("Output voltage(V)"),
            i == 0 ? QString::fromLatin1(marker) : QStringLiteral("输出电压(V)")));
    }
    QVERIFY(m_folder->db().exec(QStringLiteral("commit")));
    QVERIFY(m_folder->corruptPageHolding(marker));
    LogReader check(nullptr, QStringLiteral("check"));
    QString failure;
    const int before = check.readCurveHistory(3, false, &failure).size();
    QVERIFY2(before > ReadDbCurveThread::BatchRows && before < count,
             qPrintable(QString::number(before)));
    QVERIFY(!failure.isEmpty());
}

void TestCurvePanel::installedLayout()
{
    CurvePanel panel;
    QCOMPARE(panel.trackedAddresses,
             (QList<int>{0x215, 0x218, 0x219, 0x21C, 0x21A, 0x21B, 0x21E, 0x21F, 0x21D}));
    QVERIFY(panel.isTracked(0x21E));
    QVERIFY(!panel.isTracked(0x210));
    QCOMPARE(panel.sampleSpacing(), 5000);
    for (const DateTimeValueCurvePanel *chart : panel.charts()) {
        QVERIFY(chart->refreshTimer->isActive());
        QCOMPARE(chart->refreshTimer->interval(), 5000);
    }
    QCOMPARE(titleOf(panel, QStringLiteral("widgetGroup1")), QStringLiteral("Load"));
    QCOMPARE(titleOf(panel, QStringLiteral("widgetGroup2")), QStringLiteral("PV module"));
    QCOMPARE(titleOf(panel, QStringLiteral("widgetGroup3")), QStringLiteral("Battery"));
    QCOMPARE(legendText(panel, QStringLiteral("widgetBattery1")),
             QStringLiteral("Battery current(A)"));
    QCOMPARE(legend(panel, QStringLiteral("widgetPv2"))->property("address").toString(),
             QStringLiteral("0x021A"));
    for (const char *name : {"widgetLoad1", "widgetLoad3", "widgetPv1", "widgetBattery3"}) {
        QVERIFY2(!legend(panel, QLatin1String(name))->isHidden(), name);
    }
    const QList<DateTimeValueCurvePanel *> charts = panel.charts();
    QCOMPARE(panel.chartOf(0x218), charts.at(0));
    QCOMPARE(panel.chartOf(0x21B), charts.at(1));
    QCOMPARE(panel.chartOf(0x21D), charts.at(2));
    QCOMPARE(charts.at(2)->colors.value(0x21F), QColor(223, 131, 2, 125));
    QCOMPARE(charts.at(0)->colors.value(0x215), QColor(48, 125, 179, 125));
}

void TestCurvePanel::layoutRules_data()
{
    QTest::addColumn<QByteArray>("curve");
    QTest::addColumn<QList<int>>("tracked");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<bool>("timers");

    QTest::newRow("four items, the second invisible")
        << curveXml({"<showInterval>5000</showInterval><items>" + item("0x10") +
                     item("0x11", "<visible>0</visible>") + item("0x12") + item("0x13") +
                     "</items>"})
        << QList<int>{0x10, 0x11, 0x12, 0x13}
        << QStringList{QStringLiteral("widgetGroup1"), QStringLiteral("widgetLoad1"),
                       QStringLiteral("widgetLoad3")}
        << QStringList{QStringLiteral("widgetLoad2"), QStringLiteral("widgetGroup2"),
                       QStringLiteral("widgetGroup3"), QStringLiteral("widgetPv1")}
        << 5000 << true;
    QTest::newRow("the last interval wins")
        << curveXml({"<showInterval>3000</showInterval><items>" + item("1") + "</items>",
                     "<items>" + item("2") + "</items>",
                     "<showInterval>10000</showInterval><items>" + item("3") + "</items>"})
        << QList<int>{1, 2, 3}
        << QStringList{QStringLiteral("widgetGroup3"), QStringLiteral("widgetBattery1")}
        << QStringList{QStringLiteral("widgetBattery2")} << 10000 << true;
    QTest::newRow("no interval") << curveXml({"<items>" + item("1") + "</items>"}) << QList<int>{1}
                                 << QStringList{QStringLiteral("widgetGroup1")}
                                 << QStringList{QStringLiteral("widgetGroup2")} << 5000 << false;
    // An unusable interval paces like the polling worker: 5000 ms.
    QTest::newRow("interval 0") << curveXml({"<showInterval>0</showInterval><items>" + item("1") +
                                             "</items>"})
                                << QList<int>{1} << QStringList{} << QStringList{} << 5000 << true;
    QTest::newRow("second group without items")
        << curveXml({"<showInterval>1000</showInterval><items>" + item("1") + "</items>",
                     "<ename>PV</ename>", "<items>" + item("3") + "</items>"})
        << QList<int>{1}
        << QStringList{QStringLiteral("widgetGroup1"), QStringLiteral("widgetGroup2")}
        << QStringList{QStringLiteral("widgetGroup3")} << 5000 << false;
    QTest::newRow("comment first under the root")
        << QByteArray("<curve><!-- load --><group><items>" + item("1") + "</items></group></curve>")
        << QList<int>{} << QStringList{QStringLiteral("widgetGroup1")}
        << QStringList{QStringLiteral("widgetGroup2"), QStringLiteral("widgetLoad1")} << 5000
        << false;
    QTest::newRow("a fourth group is tracked, not drawn")
        << curveXml({"<items>" + item("1") + "</items>", "<items>" + item("2") + "</items>",
                     "<items>" + item("3") + "</items>",
                     "<ename>Grid</ename><items>" + item("4") + "</items>"})
        << QList<int>{1, 2, 3, 4}
        << QStringList{QStringLiteral("widgetGroup3"), QStringLiteral("lblCurve")} << QStringList{}
        << 5000 << false;
    // Register 0 is no stand-in for an address that names none.
    QTest::newRow("addresses that are not hex track nothing")
        << curveXml({"<items>" + item("zz") + item(" ") + item("0x21F") + item("-1") + "</items>"})
        << QList<int>{0x21F} << QStringList{} << QStringList{} << 5000 << false;
}

void TestCurvePanel::layoutRules()
{
    QFETCH(QByteArray, curve);
    QFETCH(QList<int>, tracked);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    QFETCH(int, spacing);
    QFETCH(bool, timers);

    const std::unique_ptr<CurvePanel> panel = makePanel(curve);
    QCOMPARE(panel->trackedAddresses, tracked);
    for (const QString &name : shown) {
        QVERIFY2(!panel->findChild<QWidget *>(name)->isHidden(), qPrintable(name));
    }
    for (const QString &name : hidden) {
        QVERIFY2(panel->findChild<QWidget *>(name)->isHidden(), qPrintable(name));
    }
    QCOMPARE(panel->sampleSpacing(), spacing);
    for (const DateTimeValueCurvePanel *chart : panel->charts()) {
        QCOMPARE(chart->refreshTimer->isActive(), timers);
    }
    if (QTest::currentDataTag() == QByteArray("a fourth group is tracked, not drawn")) {
        QLabel *curveLabel = panel->findChild<QLabel *>(QStringLiteral("lblCurve"));
        QCOMPARE(curveLabel->property("ename").toString(), QStringLiteral("Grid"));
        QCOMPARE(curveLabel->text(), QStringLiteral("Curve"));
        QVERIFY(!panel->chartOf(4));
    }
    if (QTest::currentDataTag() == QByteArray("four items, the second invisible")) {
        QVERIFY(panel->chartOf(0x10));
        QVERIFY(panel->chartOf(0x12));
        QVERIFY(!panel->chartOf(0x11));
        QVERIFY(!panel->chartOf(0x13));
    }
}

void TestCurvePanel::withoutFile()
{
    m_folder->removeXml(QStringLiteral("curve.xml"));
    CurvePanel panel;
    QVERIFY(panel.trackedAddresses.isEmpty());
    for (const char *name : {"widgetGroup1", "widgetGroup2", "widgetGroup3"}) {
        QVERIFY(legend(panel, QLatin1String(name))->isHidden());
    }
    for (const DateTimeValueCurvePanel *chart : panel.charts()) {
        QVERIFY(!chart->refreshTimer->isActive());
    }
    // Nothing is tracked, so nothing is taken.
    openFeed(panel, m_entry.get());
    QSignalSpy appended(&panel, &CurvePanel::dataAppended);
    panel.appendValue(3, 0x215, 230.0);
    QCOMPARE(appended.count(), 0);

    QVERIFY(m_folder->writeXml(QStringLiteral("curve.xml"), QByteArray("<curve><group><items>")));
    CurvePanel broken;
    QVERIFY(broken.trackedAddresses.isEmpty());
}

void TestCurvePanel::visibleItemWithoutNameKeepsItsDesignText()
{
    const std::unique_ptr<CurvePanel> panel =
        makePanel(curveXml({"<items>" + item("1") + named("2", "Power", "功率") + "</items>"}));
    QCOMPARE(legendText(*panel, QStringLiteral("widgetLoad1")), QStringLiteral("Output voltage"));
    QCOMPARE(legendText(*panel, QStringLiteral("widgetLoad2")), QStringLiteral("Power"));
}

void TestCurvePanel::sameAddressInTwoGroupsIsDrawnOnce()
{
    const std::unique_ptr<CurvePanel> panel = makePanel(
        curveXml({"<items>" + item("0x21C") + "</items>", "<items>" + item("0x21C") + "</items>"}));
    QCOMPARE(panel->trackedAddresses, (QList<int>{0x21C, 0x21C}));
    QCOMPARE(panel->chartOf(0x21C), panel->charts().first());
}

void TestCurvePanel::unusableIntervalStillDrawsLines_data()
{
    QTest::addColumn<QByteArray>("interval");
    QTest::newRow("0") << QByteArray("0");
    QTest::newRow("-1") << QByteArray("-1");
    QTest::newRow("abc") << QByteArray("abc");
}

void TestCurvePanel::unusableIntervalStillDrawsLines()
{
    QFETCH(QByteArray, interval);
    const std::unique_ptr<CurvePanel> panel = makePanel(curveXml(
        {"<showInterval>" + interval + "</showInterval><items>" + item("0x215") + "</items>"}));
    panel->resize(1142, 528);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    DateTimeValueCurvePanel *chart = panel->chartOf(0x215);
    QVERIFY(chart);
    QCOMPARE(chart->refreshTimer->interval(), 5000);
    QCOMPARE(panel->sampleSpacing(), 5000);

    // The stored day, then a live sample, 5 s apart as the panel takes them.
    const QDateTime now = QDateTime::currentDateTime();
    const QString tag = stamp(now.addSecs(-60));
    QVERIFY(m_folder->insertCurve(tag, 0x215, 3, 0.0, stamp(now.addSecs(-10))));
    QVERIFY(m_folder->insertCurve(tag, 0x215, 3, 200.0, stamp(now.addSecs(-5))));
    select(m_entry.get());
    panel->readDeviceCurveFromDb();
    QTRY_VERIFY_WITH_TIMEOUT(panel->isLiveFeedOpen(), 10000);
    panel->appendValue(3, 0x215, 100.0);

    // Drawn on the chart's own timer: the series' colour over the white ground.
    const QColor colour = chart->colors.value(0x215);
    const auto linePixels = [chart, &colour]() {
        const QImage image = chart->grab().toImage();
        const QColor expected = QColor::fromRgbF(1 - colour.alphaF() * (1 - colour.redF()),
                                                 1 - colour.alphaF() * (1 - colour.greenF()),
                                                 1 - colour.alphaF() * (1 - colour.blueF()));
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (qAbs(pixel.red() - expected.red()) < 12 &&
                    qAbs(pixel.green() - expected.green()) < 12 &&
                    qAbs(pixel.blue() - expected.blue()) < 12) {
                    ++count;
                }
            }
        }
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(chart->pointsOf(0x215).size() >= 3, 15000);
    // From 0 up to 200 and down to 100: a line across most of the chart's height.
    QTRY_VERIFY_WITH_TIMEOUT(linePixels() > chart->height() / 3, 15000);
}

void TestCurvePanel::nothingTakenBeforeTheFirstReload()
{
    CurvePanel panel;
    select(m_entry.get());
    QSignalSpy appended(&panel, &CurvePanel::dataAppended);
    panel.appendValue(3, 0x215, 230.0);
    QVERIFY(!panel.isLiveFeedOpen());
    QCOMPARE(appended.count(), 0);
    QVERIFY(!panel.findChild<QThread *>());
    panel.readDb(QVariantMap());
    QVERIFY(panel.isLiveFeedOpen());
    panel.appendValue(3, 0x215, 230.0);
    QCOMPARE(appended.count(), 1);
    QVERIFY(panel.findChild<QThread *>());
}

void TestCurvePanel::takenSamples()
{
    CurvePanel panel;
    openFeed(panel, m_entry.get());
    QSignalSpy appended(&panel, &CurvePanel::dataAppended);

    panel.appendValue(3, 0x215, 230.5f);
    panel.appendValue(3, 0x21F, 70);
    QCOMPARE(appended.count(), 2);
    QCOMPARE(appended.at(0).at(0).toInt(), 3);
    QCOMPARE(appended.at(0).at(1).toInt(), 0x215);
    QCOMPARE(appended.at(1).at(2).toInt(), 70);
    QCOMPARE(panel.chartOf(0x215)->queuedLive(0x215), 1);
    QCOMPARE(panel.chartOf(0x21F)->queuedLive(0x21F), 1);

    // Another device's sample is dropped but still starts its register's spacing.
    panel.appendValue(4, 0x218, 1000);
    panel.appendValue(3, 0x218, 1000);
    // Untracked registers and values that are no number are not taken.
    panel.appendValue(3, 0x210, 4);
    panel.appendValue(3, 0x219, QStringLiteral("n/a"));
    QCOMPARE(appended.count(), 2);
    QCOMPARE(panel.chartOf(0x218)->queuedLive(0x218), 0);

    // Without a selected device nothing is taken.
    select(nullptr);
    panel.appendValue(3, 0x21A, 350.0);
    QCOMPARE(appended.count(), 2);
}

void TestCurvePanel::spacing_data()
{
    QTest::addColumn<int>("interval");
    // The second sample offered again and again until the panel takes one, not at once.
    QTest::addColumn<bool>("later");
    QTest::addColumn<int>("taken");
    QTest::newRow("1500 ms: 1 s spacing, too soon") << 1500 << false << 1;
    QTest::newRow("1500 ms: 1 s spacing, later") << 1500 << true << 2;
    QTest::newRow("900 ms: every sample") << 900 << false << 2;
}

void TestCurvePanel::spacing()
{
    QFETCH(int, interval);
    QFETCH(bool, later);
    QFETCH(int, taken);
    const std::unique_ptr<CurvePanel> panel =
        makePanel(curveXml({"<showInterval>" + QByteArray::number(interval) +
                            "</showInterval><items>" + item("0x215") + "</items>"}));
    openFeed(*panel, m_entry.get());
    QSignalSpy appended(panel.get(), &CurvePanel::dataAppended);
    const qint64 first = StoreClock::monotonicMs();
    panel->appendValue(3, 0x215, 1.0);
    if (later) {
        // Taken once its spacing has passed on the panel's own clock, and not before.
        QVERIFY(QTest::qWaitFor(
            [&]() {
                panel->appendValue(3, 0x215, 2.0);
                return appended.count() > 1;
            },
            5000));
        QVERIFY(StoreClock::monotonicMs() - first >= 1000);
    } else {
        panel->appendValue(3, 0x215, 2.0);
    }
    QCOMPARE(appended.count(), taken);
}

void TestCurvePanel::acceptedSamplesAreStored()
{
    CurvePanel panel;
    const QString tag = panel.currentRecordingTag();
    openFeed(panel, m_entry.get());
    panel.appendValue(3, 0x215, 230.5);
    panel.appendValue(3, 0x21E, -12.5);
    // The save worker writes on its 200 ms timer, under the panel's tag for a new device.
    QTRY_COMPARE_WITH_TIMEOUT(m_folder->curveCount(QStringLiteral("device=3")), 2, 5000);
    const QList<QVariantMap> rows = m_folder->curveRows();
    QCOMPARE(rows.at(0).value(QStringLiteral("tm")).toString(), tag);
    QCOMPARE(rows.at(0).value(QStringLiteral("value")).toDouble(), 230.5);
    QCOMPARE(rows.at(1).value(QStringLiteral("ename")).toString(),
             QStringLiteral("Battery current(A)"));
}

void TestCurvePanel::clockSetBackAndAhead()
{
    // The wall clock through the store's seam; the machine's own is left alone.
    const QDateTime start = QDateTime::currentDateTime();
    StoreClock::setNow(start);
    const QString tag = QStringLiteral("20240615060000");
    for (int i = 0; i < 5; ++i) {
        QVERIFY(
            m_folder->insertCurve(tag, 0x215, 3, 230.0 + i, stamp(start.addSecs(-600 + 60 * i))));
    }
    const std::unique_ptr<CurvePanel> panel = makePanel(
        curveXml({"<showInterval>300</showInterval><items>" + item("0x215") + "</items>"}));
    select(m_entry.get());
    panel->readDeviceCurveFromDb();
    QTRY_VERIFY(panel->isLiveFeedOpen());
    QTRY_COMPARE(reloadedInto(*panel, 0x215), 5);
    QSignalSpy appended(panel.get(), &CurvePanel::dataAppended);

    // Each sample is stored by the save worker's timer before the clock moves on, as at the
    // page's pace.
    const auto stored = [this](int samples) {
        return m_folder->curveCount(QStringLiteral("device=3")) == 5 + samples;
    };
    panel->appendValue(3, 0x215, 1.0);
    QTRY_VERIFY_WITH_TIMEOUT(stored(1), 5000);
    // Set back an hour: the samples keep coming, stamped with the clock as it reads.
    const QDateTime back = start.addSecs(-3600);
    StoreClock::setNow(back);
    panel->appendValue(3, 0x215, 2.0);
    QTRY_VERIFY_WITH_TIMEOUT(stored(2), 5000);
    // A day and a half ahead for one sample, then as it was.
    StoreClock::setNow(back.addSecs(36 * 3600));
    panel->appendValue(3, 0x215, 3.0);
    QTRY_VERIFY_WITH_TIMEOUT(stored(3), 5000);
    StoreClock::setNow(back.addSecs(2));
    panel->appendValue(3, 0x215, 4.0);
    QCOMPARE(appended.count(), 4);

    // Every sample stored as stamped, the one ahead too.
    QTRY_COMPARE_WITH_TIMEOUT(m_folder->curveCount(QStringLiteral("device=3")), 9, 5000);
    QCOMPARE(m_folder->curveCount(QStringLiteral("value=3 and rcdtm=?"),
                                  {stamp(back.addSecs(36 * 3600))}),
             1);
    QCOMPARE(m_folder->curveCount(QStringLiteral("value=2 and rcdtm=?"), {stamp(back)}), 1);

    // The chart shows the day back from the clock as it reads, an hour back: what was taken
    // before the clock was set back lies after it and waits; the sample ahead hides nothing.
    DateTimeValueCurvePanel *chart = panel->chartOf(0x215);
    for (int pass = 0; pass < 10 && chart->queuedStored(0x215) > 0; ++pass) {
        chart->showCurve();
    }
    chart->showCurve();
    const auto drawn = [chart]() {
        QList<QPoint> points = chart->pointsOf(0x215);
        points.removeAll(QPoint(0, 0));
        return points.size();
    };
    QVERIFY(chart->windowEndTime() >= back.addSecs(2));
    QVERIFY(chart->windowEndTime() < back.addSecs(62));
    QVERIFY(chart->windowStartTime() <= back);
    QCOMPARE(drawn(), 2);

    // The clock is put right: the past day is all there, the sample ahead still is not.
    StoreClock::setNow(start.addSecs(5));
    chart->showCurve();
    const QList<double> shown = chart->valuesOf(0x215);
    for (const double value : {1.0, 2.0, 4.0, 230.0, 231.0, 232.0, 233.0, 234.0}) {
        QVERIFY2(shown.contains(value), qPrintable(QString::number(value)));
    }
    QCOMPARE(drawn(), 8);
    QVERIFY(chart->windowEndTime() >= start.addSecs(5));
    // A reload goes a day back from now, not from the row ahead.
    const std::unique_ptr<CurvePanel> reloaded = makePanel(QByteArray());
    select(m_entry.get());
    reloaded->readDeviceCurveFromDb();
    QTRY_VERIFY(reloaded->isLiveFeedOpen());
    QTRY_COMPARE(reloadedInto(*reloaded, 0x215), 8);
}

void TestCurvePanel::rowAheadInAnEarlierRecordingHidesNothing()
{
    // An earlier recording ran with the clock a day and a half ahead; the clock was put right
    // and the program started again, so the current recording is the one of the past day.
    const QDateTime now = QDateTime::currentDateTime();
    StoreClock::setNow(now);
    const QString earlier = QStringLiteral("20240614060000");
    const QString current = QStringLiteral("20240615060000");
    QVERIFY(m_folder->insertCurve(earlier, 0x215, 3, 100.0, stamp(now.addSecs(-7200))));
    QVERIFY(m_folder->insertCurve(earlier, 0x215, 3, 999.0, stamp(now.addSecs(36 * 3600))));
    for (int i = 0; i < 5; ++i) {
        QVERIFY(
            m_folder->insertCurve(current, 0x215, 3, 230.0 + i, stamp(now.addSecs(-600 + 60 * i))));
    }

    CurvePanel panel;
    select(m_entry.get());
    panel.readDeviceCurveFromDb();
    QTRY_VERIFY(panel.isLiveFeedOpen());
    QTRY_COMPARE(reloadedInto(panel, 0x215), 5);
    QCOMPARE(panel.currentRecordingTag(), current);
    QTRY_COMPARE(panel.chartOf(0x215)->valuesOf(0x215),
                 (QList<double>{230.0, 231.0, 232.0, 233.0, 234.0}));
    // The row ahead stays stored.
    QCOMPARE(m_folder->curveCount(QStringLiteral("value=999")), 1);
}

void TestCurvePanel::samplesStillBufferedAreWrittenAtDestruction()
{
    QVERIFY(m_folder->writeXml(QStringLiteral("app.xml"),
                               "<node><dbInterval>999998</dbInterval></node>"));
    auto panel = std::make_unique<CurvePanel>();
    openFeed(*panel, m_entry.get());
    panel->appendValue(3, 0x215, 231.0);
    panel->appendValue(3, 0x218, 1200);
    // The worker holds both samples, and its save timer has not written them.
    QVERIFY(saveWorkerCaughtUp(*panel));
    QCOMPARE(m_folder->curveCount(), 0);
    panel.reset();
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=3")), 2);
}

void TestCurvePanel::samplesKeepTheirTimeWhileTheSaveWorkerLags()
{
    const std::unique_ptr<CurvePanel> panel = makePanel(
        curveXml({"<showInterval>300</showInterval><items>" + item("0x215") + "</items>"}));
    openFeed(*panel, m_entry.get());
    const QDateTime start(QDate(2024, 6, 15), QTime(12, 0, 0));
    StoreClock::setNow(start);
    panel->appendValue(3, 0x215, 1.0);
    auto *saving = panel->findChild<QThread *>();
    QVERIFY(saving);

    // The save worker's thread is held up, as a slow disk or a long purge holds it, while the
    // page goes on taking a sample every two seconds.
    QSemaphore held;
    QSemaphore resume;
    auto *stall = new QObject;
    stall->moveToThread(saving);
    QMetaObject::invokeMethod(
        stall,
        [&held, &resume, stall]() {
            held.release();
            resume.acquire();
            stall->deleteLater();
        },
        Qt::QueuedConnection);
    QVERIFY(held.tryAcquire(1, 10000));
    StoreClock::setNow(start.addSecs(2));
    panel->appendValue(3, 0x215, 2.0);
    StoreClock::setNow(start.addSecs(4));
    panel->appendValue(3, 0x215, 3.0);
    resume.release();

    // Each row carries the second its sample was taken, not the one the worker got to it.
    QTRY_COMPARE_WITH_TIMEOUT(m_folder->curveCount(QStringLiteral("device=3")), 3, 5000);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(m_folder->curveCount(QStringLiteral("value=? and rcdtm=?"),
                                      {1.0 + i, stamp(start.addSecs(2 * i))}),
                 1);
    }
}

void TestCurvePanel::oneReadingIsStoredUnderOneSecond()
{
    CurvePanel panel;
    openFeed(panel, m_entry.get());
    // The page hands over one reading's values one by one; decoding them runs past the turn
    // of a second.
    const QDateTime start(QDate(2024, 6, 15), QTime(12, 0, 22, 990));
    StoreClock::setNow(start);
    panel.appendValue(3, 0x215, 230.5);
    panel.appendValue(3, 0x218, 1200);
    StoreClock::setNow(start.addMSecs(20));
    panel.appendValue(3, 0x21E, -12.5);
    panel.appendValue(3, 0x21F, 70);

    QTRY_COMPARE_WITH_TIMEOUT(m_folder->curveCount(QStringLiteral("device=3")), 4, 5000);
    QCOMPARE(m_folder->curveCount(QStringLiteral("device=3 and rcdtm=?"),
                                  {QStringLiteral("20240615120022")}),
             4);
    // The charts draw the reading at one time too.
    const qint64 taken = start.toMSecsSinceEpoch();
    for (const int address : {0x215, 0x218, 0x21E, 0x21F}) {
        DateTimeValueCurvePanel *chart = panel.chartOf(address);
        chart->showCurve();
        QCOMPARE(chart->timesOf(address), QList<QDateTime>{QDateTime::fromMSecsSinceEpoch(taken)});
    }
}

void TestCurvePanel::recordedThroughAChangeOfTheClocks_data()
{
    // A unit recorded through the change, in the zone of central Europe.
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("apartSecs");
    const auto utc = [](int month, int day, int hour, int minute) {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC);
    };
    // 02:57 to 02:59 summer time, then 02:00 to 02:02 winter time: six texts of one hour.
    QTest::newRow("the clocks go back") << utc(10, 25, 0, 57) << 6 << 60;
    // 01:50 summer time to 03:10 winter time: the repeated hour whole, both times.
    QTest::newRow("the whole repeated hour") << utc(10, 24, 23, 50) << 17 << 300;
    // 01:57 to 01:59 winter time, then 03:00 to 03:02 summer time.
    QTest::newRow("the clocks go forward") << utc(3, 29, 0, 57) << 6 << 60;
    // 23:57 to 00:02, read back at 00:02.
    QTest::newRow("midnight") << utc(6, 14, 21, 57) << 6 << 60;
}

void TestCurvePanel::recordedThroughAChangeOfTheClocks()
{
    QFETCH(QDateTime, first);
    QFETCH(int, samples);
    QFETCH(int, apartSecs);
    m_hadZone = qEnvironmentVariableIsSet("TZ");
    m_ownZone = qgetenv("TZ");
    m_zoneSet = true;
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();

    const std::unique_ptr<CurvePanel> panel = makePanel(
        curveXml({"<showInterval>300</showInterval><items>" + item("0x215") + "</items>"}));
    StoreClock::setNow(first.addSecs(-60).toLocalTime());
    select(m_entry.get());
    panel->readDeviceCurveFromDb();
    QTRY_VERIFY(panel->isLiveFeedOpen());

    // Taken live, each stored before the clock moves on, as at the page's pace.
    QList<QDateTime> taken;
    for (int i = 0; i < samples; ++i) {
        const QDateTime now = first.addSecs(qint64(apartSecs) * i).toLocalTime();
        StoreClock::setNow(now);
        panel->appendValue(3, 0x215, 100.0 + i);
        QTRY_COMPARE_WITH_TIMEOUT(m_folder->curveCount(QStringLiteral("device=3")), i + 1, 5000);
        taken.append(now);
    }
    // The stored texts are the local clock's.
    QCOMPARE(m_folder->curveCount(QStringLiteral("rcdtm=?"),
                                  {first.toLocalTime().toString(QStringLiteral("yyyyMMddhhmmss"))}),
             1);
    const auto shown = [](CurvePanel &on) {
        DateTimeValueCurvePanel *chart = on.chartOf(0x215);
        for (int pass = 0; pass < 10 && chart->queuedStored(0x215) > 0; ++pass) {
            chart->showCurve();
        }
        chart->showCurve();
        return chart;
    };
    QCOMPARE(shown(*panel)->timesOf(0x215), taken);

    // Another unit selected and this one again, and after a restart: each row where it was
    // taken, in the order taken.
    Entry other(4);
    select(&other);
    panel->readDeviceCurveFromDb();
    QTRY_VERIFY(panel->isLiveFeedOpen());
    select(m_entry.get());
    panel->readDeviceCurveFromDb();
    QTRY_COMPARE(reloadedInto(*panel, 0x215), samples);
    DateTimeValueCurvePanel *chart = shown(*panel);
    QCOMPARE(chart->timesOf(0x215), taken);
    QList<double> values;
    for (int i = 0; i < samples; ++i) {
        values.append(100.0 + i);
    }
    QCOMPARE(chart->valuesOf(0x215), values);

    const std::unique_ptr<CurvePanel> restarted = makePanel(QByteArray());
    select(m_entry.get());
    restarted->readDeviceCurveFromDb();
    QTRY_COMPARE(reloadedInto(*restarted, 0x215), samples);
    chart = shown(*restarted);
    QCOMPARE(chart->timesOf(0x215), taken);
    QCOMPARE(chart->valuesOf(0x215), values);
}

void TestCurvePanel::storedRows()
{
    CurvePanel panel;
    const QString tag = panel.currentRecordingTag();
    const QDateTime now = QDateTime::currentDateTime();
    select(m_entry.get());
    panel.readDeviceCurveFromDb();
    QVERIFY(!panel.isLiveFeedOpen());
    QTRY_VERIFY(panel.isLiveFeedOpen());

    // Older than a day: skipped, the tag stays.
    panel.readDb(row(3, 0x215, 1.0, now.addSecs(-86400 - 60), QStringLiteral("20200101000000")));
    QCOMPARE(panel.currentRecordingTag(), tag);
    QCOMPARE(panel.chartOf(0x215)->queuedStored(0x215), 0);
    // Of another device (an earlier reload's): dropped.
    panel.readDb(row(4, 0x215, 1.0, now, QStringLiteral("20200101000000")));
    QCOMPARE(panel.chartOf(0x215)->queuedStored(0x215), 0);
    QCOMPARE(panel.currentRecordingTag(), tag);
    // A fresh row: into the chart of its register, and its tag becomes the panel's.
    panel.readDb(row(3, 0x21C, 1470.0, now.addSecs(-60), QStringLiteral("20240615080000")));
    QCOMPARE(panel.currentRecordingTag(), QStringLiteral("20240615080000"));
    QCOMPARE(panel.chartOf(0x21C)->queuedStored(0x21C), 1);
    // Unreadable time: skipped.
    QVariantMap garbled = row(3, 0x21C, 1.0, now);
    garbled.insert(QStringLiteral("rcdtm"), QStringLiteral("yesterday"));
    panel.readDb(garbled);
    QCOMPARE(panel.chartOf(0x21C)->queuedStored(0x21C), 1);
}

void TestCurvePanel::selectionReloadsTheStoredDay()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString tag = QStringLiteral("20240615060000");
    for (int i = 0; i < 5; ++i) {
        QVERIFY(m_folder->insertCurve(tag, 0x215, 3, 230.0 + i, stamp(now.addSecs(-600 + 60 * i))));
    }
    QVERIFY(m_folder->insertCurve(tag, 0x21F, 3, 70.0, stamp(now.addSecs(-300))));
    CurvePanel panel;
    select(m_entry.get());
    panel.readDeviceCurveFromDb();
    QCOMPARE(panel.chartServer(), 3);
    QTRY_COMPARE(reloadedInto(panel, 0x215), 5);
    QTRY_VERIFY(panel.isLiveFeedOpen());
    QCOMPARE(reloadedInto(panel, 0x21F), 1);
    QCOMPARE(panel.currentRecordingTag(), tag);

    // Drawn before any live sample came, oldest first; the first live one goes behind them.
    QTRY_COMPARE(panel.chartOf(0x215)->valuesOf(0x215),
                 (QList<double>{230.0, 231.0, 232.0, 233.0, 234.0}));
    QVERIFY(!panel.chartOf(0x215)->pointsOf(0x215).isEmpty());
    QCOMPARE(panel.chartOf(0x21F)->valuesOf(0x21F), QList<double>{70.0});
    panel.appendValue(3, 0x215, 240.0);
    panel.chartOf(0x215)->showCurve();
    const QList<double> values = panel.chartOf(0x215)->valuesOf(0x215);
    QCOMPARE(values, (QList<double>{230.0, 231.0, 232.0, 233.0, 234.0, 240.0}));
}

void TestCurvePanel::sameDeviceAgainDoesNotDoubleTheCurves()
{
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(m_folder->insertCurve(QStringLiteral("20240615060000"), 0x215, 3, 230.0,
                                  stamp(now.addSecs(-60))));
    CurvePanel panel;
    select(m_entry.get());
    panel.readDeviceCurveFromDb();
    QTRY_VERIFY(panel.isLiveFeedOpen());
    QTRY_COMPARE(reloadedInto(panel, 0x215), 1);
    panel.readDeviceCurveFromDb();
    QVERIFY(panel.isLiveFeedOpen());
    // Nothing more comes: every thread of the panel has ended, and what it sent is delivered.
    const QList<QThread *> threads = panel.findChildren<QThread *>();
    QVERIFY(!threads.isEmpty());
    QTRY_VERIFY(std::all_of(threads.cbegin(), threads.cend(),
                            [](const QThread *thread) { return thread->isFinished(); }));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(reloadedInto(panel, 0x215), 1);
}

void TestCurvePanel::otherDeviceClearsTheCharts()
{
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(m_folder->insertCurve(QStringLiteral("20240615060000"), 0x215, 3, 230.0,
                                  stamp(now.addSecs(-60))));
    CurvePanel panel;
    select(m_entry.get());
    panel.readDeviceCurveFromDb();
    QTRY_COMPARE(reloadedInto(panel, 0x215), 1);
    panel.appendValue(3, 0x215, 231.0);

    Entry other(4);
    select(&other);
    panel.readDeviceCurveFromDb();
    QCOMPARE(panel.chartServer(), 4);
    QCOMPARE(reloadedInto(panel, 0x215), 0);
    QCOMPARE(panel.chartOf(0x215)->queuedLive(0x215), 0);
    // Device 4 has no rows: the end marker alone opens the feed.
    QTRY_VERIFY(panel.isLiveFeedOpen());
    QCOMPARE(reloadedInto(panel, 0x215), 0);

    // And back to device 3: it reloads, as the charts now hold device 4.
    select(m_entry.get());
    panel.readDeviceCurveFromDb();
    QTRY_COMPARE(reloadedInto(panel, 0x215), 1);
}

void TestCurvePanel::chartsClearTheMomentTheirUnitGoes_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("another unit") << "another";
    QTest::newRow("no unit") << "none";
    QTest::newRow("the unit turns silent") << "silent";
}

void TestCurvePanel::chartsClearTheMomentTheirUnitGoes()
{
    QFETCH(QString, change);
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(m_folder->insertCurve(QStringLiteral("20240615060000"), 0x215, 3, 230.0,
                                  stamp(now.addSecs(-60))));
    CurvePanel panel;
    panel.resize(800, 300);
    panel.show();
    // The tree's own entry, which tells when the online probe marks it silent.
    TreeItem three(QStringLiteral("address:03"), 'G');
    three.setAddress(3);
    select(&three);
    panel.readDeviceCurveFromDb();
    DateTimeValueCurvePanel *chart = panel.chartOf(0x215);
    QTRY_VERIFY(chart->queuedStored(0x215) + chart->pointsOf(0x215).size() > 0);
    QTRY_VERIFY(panel.isLiveFeedOpen());

    Entry other(4);
    if (change == QLatin1String("another")) {
        select(&other);
    } else if (change == QLatin1String("none")) {
        select(nullptr);
    } else {
        three.setItemType('R');
    }
    // At once, before any page reloads anything: no curve of unit 3 under another unit,
    // none, or a silent one.
    QCOMPARE(chart->queuedStored(0x215), 0);
    QCOMPARE(chart->queuedLive(0x215), 0);
    QCOMPARE(chart->pointsOf(0x215).size(), 0);
    QVERIFY(!panel.isLiveFeedOpen());
    panel.appendValue(3, 0x215, 231.0);
    QCOMPARE(chart->queuedLive(0x215) + chart->pointsOf(0x215).size(), 0);

    if (change == QLatin1String("silent")) {
        // Heard again: its day comes back.
        three.setItemType('G');
        QTRY_VERIFY(chart->queuedStored(0x215) + chart->pointsOf(0x215).size() > 0);
    }
    select(nullptr);
}

void TestCurvePanel::reloadThatOverrunsItsWaitIsFollowedByTheNext()
{
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY(m_folder->insertCurve(QStringLiteral("20240615060000"), 0x215, 3, 230.0,
                                  stamp(now.addSecs(-60))));
    QVERIFY(m_folder->insertCurve(QStringLiteral("20240615060000"), 0x215, 4, 240.0,
                                  stamp(now.addSecs(-60))));
    TestMessages::allow(QStringLiteral("^LogReader: Read curve from db fail. database is locked"));
    // With a rollback journal an exclusive lock holds readers too: the reload of device 3
    // waits in the store for longer than the panel waits for it.
    QVERIFY(m_folder->db().exec(QStringLiteral("pragma journal_mode=delete")));
    auto holder = std::make_unique<FixtureConnection>(
        m_folder->filePath(QStringLiteral("data.db3")), QStringLiteral("holder"));
    QVERIFY(holder->exec(QStringLiteral("begin exclusive")));

    // The reload's own connection to data.db3 is open once it is in the store, where its first
    // read meets the lock.
    const QString reloading = QStringLiteral("ReadDbCurveThread");
    QVERIFY(!QSqlDatabase::contains(reloading));
    CurvePanel panel;
    select(m_entry.get());
    panel.readDeviceCurveFromDb();
    QTRY_VERIFY(QSqlDatabase::contains(reloading));
    Entry other(4);
    select(&other);
    panel.readDeviceCurveFromDb();
    QVERIFY(!panel.isLiveFeedOpen());
    QVERIFY(holder->exec(QStringLiteral("rollback")));
    holder.reset();

    // Device 4's reload follows once the interrupted one has ended.
    QTRY_VERIFY_WITH_TIMEOUT(panel.isLiveFeedOpen(), 10000);
    QTRY_COMPARE(reloadedInto(panel, 0x215), 1);
    panel.appendValue(4, 0x215, 241.0);
    panel.chartOf(0x215)->showCurve();
    QCOMPARE(panel.chartOf(0x215)->valuesOf(0x215), (QList<double>{240.0, 241.0}));
}

void TestCurvePanel::reloadThatStopsMidWayDrawsNoPartOfTheDay()
{
    TestMessages::allow(QStringLiteral("^LogReader: Read curve from db fail\\."));
    damagedDay(2500);
    const QString notice = QStringLiteral("store:curve-read");
    NoticeBoard::clear(notice);

    CurvePanel panel;
    panel.resize(800, 300);
    panel.show();
    select(m_entry.get());
    panel.readDeviceCurveFromDb();
    QTRY_VERIFY(NoticeBoard::isTold(notice));
    QThread *reload = nullptr;
    for (QThread *thread : panel.findChildren<QThread *>()) {
        reload = thread->isRunning() || thread->isFinished() ? thread : reload;
    }
    QVERIFY(reload);
    QTRY_VERIFY(reload->isFinished());
    // What the worker sent before its thread ended.
    QCoreApplication::processEvents();

    // The batches before the damage were most of the day; none of it stays on the charts,
    // and the notice line says why.
    DateTimeValueCurvePanel *chart = panel.chartOf(0x215);
    QCOMPARE(reloadedInto(panel, 0x215), 0);
    chart->showCurve();
    QCOMPARE(chart->pointsOf(0x215).size(), 0);
    QVERIFY(panel.isLiveFeedOpen());
    const QString told =
        QStringLiteral("Database %1: Read curve from db fail. (database disk image is malformed)")
            .arg(m_folder->filePath(QStringLiteral("data.db3")));
    bool shown = false;
    for (const NoticeBoard::Notice &each : NoticeBoard::notices()) {
        shown = shown || (each.kind == notice && each.text == told);
    }
    QVERIFY2(shown, qPrintable(told));
    // Live samples still come in.
    panel.appendValue(3, 0x215, 231.0);
    chart->showCurve();
    QCOMPARE(chart->valuesOf(0x215), QList<double>{231.0});
    select(nullptr);
}

void TestCurvePanel::exportFileName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("used");
    QTest::newRow("no extension") << "/tmp/curves"
                                  << "/tmp/curves.xlsx";
    QTest::newRow(".xlsx") << "/tmp/curves.xlsx"
                           << "/tmp/curves.xlsx";
    QTest::newRow(".XLS") << "/tmp/curves.XLS"
                          << "/tmp/curves.XLS";
    QTest::newRow(".XlSx") << "/tmp/curves.XlSx"
                           << "/tmp/curves.XlSx";
    QTest::newRow(".csv") << "/tmp/curves.csv"
                          << "/tmp/curves.csv.xlsx";
}

void TestCurvePanel::exportFileName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, used);
    QCOMPARE(CurvePanel::exportFileName(chosen), used);
}

void TestCurvePanel::exportWithoutDevice()
{
    CurvePanel panel;
    MessageWatcher driver{QString()};
    panel.findChild<QPushButton *>(QStringLiteral("btnExport"))->click();
    QCOMPARE(driver.messages,
             QStringList{QStringLiteral("Export data|Please select one device from left.")});
    QVERIFY(driver.fileDialogs.isEmpty());
}

void TestCurvePanel::exportCancelled_data()
{
    // Where the file dialog opens, relative to the user's home folder.
    QTest::addColumn<QString>("documents"); // made in the home folder; empty for none
    QTest::addColumn<QString>("opensIn");

    QTest::newRow("documents folder") << "Documents"
                                      << "Documents";
    QTest::newRow("no documents folder: home") << ""
                                               << "";
}

void TestCurvePanel::exportCancelled()
{
    QFETCH(QString, documents);
    QFETCH(QString, opensIn);

    const TemporaryHome home;
    QVERIFY(home.isValid());
    if (!documents.isEmpty()) {
        home.folder(documents, true);
    }

    CurvePanel panel;
    select(m_entry.get());
    MessageWatcher driver{QString()};
    QPushButton *button = panel.findChild<QPushButton *>(QStringLiteral("btnExport"));
    button->click();
    QCOMPARE(driver.fileDialogs, QStringList{QStringLiteral("Export data")});
    QCOMPARE(driver.fileDialogFolders, QStringList{home.folder(opensIn)});
    QVERIFY(driver.messages.isEmpty());
    QVERIFY(driver.otherDialogs.isEmpty());
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Export data"));
}

void TestCurvePanel::exportThroughTheButton()
{
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_folder->insertCurve(
            QStringLiteral("20240615060000"), 0x215, 3, 230.0 + i, stamp(now.addSecs(-60 * i)),
            QStringLiteral("Output voltage(V)"), QStringLiteral("输出电压(V)")));
    }
    CurvePanel panel;
    select(m_entry.get());
    QPushButton *button = panel.findChild<QPushButton *>(QStringLiteral("btnExport"));
    const QString chosen = m_folder->filePath(QStringLiteral("export"));
    auto driver = std::make_unique<MessageWatcher>(chosen);
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Exporting..."));
    QVERIFY(!button->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(driver->messages.size(), 1, 10000);
    QCOMPARE(driver->messages.first(), QStringLiteral("Exporting...|Export complete."));
    QCOMPARE(driver->fileDialogs, QStringList{QStringLiteral("Export data")});
    QCOMPARE(button->text(), QStringLiteral("Export data"));
    QVERIFY(button->isEnabled());
    driver.reset();

    QXlsx::Document book(chosen + QStringLiteral(".xlsx"));
    QVERIFY(book.isLoadPackage());
    QCOMPARE(book.read(1, 4).toString(), QStringLiteral("Output voltage(V)"));
    QCOMPARE(book.read(2, 4).toDouble(), 230.0);
    QCOMPARE(book.read(4, 4).toDouble(), 232.0);

    // A device without rows: the failure notice says so, the button restored all the same.
    Entry other(9);
    select(&other);
    MessageWatcher again(m_folder->filePath(QStringLiteral("empty.xlsx")));
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(again.messages.size(), 1, 10000);
    QCOMPARE(again.messages.first(),
             QStringLiteral("Exporting...|Export fail.\nDevice 9 has no samples to export."));
    QVERIFY(button->isEnabled());
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("empty.xlsx"))));
}

void TestCurvePanel::exportOfADayThatCannotBeReadIsToldAsFailed()
{
    TestMessages::allow(QStringLiteral("^LogReader: Read curve from db fail\\."));
    damagedDay(2500);
    CurvePanel panel;
    select(m_entry.get());
    QPushButton *button = panel.findChild<QPushButton *>(QStringLiteral("btnExport"));
    MessageWatcher driver(m_folder->filePath(QStringLiteral("damaged.xlsx")));
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(driver.messages.size(), 1, 10000);
    QCOMPARE(driver.messages.first(),
             QStringLiteral("Exporting...|Export fail.\nDatabase %1: Read curve from db fail. "
                            "(database disk image is malformed)")
                 .arg(m_folder->filePath(QStringLiteral("data.db3"))));
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Export data"));
    QCOMPARE(QDir(m_folder->path()).entryList({QStringLiteral("damaged*")}, QDir::Files),
             QStringList());
}

void TestCurvePanel::exportFailureInTheUsersLanguage()
{
    // The program's own catalogue, as the language switch installs it.
    QTranslator chinese;
    QVERIFY(chinese.load(QStringLiteral(KARVEL_TRANSLATIONS_DIR "/lang_cn.qm")));
    QVERIFY(QCoreApplication::installTranslator(&chinese));
    qApp->setProperty("language", QStringLiteral("cn"));
    const auto restore = qScopeGuard([&chinese] {
        QCoreApplication::removeTranslator(&chinese);
        qApp->setProperty("language", QStringLiteral("en"));
    });
    CurvePanel panel;
    Entry empty(9);
    select(&empty);
    QPushButton *button = panel.findChild<QPushButton *>(QStringLiteral("btnExport"));
    MessageWatcher watcher(m_folder->filePath(QStringLiteral("empty.xlsx")));
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.messages.size(), 1, 10000);
    QCOMPARE(watcher.messages.first(),
             QStringLiteral("正在导出...|导出失败。\n设备 9 没有可导出的数据。"));
    QVERIFY(!QFile::exists(m_folder->filePath(QStringLiteral("empty.xlsx"))));
}

void TestCurvePanel::translateRelabelsHiddenLegends()
{
    CurvePanel panel;
    // The panel is not on screen, as when another page is shown during the switch.
    QVERIFY(!panel.isVisible());
    qApp->setProperty("language", QStringLiteral("cn"));
    panel.translate();
    QCOMPARE(titleOf(panel, QStringLiteral("widgetGroup1")), QStringLiteral("负载"));
    QCOMPARE(titleOf(panel, QStringLiteral("widgetGroup3")), QStringLiteral("电池"));
    QCOMPARE(legendText(panel, QStringLiteral("widgetBattery2")), QStringLiteral("电池容量(%)"));
    QCOMPARE(legendText(panel, QStringLiteral("widgetLoad1")), QStringLiteral("输出电压(V)"));
    QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("btnExport"))->text(),
             QStringLiteral("Export data"));

    qApp->setProperty("language", QStringLiteral("en"));
    panel.translate();
    QCOMPARE(legendText(panel, QStringLiteral("widgetLoad1")), QStringLiteral("Output voltage(V)"));
    QCOMPARE(titleOf(panel, QStringLiteral("widgetGroup2")), QStringLiteral("PV module"));
}

KARVEL_TEST_MAIN(TestCurvePanel)
#include "tst_curvepanel.moc"
