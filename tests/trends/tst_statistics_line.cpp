// The statistics page against the simulated line with the installed "statistics.xml": the
// totals on the cards, the chart's first load after a pass, a series chosen by the user, and
// a change of device. The page is the window's, built as the program builds it, and the unit
// is the one the window selects or a person clicks in its tree.
#include "devicetree.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "linktiming.h"
#include "modbus.h"
#include "programfolder.h"
#include "programwindow.h"
#include "statistics.h"
#include "statisticsbarpanel.h"
#include "statisticsseries.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

QString text(const QWidget &page, const QString &name)
{
    const auto *label = page.findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<no label %1>").arg(name);
}

// The bars a person sees on the chart: those whose face shows the bar colour where the
// chart places them. A bar of 0 has no face.
int paintedBars(StatisticsBarPanel *chart)
{
    const QImage image = chart->grab().toImage();
    int painted = 0;
    for (int i = 0; i < 8; ++i) {
        const StatisticsBarPanel::BarGeometry bar = chart->barGeometry(i);
        const QPoint inside((bar.left + bar.right) / 2, bar.trackBottom - 1);
        if (bar.barTop <= inside.y() && image.rect().contains(inside) &&
            QColor(image.pixel(inside)) == QColor(50, 196, 147)) {
            ++painted;
        }
    }
    return painted;
}

// A bar value as the chart makes it from a one-decimal text.
float tenths(int raw)
{
    return QString::number(raw / 10.0, 'f', 1).toFloat();
}

} // namespace

class TestStatisticsLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void cardsAndFirstChartLoad();
    void chosenSeries();
    void otherDeviceReplacesBars();
    void midnightMovesTheBarsAndReadsThemAgain();
    void nothingOfThePreviousUnit_data();
    void nothingOfThePreviousUnit();
    void lateAnswersOfThePreviousUnit();
    void seriesAskedAgainAfterAFailedRead_data();
    void seriesAskedAgainAfterAFailedRead();
    void partOfASeriesBeforeMidnightIsReadAgain();
    void refusedSeriesIsShownRefused_data();
    void refusedSeriesIsShownRefused();

private:
    void setRegisters(int unit, int first, const QList<int> &values);
    // The window on its statistics page; the port opens and the window selects the first unit
    // that answers its online probe, unit 1. The page is made before it is shown.
    Statistics *showPage(const std::function<void(Statistics &)> &beforeShown = {});

    LineFixture m_fixture;
    SimulatedLine &m_line = m_fixture.line();
    std::unique_ptr<ProgramWindow> m_window;
    ModBus *m_bus = nullptr;
};

void TestStatisticsLine::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    // The link waits 300 ms for a reply instead of the installed second; a unit that answers
    // slowly here answers 60 ms late, well inside it, as one 400 ms late is at the installed
    // timing.
    m_fixture.useShortTimeouts();
    const QString prepared =
        prepareProgramLine(m_fixture, {QStringLiteral("--units"), QStringLiteral("1:0,2:0")}, 20);
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    // The window's tree probes its entries every second instead of the installed 5 s: a unit
    // that falls silent is shown so after a round.
    DeviceTree::setOnlineIntervalMs(1000);
}

void TestStatisticsLine::cleanupTestCase()
{
    DeviceTree::setOnlineIntervalMs(0);
}

void TestStatisticsLine::init()
{
    // The energy of today and the totals of the main page move slowly; pin them.
    setRegisters(1, 0x0230, {1841, 2311, 123, 215});
    setRegisters(1, 0x0340, {17, 87, 64});
    // Each case starts from the installed database with two stand-alone units an earlier
    // search found: a search of a case leaves its own tree behind.
    const QString built = TestDatabase::build(m_fixture.path());
    QVERIFY2(built.isEmpty(), qPrintable(built));
    const QString stored = storeStandAloneUnits(m_fixture, {1, 2});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));
    QVERIFY(ProgramWindow::remake(m_window));
    m_bus = ModBus::instance();
}

