/*
 * Tests the power-flow panel against a description file it reads from the application folder and
 * against the published device selection. Each test builds a new panel: init points AppFolder at
 * an empty temporary folder, so a panel only finds a description after writeDescription puts one
 * there, and cleanup clears the selection, the screen height and the folder so nothing carries
 * into the next test. SelectedDevice publishes an entry object for the length of a scope, and
 * PaintCounter records paint events. Together they let the tests check which flows run, what each
 * blink repaints and what reaches the screen. Most geometry and chevron counts are taken at a
 * panel size of 932 by 571.
 */
#include "appfolder.h"
#include "batteryprogress.h"
#include "deviceinformation.h"
#include "devicestatuspanel.h"
#include "karvelresources.h"
#include "ringprogress.h"
#include "screen.h"
#include "selectionpublisher.h"
#include "testmessages.h"

#include <QApplication>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Items chosen to hit one case each: an item with no ctl, a shown item with rate, format and unit,
// a hidden item, a signed item with a choice list, a ctl that names a label in the information
// dialog, a ctl that matches no label, the two gauge registers (the second written without 0x),
// and a status register.
const QByteArray PanelItems = R"(
    <item><address>0x0210</address><maxLen>32</maxLen></item>
    <item>
        <ctl>lblNamePVV</ctl><address>0x021A</address><visible>1</visible>
        <cname>光伏电压</cname><ename>PV voltage</ename>
        <unit>V</unit><rate>0.1</rate><format>%.1f</format>
    </item>
    <item><ctl>lblNamePVC</ctl><address>0x021B</address><visible>0</visible>
        <cname>光伏电流</cname><ename>PV current</ename></item>
    <item>
        <ctl>lblNameBatteryType</ctl><address>0x0226</address><visible>1</visible>
        <ename>Battery type</ename><format>%d</format><signed>s</signed>
        <sel><o><no>0</no><cname>铅酸</cname><ename>AGM</ename></o></sel>
    </item>
    <item><ctl>lblNameSoftVer1</ctl><address>0x0014</address><visible>1</visible>
        <cname>软件版本</cname><ename>Firmware</ename></item>
    <item><ctl>lblNameNoSuchLabel</ctl><visible>1</visible></item>
    <item><ctl>lblNameBatterySOC</ctl><address>0x021F</address>
        <cname>电池电量</cname><ename>Battery SOC</ename></item>
    <item><ctl>lblNameLoadRatio</ctl><address>219</address>
        <cname>负载率</cname><ename>Load ratio</ename></item>
    <item><ctl>pvStatus</ctl><address>0x021C</address></item>
)";

// Stands in for the device tree's entry of the selected device.
struct SelectedDevice
{
    // The type defaults to the character 'G', which checkStatus treats as a device that answers;
    // 'R' makes it silent.
    explicit SelectedDevice(int address, const QVariant &type = QVariant::fromValue('G'))
    {
        // The properties are set before publishing, so listeners that read them on the change
        // already see the address and type.
        entry.setProperty("address", address);
        entry.setProperty("itemType", type);
        // The pointer published is to the member, so this object must outlive every panel that
        // reads the selection in the same scope.
        SelectionPublisher::publish(QVariant::fromValue<QObject *>(&entry));
    }
    // Publishing an empty value on destruction keeps the selection from pointing at a deleted
    // entry once the scope ends.
    ~SelectedDevice() { SelectionPublisher::publish(QVariant()); }

    QObject entry;
};

// Counts the paint events a widget itself receives.
class PaintCounter : public QObject
{
public:
    // The filter is installed at construction, so only paints after this point are counted.
    explicit PaintCounter(QWidget *widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    int count() const { return m_count; }
    // What the paint events since the last reset asked to be painted.
    QRegion painted() const { return m_painted; }
    // Tests call this after a short wait, so paints still pending from showing or from an earlier
    // step are not counted toward the step being checked.
    void reset()
    {
        m_count = 0;
        m_painted = QRegion();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the watched widget's own paints count; paints of child labels reach their own
        // objects and are not seen here.
        if (watched == m_widget && event->type() == QEvent::Paint) {
            ++m_count;
            // The regions are united, so after several blinks painted() holds everything any of
            // them asked to repaint.
            m_painted += static_cast<QPaintEvent *>(event)->region();
        }
        // Returning false lets the paint event go on to the widget, so counting does not change
        // what is drawn.
        return false;
    }

private:
    QWidget *m_widget;
    int m_count = 0;
    QRegion m_painted;
};

// findChild searches recursively, so a name is matched anywhere under the panel, and the result is
// null when no such label exists.
QLabel *label(const QWidget &panel, const QString &name)
{
    return panel.findChild<QLabel *>(name);
}

} // namespace