void TestStatisticsLine::cleanup()
{
    // The window goes whatever the drain found: the next case makes its own.
    const bool drained = m_fixture.drain();
    m_window.reset();
    m_bus = nullptr;
    m_line.command(QStringLiteral("silent 1 off"));
    m_line.command(QStringLiteral("exception 1 off"));
    m_line.command(QStringLiteral("delay 1 0"));
    m_line.command(QStringLiteral("delay 2 0"));
    QVERIFY(drained);
}

Statistics *TestStatisticsLine::showPage(const std::function<void(Statistics &)> &beforeShown)
{
    auto *page = m_window->page<Statistics>();
    if (!page) {
        qWarning("the window has no statistics page");
        return nullptr;
    }
    if (beforeShown) {
        beforeShown(*page);
    }
    if (!m_window->showPage("btnStatistics") || !page->isVisible() ||
        !m_window->openPort(m_fixture)) {
        qWarning("the window did not show its statistics page with unit 1 selected");
        return nullptr;
    }
    return page;
}

void TestStatisticsLine::setRegisters(int unit, int first, const QList<int> &values)
{
    for (int i = 0; i < values.size(); ++i) {
        QVERIFY(m_line.setRegisterValue(unit, first + i, values.at(i)));
    }
}

void TestStatisticsLine::cardsAndFirstChartLoad()
{
    QSignalSpy week(m_bus, &ModBus::readStatisticHisWeekValueSignal);
    QSignalSpy day(m_bus, &ModBus::readStatisticHisDayValueSignal);
    Statistics *shown = showPage();
    QVERIFY(shown);
    Statistics &page = *shown;

    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValue1"), QStringLiteral("74272"), 5000);
    QTRY_COMPARE(text(page, "lblValue6"), QStringLiteral("6350"));
    QCOMPARE(text(page, "lblValue2"), QStringLiteral("1841"));
    QCOMPARE(text(page, "lblValue3"), QStringLiteral("9120"));
    QCOMPARE(text(page, "lblValue4"), QStringLiteral("67946"));
    QCOMPARE(text(page, "lblValue5"), QStringLiteral("2311"));
    QCOMPARE(text(page, "lblUnit1"), QStringLiteral("Ah"));
    QCOMPARE(text(page, "lblUnit2"), QStringLiteral("kWh"));
    QCOMPARE(text(page, "lblUnit3"), QStringLiteral("h"));
    QCOMPARE(text(page, "lblName4"), QStringLiteral("Battery discharge total"));

    // After the first full pass the chart loads the chooser's first series, once.
    QTRY_COMPARE(page.chartIndex(), 0);
    StatisticsBarPanel *chart = page.chart();
    QTRY_COMPARE(chart->barValues().size(), 8);
    QCOMPARE(chart->barValues(),
             QList<float>({tenths(190), tenths(178), tenths(212), tenths(97), tenths(154),
                           tenths(201), tenths(186), tenths(123)}));
    QCOMPARE(chart->findChild<QLabel *>(QStringLiteral("lblY1"))->text(), QStringLiteral("0"));
    // Grid lines in steps of 5 from 0 to above the highest bar, 21.2.
    QCOMPARE(chart->findChild<QLabel *>(QStringLiteral("lblY2"))->text(), QStringLiteral("5"));
    QCOMPARE(chart->findChild<QLabel *>(QStringLiteral("lblY6"))->text(), QStringLiteral("25"));
    QCOMPARE(week.count(), 1);
    QCOMPARE(week.at(0), QVariantList({1, 0x0310, 7}));
    QCOMPARE(day.count(), 1);
    QCOMPARE(day.at(0), QVariantList({1, 0x0232, 1}));

    // Later passes go on reading the totals and leave the chart alone.
    QVERIFY(m_line.setRegisterValue(1, 0x0307, 6351));
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValue6"), QStringLiteral("6351"), 5000);
    QCOMPARE(week.count(), 1);
}

void TestStatisticsLine::chosenSeries()
{
    Statistics *shown = showPage();
    QVERIFY(shown);
    Statistics &page = *shown;
    QTRY_COMPARE_WITH_TIMEOUT(page.chartIndex(), 0, 5000);
    QTRY_COMPARE(page.chart()->barValues().size(), 8);

    auto *chooser = page.findChild<QComboBox *>(QStringLiteral("cmbStatistic"));
    QCOMPARE(chooser->itemText(3), QStringLiteral("Battery charge(Ah)"));
    chooser->setCurrentIndex(3);
    QCOMPARE(page.chartIndex(), 3);
    QCOMPARE(page.series()->selectedKey(), 3);
    QTRY_COMPARE(page.chart()->barValues(), QList<float>({99, 92, 110, 55, 78, 104, 96, 87}));
    QCOMPARE(page.chart()->findChild<QLabel *>(QStringLiteral("lblY6"))->text(),
             QStringLiteral("125"));
}

void TestStatisticsLine::otherDeviceReplacesBars()
{
    setRegisters(2, 0x0300, {0, 500});
    setRegisters(2, 0x0310, {11, 12, 13, 14, 15, 16, 17});
    setRegisters(2, 0x0232, {18});
    Statistics *shown = showPage();
    QVERIFY(shown);
    Statistics &page = *shown;
    QTRY_COMPARE_WITH_TIMEOUT(page.chart()->barValues().size(), 8, 5000);
    QTRY_COMPARE(text(page, "lblValue1"), QStringLiteral("74272"));

    QSignalSpy week(m_bus, &ModBus::readStatisticHisWeekValueSignal);
    QVERIFY(m_window->select(2));
    // Unit 1's bars go at once: nothing on screen may stand for unit 2 that is not its own.
    QVERIFY(page.chart()->barValues().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValue1"), QStringLiteral("500"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(page.chart()->barValues(),
                              QList<float>({tenths(17), tenths(16), tenths(15), tenths(14),
                                            tenths(13), tenths(12), tenths(11), tenths(18)}),
                              5000);
    QCOMPARE(week.count(), 1);
    QCOMPARE(week.at(0), QVariantList({2, 0x0310, 7}));
}

void TestStatisticsLine::midnightMovesTheBarsAndReadsThemAgain()
{
    setRegisters(1, 0x0310, {190, 178, 212, 97, 154, 201, 186});
    setRegisters(1, 0x0232, {123});
    // The chart keeps its clock until the window goes, after this function.
    const auto now = std::make_shared<QDateTime>(QDate(2026, 3, 9), QTime(23, 59, 58));
    Statistics *shown = showPage([now](Statistics &page) {
        page.chart()->setClock([now]() { return *now; });
        page.chart()->resignLabelDay();
    });
    QVERIFY(shown);
    StatisticsBarPanel *chart = shown->chart();
    QTRY_COMPARE_WITH_TIMEOUT(chart->barValues().size(), 8, 5000);
    const auto dates = [chart]() {
        QStringList texts;
        for (int i = 1; i <= 8; ++i) {
            texts << chart->findChild<QLabel *>(QStringLiteral("lblX%1").arg(i))->text();
        }
        return texts;
    };
    QCOMPARE(dates().last(), QStringLiteral("2026-03-09"));
    const int todayBarTop = chart->barGeometry(7).barTop;

    // Past midnight the device has moved its days on as well.
    QSignalSpy week(m_bus, &ModBus::readStatisticHisWeekValueSignal);
    setRegisters(1, 0x0310, {123, 190, 178, 212, 97, 154, 201});
    setRegisters(1, 0x0232, {4});
    *now = QDateTime(QDate(2026, 3, 10), QTime(0, 0, 1));
    QTRY_COMPARE_WITH_TIMEOUT(dates().last(), QStringLiteral("2026-03-10"), 3000);
    QCOMPARE(dates().first(), QStringLiteral("2026-03-03"));
    // Yesterday's bar stands under yesterday's date at once, then the series is read anew.
    QTRY_COMPARE_WITH_TIMEOUT(week.count(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(chart->barValues(),
                              QList<float>({tenths(201), tenths(154), tenths(97), tenths(212),
                                            tenths(178), tenths(190), tenths(123), tenths(4)}),
                              5000);
    QCOMPARE(chart->barGeometry(6).barTop, todayBarTop);
}

void TestStatisticsLine::nothingOfThePreviousUnit_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("installedTiming");
    QTest::newRow("another unit") << "another" << false;
    QTest::newRow("another unit, at the installed reply timeout") << "another" << true;
    QTest::newRow("no unit") << "none" << false;
    QTest::newRow("the unit turns silent") << "silent" << false;
}

void TestStatisticsLine::nothingOfThePreviousUnit()
{
    QFETCH(QString, change);
    QFETCH(bool, installedTiming);
    // The port opens with the window of this case, at the timing set now.
    const LinkTiming shortTiming = LinkTiming::current();
    const auto restore = qScopeGuard([shortTiming] { LinkTiming::set(shortTiming); });
    if (installedTiming) {
        LinkTiming::set(LinkTiming());
    }
    setRegisters(2, 0x0300, {0, 500});
    Statistics *shown = showPage();
    QVERIFY(shown);
    Statistics &page = *shown;
    QTRY_COMPARE_WITH_TIMEOUT(page.chart()->barValues().size(), 8, 5000);
    QTRY_COMPARE(text(page, "lblValue1"), QStringLiteral("74272"));
    const QStringList cards = {"lblValue1", "lblValue2", "lblValue3",
                               "lblValue4", "lblValue5", "lblValue6"};

    if (change == QLatin1String("another")) {
        // Unit 2 answers slowly, so its totals are not there yet when the page is looked at.
        QCOMPARE(m_line.command(QStringLiteral("delay 2 %1").arg(installedTiming ? 400 : 60)),
                 QStringLiteral("ok"));
        QVERIFY(m_window->select(2));
    } else if (change == QLatin1String("none")) {
        // A search of an address where no unit answers: the entries go with its start, and
        // none comes back to be selected.
        QVERIFY(m_window->startSearch(3, 3));
        QCOMPARE(ProgramWindow::selectedAddress(), 0);
    } else {
        // The unit falls silent, and the window's online probe marks its entry so.
        QCOMPARE(m_line.command(QStringLiteral("silent 1 on")), QStringLiteral("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->entry(1)->itemType(), 'R', 30000);
    }
    // At once: no total and no bar of unit 1 stands under another unit, none, or a silent one.
    for (const QString &card : cards) {
        QVERIFY2(text(page, card).isEmpty(), qPrintable(card));
    }
    QVERIFY(page.chart()->barValues().isEmpty());
    if (change == QLatin1String("none")) {
        QVERIFY(m_window->waitForSearchEnd());
        QVERIFY(!m_window->entry(1) && !m_window->entry(2));
        QCOMPARE(ProgramWindow::selectedAddress(), 0);
    }
    if (change == QLatin1String("another")) {
        QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValue1"), QStringLiteral("500"), 8000);
        QCOMPARE(m_line.command(QStringLiteral("delay 2 0")), QStringLiteral("ok"));
    } else {
        // Nor does it come back at the page's next read, nor with what is still on the line.
        if (page.readTimer()->isActive()) {
            QSignalSpy tick(page.readTimer(), &QTimer::timeout);
            QVERIFY(tick.wait(TestTime::scaled(5000)));
        }
        QVERIFY(m_fixture.drain());
        for (const QString &card : cards) {
            QVERIFY2(text(page, card).isEmpty(), qPrintable(card));
        }
        QVERIFY(page.chart()->barValues().isEmpty());
    }
}

void TestStatisticsLine::lateAnswersOfThePreviousUnit()
{
    setRegisters(2, 0x0300, {0, 500});
    // Unit 1 answers late: its totals are still on the line when unit 2 is chosen.
    QCOMPARE(m_line.command(QStringLiteral("delay 1 100")), QStringLiteral("ok"));
    QSignalSpy asked(m_bus, &ModBus::readStatisticTotalValueSignal);
    QSignalSpy answers(m_bus, &ModBus::readStatisticTotalValueResult);
    Statistics *shown = showPage();
    QVERIFY(shown);
    Statistics &page = *shown;
    QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 5000);
    QVERIFY(m_window->select(2));
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 5000);
    QCOMPARE(answers.first().at(0).toInt(), 1);
    QCOMPARE(m_line.command(QStringLiteral("delay 1 0")), QStringLiteral("ok"));

    // Unit 1's answer came in under unit 2 and shows nowhere: a card is empty, or on a slow
    // machine already holds what unit 2's own answer, close behind, gave it.
    QStringList seen;
    for (int i = 1; i <= 6; ++i) {
        seen.append(text(page, QStringLiteral("lblValue%1").arg(i)));
    }
    // Only unit 2's own values, when they come.
    QTRY_COMPARE_WITH_TIMEOUT(text(page, "lblValue1"), QStringLiteral("500"), 5000);
    for (int i = 1; i <= 6; ++i) {
        const QString own = text(page, QStringLiteral("lblValue%1").arg(i));
        QVERIFY2(seen.at(i - 1).isEmpty() || seen.at(i - 1) == own,
                 qPrintable(QStringLiteral("card %1 showed %2, unit 2 has %3")
                                .arg(i)
                                .arg(seen.at(i - 1), own)));
    }
}

void TestStatisticsLine::seriesAskedAgainAfterAFailedRead_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("week");
    // The unit refuses the request once, as a busy unit does.
    QTest::newRow("week refused once") << "exception 1 0x0310-0x0316 6" << true;
    QTest::newRow("day refused once") << "exception 1 0x0232 6" << false;
}