// The power-flow panel: its binding to the description, the flow states and their chevrons,
// the gauges, the layout and the click on the inverter.
class TestDeviceStatusPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void binding_data();
    void binding();
    void withoutDescription();
    void flowPhases();
    void repaintsOnlyWhenSomethingMoves();
    void blinkRepaintsOnlyThePipes();
    void blinkLeavesThePageBeneathAlone();
    void chevronDirections();
    void lineModeCopiesVoltage();
    void checkStatus_data();
    void checkStatus();
    void gauges();
    void gaugesOnOneRegister();
    void largeLayout();
    void narrowPanel();
    void smallScreenShrinksOnce();
    void inverterClickOpensDialog();

private:
    void writeDescription(const QByteArray &items);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDeviceStatusPanel::initTestCase()
{
    initKarvelResources();
}

void TestDeviceStatusPanel::init()
{
    // A new temporary folder per test means a description written by one test is gone before the
    // next one starts.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The panel looks for its description under xml, so the folder has to exist before
    // writeDescription opens a file in it.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("xml")));
    AppFolder::setPath(m_dir->path());
    qApp->setProperty("language", "en");
    // A fixed available height keeps the layout independent of the screen the tests run on;
    // smallScreenShrinksOnce overrides it with a smaller value.
    Screen::setAvailableHeightForTesting(1080);
}

void TestDeviceStatusPanel::cleanup()
{
    Screen::setAvailableHeightForTesting(0);
    // Clears any selection a test left published, so a panel built in the next test starts with no
    // device.
    SelectionPublisher::publish(QVariant());
    AppFolder::setPath(QString());
    m_dir.reset();
}