void TestStatisticsLine::seriesAskedAgainAfterAFailedRead()
{
    QFETCH(QString, fault);
    QFETCH(bool, week);
    setRegisters(1, 0x0310, {190, 178, 212, 97, 154, 201, 186});
    setRegisters(1, 0x0232, {123});
    QCOMPARE(m_line.command(fault), QStringLiteral("ok"));
    QSignalSpy results(m_bus, week ? &ModBus::readStatisticHisWeekValueResult
                                   : &ModBus::readStatisticHisDayValueResult);
    QSignalSpy weekAsked(m_bus, &ModBus::readStatisticHisWeekValueSignal);
    QSignalSpy dayAsked(m_bus, &ModBus::readStatisticHisDayValueSignal);
    Statistics *shown = showPage();
    QVERIFY(shown);
    StatisticsBarPanel *chart = shown->chart();

    // The refused read came back empty; the bars of the part answered stand, and only those.
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 8000);
    QVERIFY(results.first().at(2).toList().isEmpty());
    QTRY_COMPARE(paintedBars(chart), week ? 1 : 7);
    QCOMPARE(m_line.command(SimulatedLine::faultOff(fault)), QStringLiteral("ok"));

    // The unit answers again: the next pass asks for what is missing, and the bars stand.
    QTRY_COMPARE_WITH_TIMEOUT(paintedBars(chart), 8, 10000);
    QCOMPARE(chart->barValues(),
             QList<float>({tenths(186), tenths(201), tenths(154), tenths(97), tenths(212),
                           tenths(178), tenths(190), tenths(123)}));
    // Only the refused part was asked again, and once loaded the series is left alone.
    QCOMPARE((week ? weekAsked : dayAsked).count(), 2);
    QCOMPARE((week ? dayAsked : weekAsked).count(), 1);
    const int asked = weekAsked.count() + dayAsked.count();
    QVERIFY(m_line.setRegisterValue(1, 0x0307, 6351));
    QTRY_COMPARE_WITH_TIMEOUT(text(*shown, "lblValue6"), QStringLiteral("6351"), 5000);
    QCOMPARE(weekAsked.count() + dayAsked.count(), asked);
}

void TestStatisticsLine::partOfASeriesBeforeMidnightIsReadAgain()
{
    setRegisters(1, 0x0310, {190, 178, 212, 97, 154, 201, 186});
    setRegisters(1, 0x0232, {123});
    // Today's value is refused until the date has moved on; the week came before midnight.
    QCOMPARE(m_line.command(QStringLiteral("exception 1 0x0232 6")), QStringLiteral("ok"));
    const auto now = std::make_shared<QDateTime>(QDate(2026, 3, 9), QTime(23, 59, 58));
    QSignalSpy weekResults(m_bus, &ModBus::readStatisticHisWeekValueResult);
    QSignalSpy dayResults(m_bus, &ModBus::readStatisticHisDayValueResult);
    Statistics *shown = showPage([now](Statistics &page) {
        page.chart()->setClock([now]() { return *now; });
        page.chart()->resignLabelDay();
    });
    QVERIFY(shown);
    StatisticsBarPanel *chart = shown->chart();
    QTRY_VERIFY_WITH_TIMEOUT(!weekResults.isEmpty() && !dayResults.isEmpty(), 8000);
    QCOMPARE(weekResults.first().at(2).toList().size(), 7);
    QVERIFY(dayResults.first().at(2).toList().isEmpty());

    // Past midnight the unit has moved its days on, and answers today's value again.
    setRegisters(1, 0x0310, {123, 190, 178, 212, 97, 154, 201});
    setRegisters(1, 0x0232, {40});
    *now = QDateTime(QDate(2026, 3, 10), QTime(0, 0, 1));
    const auto last = chart->findChild<QLabel *>(QStringLiteral("lblX8"));
    QTRY_COMPARE_WITH_TIMEOUT(last->text(), QStringLiteral("2026-03-10"), 3000);
    QCOMPARE(m_line.command(QStringLiteral("exception 1 off")), QStringLiteral("ok"));

    // The bars stand under the new dates: the week read before midnight is not among them.
    QTRY_COMPARE_WITH_TIMEOUT(paintedBars(chart), 8, 10000);
    QCOMPARE(chart->barValues(), QList<float>({tenths(201), tenths(154), tenths(97), tenths(212),
                                               tenths(178), tenths(190), tenths(123), tenths(40)}));
}