void TestDeviceStatusPanel::writeDescription(const QByteArray &items)
{
    QFile file(AppFolder::filePath(QStringLiteral("xml/information.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The items are wrapped in an information root after an XML declaration; the file is flushed
    // and closed when QFile goes out of scope, before the panel is built.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><information>" + items +
               "</information>");
}

void TestDeviceStatusPanel::binding_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("pvName");
    QTest::addColumn<QString>("otherPvName");
    QTest::addColumn<QString>("socCaption");

    // Each row gives the PV name in the language shown first and in the other language, which the
    // panel switches to after translate.
    QTest::newRow("English") << "en"
                             << "PV voltage:"
                             << "光伏电压："
                             << "Battery SOC";
    QTest::newRow("Chinese") << "cn"
                             << "光伏电压："
                             << "PV voltage:"
                             << "电池电量";
}

void TestDeviceStatusPanel::binding()
{
    QFETCH(QString, language);
    QFETCH(QString, pvName);
    QFETCH(QString, otherPvName);
    QFETCH(QString, socCaption);

    qApp->setProperty("language", language);
    writeDescription(PanelItems);
    DeviceStatusPanel panel;

    const QList<QLabel *> names = panel.nameLabels();
    // Only three names are collected: the items for lblNamePVV, lblNamePVC and lblNameBatteryType.
    // The item without ctl, the one whose label does not exist and the gauge and status items add
    // no name label.
    QCOMPARE(names.size(), 3);
    QCOMPARE(names.at(0)->objectName(), QStringLiteral("lblNamePVV"));
    QCOMPARE(names.at(1)->objectName(), QStringLiteral("lblNamePVC"));
    QCOMPARE(names.at(2)->objectName(), QStringLiteral("lblNameBatteryType"));

    QCOMPARE(label(panel, "lblNamePVV")->text(), pvName);
    const QLabel *pvValue = label(panel, "lblValuePVV");
    QCOMPARE(pvValue->property("address").toString(), QStringLiteral("0x021A"));
    QCOMPARE(pvValue->property("rate").toString(), QStringLiteral("0.1"));
    QCOMPARE(pvValue->property("format").toString(), QStringLiteral("%.1f"));
    QCOMPARE(pvValue->property("unit").toString(), QStringLiteral("V"));
    // The item gives no maxLen, yet the value label gets a length of "1".
    QCOMPARE(pvValue->property("len").toString(), QStringLiteral("1"));
    QVERIFY(!pvValue->property("signed").isValid());

    // A hidden item empties both labels and describes no register.
    QCOMPARE(label(panel, "lblNamePVC")->text(), QString());
    QCOMPARE(label(panel, "lblValuePVC")->text(), QString());
    QVERIFY(!label(panel, "lblValuePVC")->property("address").isValid());

    const QLabel *typeValue = label(panel, "lblValueBatteryType");
    // The description writes signed as a lower-case s; the value label carries it upper-cased.
    QCOMPARE(typeValue->property("signed").toString(), QStringLiteral("S"));
    // A choice list is flattened to no:cname:ename with a trailing bar, so the single option of
    // this item becomes "0:铅酸:AGM|".
    QCOMPARE(typeValue->property("sel").toString(), QStringLiteral("0:铅酸:AGM|"));

    // Pairs nobody names keep the form's texts; the dialog's labels are not the panel's.
    QCOMPARE(label(panel, "lblNameLineF")->text(), QStringLiteral("Line frequency:"));
    QCOMPARE(label(panel, "lblValueLineF")->text(), QStringLiteral("79.98Hz"));
    QVERIFY(!panel.informationDialog()->nameLabels().isEmpty());
    QCOMPARE(label(panel, "lblNameSoftVer1")->text(), QStringLiteral("Software Version 1:"));

    QCOMPARE(panel.batteryAddress(), 0x021F);
    // The load ratio item writes its address as 219 with no 0x prefix, yet it is read as
    // hexadecimal: 219 becomes 0x0219, not decimal 219.
    QCOMPARE(panel.loadRatioAddress(), 0x0219);
    QCOMPARE(panel.batteryGauge()->captionText(), socCaption);
    // The page's reader, not the panel's, takes the status registers.
    QCOMPARE(panel.pvStatusAddress(), 0);

    // Switches to whichever language the row did not start with, so translate has to rewrite the
    // names already shown.
    qApp->setProperty("language", language == QLatin1String("cn") ? "en" : "cn");
    panel.translate();
    QCOMPARE(label(panel, "lblNamePVV")->text(), otherPvName);
    // The battery type item has no Chinese name: only the colon is left in Chinese.
    QCOMPARE(label(panel, "lblNameBatteryType")->text(), language == QLatin1String("cn")
                                                             ? QStringLiteral("Battery type:")
                                                             : QStringLiteral("："));
}

void TestDeviceStatusPanel::withoutDescription()
{
    // No description was written in this test's folder, so the panel keeps the form's texts and
    // sample values, binds no gauge register and starts with no flow.
    DeviceStatusPanel panel;
    QVERIFY(panel.nameLabels().isEmpty());
    QCOMPARE(panel.batteryAddress(), 0);
    QCOMPARE(panel.loadRatioAddress(), 0);
    QCOMPARE(label(panel, "lblNamePVV")->text(), QStringLiteral("PV voltage:"));
    QCOMPARE(label(panel, "lblValuePVV")->text(), QStringLiteral("377.1V"));
    QCOMPARE(panel.batteryGauge()->percentValue(), 0);
    QCOMPARE(panel.loadRatioGauge()->value(), 0);
    QCOMPARE(panel.flowState(), FlowState());
}

void TestDeviceStatusPanel::flowPhases()
{
    DeviceStatusPanel panel;
    panel.resize(932, 571);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The pipe layout is kept as a reference, so later reads see it as the panel currently lays it
    // out.
    const PipeLayout &pipes = panel.pipeLayout();
    // 16 cells down from the panel and 52 across to the inverter at this size.
    QCOMPARE(pipes.pvDownCells.size(), 16);
    QCOMPARE(pipes.pvAcrossCells.size(), 52);
    QVERIFY(panel.greenChevrons().isEmpty());
    QVERIFY(panel.orangeChevrons().isEmpty());

    // Every other cell holds a chevron of two strokes, in either phase: 8 + 26 of them.
    const int evenPv = 68;
    const int oddPv = 68;

    panel.setPvStatus(1);
    QCOMPARE(panel.flowState().pv, 1);
    const QVector<QLine> even = panel.greenChevrons();
    QCOMPARE(even.size(), evenPv);
    QVERIFY(panel.orangeChevrons().isEmpty());

    // One blink moves the chevrons to the other phase, so none of the odd phase's lines appear
    // among the even phase's.
    panel.timeoutDraw();
    const QVector<QLine> odd = panel.greenChevrons();
    QCOMPARE(odd.size(), oddPv);
    for (const QLine &line : odd) {
        QVERIFY(!even.contains(line));
    }

    // The same state again keeps the phase; a change starts it over.
    panel.setPvStatus(1);
    // Setting the same PV status again does not restart the blink; the odd phase stays.
    QCOMPARE(panel.greenChevrons(), odd);
    panel.setPvStatus(0);
    QVERIFY(panel.greenChevrons().isEmpty());
    panel.setPvStatus(1);
    // Stopping and starting again resets to the first phase, so the lines equal the even phase
    // taken earlier.
    QCOMPARE(panel.greenChevrons(), even);
}

void TestDeviceStatusPanel::repaintsOnlyWhenSomethingMoves()
{
    DeviceStatusPanel panel;
    panel.resize(932, 571);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    PaintCounter paints(&panel);
    // The wait lets the paints from showing the window finish before the count starts.
    QTest::qWait(200);
    paints.reset();

    // Nothing flows: several blink periods pass without a single repaint.
    QTest::qWait(2000);
    QCOMPARE(paints.count(), 0);

    // A flow that starts is drawn, and then keeps blinking.
    panel.setPvStatus(1);
    QTRY_VERIFY_WITH_TIMEOUT(paints.count() >= 1, 5000);
    const QVector<QLine> first = panel.greenChevrons();
    // At least three paints after a flow starts show that the blinking keeps repainting, not only
    // the first drawing of the flow.
    QTRY_VERIFY_WITH_TIMEOUT(paints.count() >= 3, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(panel.greenChevrons() != first, 5000);

    // A changed value repaints the label that shows it.
    panel.setPvStatus(0);
    QTRY_VERIFY_WITH_TIMEOUT(panel.greenChevrons().isEmpty(), 5000);
    QLabel *value = label(panel, "lblValuePVV");
    QVERIFY(value);
    // The label's own counter is used because the panel's filter does not see paints that go to
    // the child label.
    PaintCounter valuePaints(value);
    QTest::qWait(200);
    paints.reset();
    valuePaints.reset();
    QVERIFY(value->isVisible());
    // Appending a character makes the text differ from before, so a repaint is expected.
    value->setText(value->text() + QStringLiteral("1"));
    QTRY_VERIFY_WITH_TIMEOUT(valuePaints.count() >= 1, 5000);

    // Stopped again: quiet once more.
    QTest::qWait(200);
    paints.reset();
    // After the flow stopped and the label was repainted, the panel is expected to go without any
    // repaint for two seconds again.
    QTest::qWait(2000);
    QCOMPARE(paints.count(), 0);
}

void TestDeviceStatusPanel::blinkRepaintsOnlyThePipes()
{
    // A selected unit that answers keeps its flows running.
    SelectedDevice device(3);
    DeviceStatusPanel panel;
    panel.resize(932, 571);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    PaintCounter paints(&panel);
    panel.setPvStatus(1);
    panel.setBatteryStatus(-1);
    QTRY_VERIFY_WITH_TIMEOUT(paints.count() >= 1, 5000);
    QTest::qWait(100);

    paints.reset();
    const QVector<QLine> before = panel.greenChevrons();
    // Waits until the chevrons have switched phase and at least two paints have come in, so the
    // collected region covers a full blink.
    QTRY_VERIFY_WITH_TIMEOUT(paints.count() >= 2 && panel.greenChevrons() != before, 10000);
    // The pictures where the pipes end and the values beside them are left alone.
    for (const char *name : {"lblDevicePic", "lblSolarPic", "lblBatteryPic", "lblValuePVV",
                             "lblValueBatteryVoltage"}) {
        const QLabel *shown = label(panel, name);
        QVERIFY2(shown, name);
        // Each picture and value label is mapped into panel coordinates; its rectangle must not
        // meet the region the blinks repainted.
        QVERIFY2(
            !paints.painted().intersects(QRect(shown->mapTo(&panel, QPoint(0, 0)), shown->size())),
            name);
    }
    // Every chevron lies inside what was repainted.
    for (const QLine &chevron : panel.greenChevrons()) {
        // Both ends of every stroke fall inside the repainted region, so no chevron of the current
        // phase is outside what was repainted.
        QVERIFY(paints.painted().contains(chevron.p1()));
        QVERIFY(paints.painted().contains(chevron.p2()));
    }
    // What is on the screen after the blinks is the panel drawn whole: no chevron of the
    // other phase is left behind beside the repainted stretches.
    paints.reset();
    QTRY_VERIFY_WITH_TIMEOUT(paints.count() >= 3, 10000);
    // Compares what the screen shows with a fresh full render of the panel; a partial repaint that
    // left old strokes behind would make the two images differ.
    const QImage screen = panel.screen()->grabWindow(panel.winId()).toImage();
    QCOMPARE(screen.convertToFormat(QImage::Format_RGB32),
             panel.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

void TestDeviceStatusPanel::blinkLeavesThePageBeneathAlone()
{
    SelectedDevice device(3);
    // A page beneath with a background of its own, so anything of it showing through the
    // panel, or left behind by a blink, would tell on the screen.
    QWidget page;
    // The page's red background is what would show on the screen if the panel let it through or a
    // blink left a gap.
    page.setStyleSheet(QStringLiteral("background-color: rgb(200, 30, 30);"));
    page.resize(1000, 640);
    auto *panel = new DeviceStatusPanel(&page);
    // The panel is offset inside the page, so the pixel at 10, 10 lies outside the panel and must
    // show the page's red.
    panel->setGeometry(34, 35, 932, 571);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    PaintCounter pagePaints(&page);
    PaintCounter panelPaints(panel);
    panel->setPvStatus(1);
    panel->setBatteryStatus(-1);
    panel->setLoadStatus(1);
    QTRY_VERIFY_WITH_TIMEOUT(panelPaints.count() >= 1, 5000);
    QTest::qWait(100);

    // The blinks paint the panel; the page beneath is not painted for them.
    pagePaints.reset();
    panelPaints.reset();
    QTRY_VERIFY_WITH_TIMEOUT(panelPaints.count() >= 3, 10000);
    // The page gets no paint while the panel blinks at least three times, so the blinks repaint
    // the panel alone.
    QCOMPARE(pagePaints.count(), 0);
    // On the screen the panel stands drawn whole over the page.
    const QImage screen = page.screen()->grabWindow(page.winId()).toImage();
    // The screen grab is cut to the panel's rectangle in the page and must match the panel
    // rendered whole.
    QCOMPARE(screen.copy(panel->geometry()).convertToFormat(QImage::Format_RGB32),
             panel->grab().toImage().convertToFormat(QImage::Format_RGB32));
    QCOMPARE(screen.pixelColor(10, 10), QColor(200, 30, 30));
}

void TestDeviceStatusPanel::chevronDirections()
{
    DeviceStatusPanel panel;
    panel.resize(932, 571);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    // Every chevron is two strokes that meet at its tip, so the stroke's end shows the way.
    auto pointsRight = [](const QVector<QLine> &lines) {
        return std::all_of(lines.begin(), lines.end(),
                           [](const QLine &l) { return l.x2() > l.x1(); });
    };
    auto pointsLeft = [](const QVector<QLine> &lines) {
        return std::all_of(lines.begin(), lines.end(),
                           [](const QLine &l) { return l.x2() < l.x1(); });
    };

    // Battery status 1 draws green chevrons pointing right, -1 draws them pointing left, and 0
    // draws none.
    panel.setBatteryStatus(1);
    QVERIFY(!panel.greenChevrons().isEmpty());
    QVERIFY(pointsRight(panel.greenChevrons()));
    panel.setBatteryStatus(-1);
    QVERIFY(!panel.greenChevrons().isEmpty());
    QVERIFY(pointsLeft(panel.greenChevrons()));
    panel.setBatteryStatus(0);
    QVERIFY(panel.greenChevrons().isEmpty());

    // The load flow is drawn in orange, not green.
    panel.setLoadStatus(1);
    QVERIFY(!panel.orangeChevrons().isEmpty());
    QVERIFY(pointsRight(panel.orangeChevrons()));
    panel.setLoadStatus(0);
    QVERIFY(panel.orangeChevrons().isEmpty());

    // The grid path: down from the pylon, then left into the inverter.
    panel.setLineMode(1);
    const QVector<QLine> grid = panel.orangeChevrons();
    // Eight chevrons down the grid pipe at this size, the rest across.
    const int downStrokes = 16;
    QCOMPARE(grid.size(), 68);
    for (int i = 0; i < downStrokes; ++i) {
        QVERIFY(grid.at(i).y2() > grid.at(i).y1());
    }
    QVERIFY(pointsLeft(grid.mid(downStrokes)));
    // Only the line member of the flow state is set; battery and load were set back to 0 above.
    QCOMPARE(panel.flowState(), (FlowState{0, 1, 0, 0}));
}

void TestDeviceStatusPanel::lineModeCopiesVoltage()
{
    DeviceStatusPanel panel;
    QLabel *line = label(panel, "lblValueLineV");
    QLabel *load = label(panel, "lblValueLoadVoltage");
    line->setText(QStringLiteral("231.4V"));
    // Entering line mode copies the line voltage text into the load voltage label.
    panel.setLineMode(1);
    QCOMPARE(load->text(), QStringLiteral("231.4V"));

    line->setText(QStringLiteral("229.0V"));
    load->setText(QStringLiteral("228.7V"));
    // Line mode was already 1, so nothing is copied and the load keeps its own value; leaving line
    // mode does not copy either.
    panel.setLineMode(1);
    QCOMPARE(load->text(), QStringLiteral("228.7V"));
    panel.setLineMode(0);
    QCOMPARE(load->text(), QStringLiteral("228.7V"));
}

void TestDeviceStatusPanel::checkStatus_data()
{
    QTest::addColumn<bool>("select");
    QTest::addColumn<QVariant>("itemType");
    QTest::addColumn<bool>("stops");

    // The flows stop when no device is selected and when the type is 'R', whether given as a
    // character or as the text "R"; the text "GR" is no single character and does not stop them.
    QTest::newRow("no device") << false << QVariant() << true;
    QTest::newRow("answering device") << true << QVariant::fromValue('G') << false;
    QTest::newRow("silent device") << true << QVariant::fromValue('R') << true;
    QTest::newRow("silent device, type as text") << true << QVariant(QStringLiteral("R")) << true;
    QTest::newRow("type that is no character") << true << QVariant(QStringLiteral("GR")) << false;
}

void TestDeviceStatusPanel::checkStatus()
{
    QFETCH(bool, select);
    QFETCH(QVariant, itemType);
    QFETCH(bool, stops);

    std::unique_ptr<SelectedDevice> device;
    if (select) {
        device = std::make_unique<SelectedDevice>(3, itemType);
    }
    DeviceStatusPanel panel;
    panel.resize(932, 571);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.setPvStatus(1);
    panel.setLineMode(1);
    panel.setBatteryStatus(-1);
    panel.setLoadStatus(1);
    const FlowState running{1, 1, -1, 1};
    // All four flows are running before checkStatus, so each row shows whether the check stops
    // them all.
    QCOMPARE(panel.flowState(), running);

    panel.checkStatus();
    QCOMPARE(panel.flowState(), stops ? FlowState() : running);
    QCOMPARE(panel.greenChevrons().isEmpty(), stops);
    // The chevrons go with the flow state: when the flows stop, no green or orange line is left.
    QCOMPARE(panel.orangeChevrons().isEmpty(), stops);
}

void TestDeviceStatusPanel::gauges()
{
    writeDescription(PanelItems);
    DeviceStatusPanel panel;
    BatteryProgress *battery = panel.batteryGauge();
    RingProgress *ring = panel.loadRatioGauge();

    // Nothing is shown while no device is selected.
    panel.setProgressValue(3, 0x021F, QVariantList{80});
    QCOMPARE(battery->percentValue(), 0);

    SelectedDevice device(3);
    // A value from address 4 is ignored because the selected unit has address 3; an empty list is
    // ignored too.
    panel.setProgressValue(4, 0x021F, QVariantList{80});
    QCOMPARE(battery->percentValue(), 0);
    panel.setProgressValue(3, 0x021F, QVariantList());
    QCOMPARE(battery->percentValue(), 0);

    // Only the first element of the list is shown, so 80 is taken and 99 is dropped.
    panel.setProgressValue(3, 0x021F, QVariantList{80, 99});
    QCOMPARE(battery->percentValue(), 80);
    panel.setProgressValue(3, 0x0219, QVariantList{23});
    QCOMPARE(ring->value(), 23);
    QCOMPARE(battery->percentValue(), 80);
    // A plain value serves as well as a list.
    panel.setProgressValue(3, 0x0219, QVariant(140));
    QCOMPARE(ring->value(), 140);
    // 0x0220 is neither gauge's register, so neither gauge changes.
    panel.setProgressValue(3, 0x0220, QVariantList{5});
    QCOMPARE(ring->value(), 140);
    QCOMPARE(battery->percentValue(), 80);
}

void TestDeviceStatusPanel::gaugesOnOneRegister()
{
    // A description that names one register for both gauges: the battery gauge takes it.
    QByteArray items = PanelItems;
    // Only the load ratio's address is changed, to the battery's register 0x021F, so that both
    // gauges name the same register.
    items.replace("<ctl>lblNameLoadRatio</ctl><address>219</address>",
                  "<ctl>lblNameLoadRatio</ctl><address>0x021F</address>");
    writeDescription(items);
    DeviceStatusPanel panel;
    SelectedDevice device(3);
    panel.setProgressValue(3, 0x021F, QVariantList{61});
    QCOMPARE(panel.batteryGauge()->percentValue(), 61);
    QCOMPARE(panel.loadRatioGauge()->value(), 0);
    // With the load ratio moved to 0x021F, nothing listens on 0x0219 any more.
    panel.setProgressValue(3, 0x0219, QVariantList{23});
    QCOMPARE(panel.loadRatioGauge()->value(), 0);
}

void TestDeviceStatusPanel::largeLayout()
{
    DeviceStatusPanel panel;
    panel.resize(932, 571);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    const QRect solar = label(panel, "lblSolarPic")->geometry();
    const QRect line = label(panel, "lblLinePic")->geometry();
    const QRect battery = label(panel, "lblBatteryPic")->geometry();
    const QRect load = label(panel, "lblLoadPic")->geometry();
    const QRect inverter = label(panel, "lblDevicePic")->geometry();
    const QWidget *batteryBox = panel.findChild<QWidget *>(QStringLiteral("widgetBattery"));

    // 30 pixels in from the sides, the inverter in the middle, the battery and the load 20
    // pixels above the battery's box.
    QCOMPARE(solar, QRect(30, 10, 102, 102));
    QCOMPARE(line, QRect(800, 10, 102, 102));
    QCOMPARE(battery, QRect(30, 297, 85, 103));
    QCOMPARE(load, QRect(800, 297, 85, 103));
    QCOMPARE(inverter, QRect(394, 182, 145, 206));
    QCOMPARE(batteryBox->geometry(), QRect(30, 409, 450, 151));

    const PipeLayout &pipes = panel.pipeLayout();
    // The PV pipe drops from the middle of the solar picture's bottom edge: x = 30 + 102 / 2 = 81,
    // y = 10 + 102 = 112.
    QCOMPARE(pipes.pvDrop, QPoint(81, 112));
    QCOMPARE(pipes.pvCorner, QPoint(81, 212));
    QCOMPARE(pipes.inverterLowerLeft, QPoint(394, 370));
    // Cells run from the outer end of a segment toward the inverter and stay on it.
    QCOMPARE(pipes.pvDownCells.first(), QRect(QPoint(78, 112), QPoint(83, 117)));
    QVERIFY(pipes.pvDownCells.last().bottom() < pipes.pvCorner.y());
    QVERIFY(pipes.gridAcrossCells.first().x() > pipes.gridAcrossCells.last().x());
    QVERIFY(pipes.gridAcrossCells.last().x() > pipes.inverterUpperRight.x());
    QVERIFY(pipes.loadCells.last().x() > pipes.inverterLowerRight.x());
}

void TestDeviceStatusPanel::narrowPanel()
{
    DeviceStatusPanel panel;
    panel.resize(300, 571);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const PipeLayout &pipes = panel.pipeLayout();
    // At width 300 the corner is at most 6 pixels from the inverter, which leaves no room for a
    // cell across.
    QVERIFY(pipes.inverterUpperLeft.x() - pipes.pvCorner.x() <= 6);
    QVERIFY(pipes.pvAcrossCells.isEmpty());
    panel.setPvStatus(1);
    // Only the 16 cells down from the panel: eight chevrons.
    QCOMPARE(pipes.pvDownCells.size(), 16);
    QCOMPARE(panel.greenChevrons().size(), 16);
}

// An available height of 999 lies below the 1080 set in init and gives the small layout.
void TestDeviceStatusPanel::smallScreenShrinksOnce()
{
    Screen::setAvailableHeightForTesting(999);
    DeviceStatusPanel panel;
    panel.resize(700, 480);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    QCOMPARE(label(panel, "lblSolarPic")->size(), QSize(60, 72));
    QCOMPARE(label(panel, "lblLinePic")->size(), QSize(60, 72));
    QCOMPARE(label(panel, "lblBatteryPic")->size(), QSize(60, 72));
    QCOMPARE(label(panel, "lblLoadPic")->size(), QSize(60, 72));
    // The small layout shrinks the pictures, the form spacing and the battery box's maximum
    // height.
    QCOMPARE(label(panel, "lblDevicePic")->size(), QSize(102, 144));
    const auto *form =
        qobject_cast<QFormLayout *>(panel.findChild<QWidget *>("widgetSolar")->layout());
    QVERIFY(form);
    QCOMPARE(form->verticalSpacing(), 2);
    QCOMPARE(panel.findChild<QWidget *>("widgetBattery")->maximumHeight(), 110);

    // Resizing after the shrink keeps the small sizes and positions; the pictures are not shrunk a
    // second time.
    panel.resize(800, 500);
    QTRY_COMPARE(panel.size(), QSize(800, 500));
    QCOMPARE(label(panel, "lblDevicePic")->size(), QSize(102, 144));
    QCOMPARE(label(panel, "lblSolarPic")->pos(), QPoint(10, 2));
}

void TestDeviceStatusPanel::inverterClickOpensDialog()
{
    DeviceStatusPanel panel;
    panel.resize(932, 571);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QRect inverter = label(panel, "lblDevicePic")->geometry();
    DeviceInformation *dialog = panel.informationDialog();
    QCOMPARE(dialog->parent(), &panel);

    // The label itself takes no mouse press, so a click on it reaches the panel.
    QTest::mouseClick(&panel, Qt::LeftButton, {},
                      QPoint(inverter.left() - 1, inverter.center().y()));
    QVERIFY(!dialog->isVisible());
    QTest::mouseClick(&panel, Qt::LeftButton, {}, inverter.center());
    QTRY_VERIFY(dialog->isVisible());
    // Equal minimum and maximum sizes mean the dialog opens at a fixed size.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    dialog->accept();
    QVERIFY(!dialog->isVisible());
}

KARVEL_TEST_MAIN(TestDeviceStatusPanel)
#include "tst_devicestatuspanel.moc"