void TestStatisticsLine::refusedSeriesIsShownRefused_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("week");
    QTest::addColumn<QString>("said");
    // A unit without the register refuses it every time it is asked: an answer, not silence.
    QTest::newRow("week refused")
        << "exception 1 0x0310-0x0316 3" << true
        << "The unit refused the values of the last seven days (exception 3).";
    QTest::newRow("today refused")
        << "exception 1 0x0232 2" << false << "The unit refused today's value (exception 2).";
}

void TestStatisticsLine::refusedSeriesIsShownRefused()
{
    QFETCH(QString, fault);
    QFETCH(bool, week);
    QFETCH(QString, said);
    setRegisters(1, 0x0310, {190, 178, 212, 97, 154, 201, 186});
    setRegisters(1, 0x0232, {123});
    QCOMPARE(m_line.command(fault), QStringLiteral("ok"));
    QSignalSpy weekAsked(m_bus, &ModBus::readStatisticHisWeekValueSignal);
    QSignalSpy dayAsked(m_bus, &ModBus::readStatisticHisDayValueSignal);
    QSignalSpy &refusedAsked = week ? weekAsked : dayAsked;
    Statistics *shown = showPage();
    QVERIFY(shown);
    StatisticsBarPanel *chart = shown->chart();
    const auto notice = [chart]() {
        const auto *label = chart->findChild<QLabel *>(QStringLiteral("lblRefused"));
        return label && label->isVisible() ? label->text() : QString();
    };

    // The part the unit answered stands; the refused part is said to be refused.
    QTRY_COMPARE_WITH_TIMEOUT(paintedBars(chart), week ? 1 : 7, 8000);
    QTRY_COMPARE(notice(), said);

    // It is not asked again while the page stays open: three more passes of the totals.
    QCOMPARE(refusedAsked.count(), 1);
    QSignalSpy passes(shown->readTimer(), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(passes.count() >= 3, 10000);
    QVERIFY(m_fixture.drain());
    QCOMPARE(refusedAsked.count(), 1);
    QCOMPARE(paintedBars(chart), week ? 1 : 7);
    QCOMPARE(notice(), said);

    // Opened again, the page asks once more, and the unit now answers it.
    QCOMPARE(m_line.command(SimulatedLine::faultOff(fault)), QStringLiteral("ok"));
    QVERIFY(m_window->showPage("btnCommunication"));
    QVERIFY(m_window->showPage("btnStatistics"));
    QTRY_COMPARE_WITH_TIMEOUT(paintedBars(chart), 8, 8000);
    QCOMPARE(refusedAsked.count(), 2);
    QCOMPARE((week ? dayAsked : weekAsked).count(), 1);
    QCOMPARE(notice(), QString());
    QCOMPARE(chart->barValues(),
             QList<float>({tenths(186), tenths(201), tenths(154), tenths(97), tenths(212),
                           tenths(178), tenths(190), tenths(123)}));
}

KARVEL_TEST_MAIN(TestStatisticsLine)
#include "tst_statistics_line.moc"
