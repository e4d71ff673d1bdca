// A statistics series read for the bar chart: what it asks the device for, how it turns
// answers into the chart's bars and scale, and which answers it refuses.
#include "barcharttexts.h"
#include "karvelresources.h"
#include "modbus.h"
#include "pagetest.h"
#include "selectionpublisher.h"
#include "statisticsbarpanel.h"
#include "statisticsseries.h"
#include "testmessages.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

using PageTest::Entry;
using PageTest::registers;
using PageTest::select;

// Builds one series item: address and len always, rate and format only when given. A null QString
// leaves the key out, which is how rows get an item with no rate or format at all; an empty but
// non-null string would still be inserted.
QVariantMap item(const QString &address, const QString &len, const QString &rate = QString(),
                 const QString &format = QString())
{
    QVariantMap map{{QStringLiteral("address"), address}, {QStringLiteral("len"), len}};
    if (!rate.isNull()) {
        map.insert(QStringLiteral("rate"), rate);
    }
    if (!format.isNull()) {
        map.insert(QStringLiteral("format"), format);
    }
    return map;
}

// The chart and the series that feeds it, as the statistics page holds them.
struct Bench
{
    // Declared before series so it is constructed first and destroyed last, since the series is
    // handed its address at construction.
    StatisticsBarPanel chart;
    StatisticsSeries series{&chart};
};

// The bars the chart was given a value for.
int knownBars(const StatisticsBarPanel &chart)
{
    // shownValues has a slot per bar with NaN where no value has arrived, so the non-NaN count
    // tells how many bars the answers so far filled; barValues instead stays empty until the
    // series is whole.
    const QList<float> &values = chart.shownValues();
    return int(std::count_if(values.cbegin(), values.cend(),
                             [](float value) { return !std::isnan(value); }));
}

// The addresses load() items name; items spell them as hex text without prefix ("0310", "310",
// "232"), and answers at any other address, such as 0x0318 or 0x0233, are not taken.
const int WeekAddress = 0x0310;
const int DayAddress = 0x0232;

} // namespace

// Each private slot is one QtTest function; a _data slot fills the rows its twin reads with
// QFETCH.
class TestStatisticsSeries : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestsWeekThenDay();
    void nothingLoadedWithoutDeviceOrSeries_data();
    void nothingLoadedWithoutDeviceOrSeries();
    void scaling_data();
    void scaling();
    void refusedAnswers_data();
    void refusedAnswers();
    void secondLoadDropsFirstSeries();
    void clearedBarsTakeNoLateAnswers();

private:
    void load(StatisticsSeries &series, const QVariantMap &week, const QVariantMap &day);

    // The 7 given here comes back as the first argument of every request and is the server number
    // an answer must carry; answers from 3 are refused.
    Entry m_entry{7};
    PageTest::Surroundings m_surroundings;
};

void TestStatisticsSeries::initTestCase()
{
    initKarvelResources();
}

void TestStatisticsSeries::init()
{
    // begin() returns an error text that is empty when all is ready; a non-empty text fails the
    // test and is printed. QtTest runs init before and cleanup after each test function and each
    // data row, so every row gets its own begin/end pair.
    const QString ready = m_surroundings.begin(&m_entry);
    QVERIFY2(ready.isEmpty(), qPrintable(ready));
}

void TestStatisticsSeries::cleanup()
{
    m_surroundings.end();
}

// Starts a series under key 0 and lets PageTest pass the answers a closed port produces, then
// checks the chart holds no complete series, so each caller feeds its results into an empty
// series. Callers must pass items whose addresses match the results they later send.
void TestStatisticsSeries::load(StatisticsSeries &series, const QVariantMap &week,
                                const QVariantMap &day)
{
    series.setItems({{0, week}}, {{0, day}});
    series.readHistoryValue(0);
    PageTest::passClosedPortAnswers();
    QVERIFY(series.chart()->barValues().isEmpty());
}

void TestStatisticsSeries::requestsWeekThenDay()
{
    Bench bench;
    StatisticsSeries &series = bench.series;
    ModBus *bus = ModBus::instance();
    QSignalSpy week(bus, &ModBus::readStatisticHisWeekValueSignal);
    QSignalSpy day(bus, &ModBus::readStatisticHisDayValueSignal);
    // The week address has a 0x prefix and the day address none, yet both are read as hex: "340"
    // is requested as 0x0340. Each request carries server 7, the address and the len.
    series.setItems({{2, item(QStringLiteral("0x0320"), QStringLiteral("7"))}},
                    {{2, item(QStringLiteral("340"), QStringLiteral("1"))}});

    // Reading key 2 sends one week and one day request and also records 2 as the selected key.
    series.readHistoryValue(2);

    QCOMPARE(week.count(), 1);
    QCOMPARE(week.at(0), QVariantList({7, 0x0320, 7}));
    QCOMPARE(day.count(), 1);
    QCOMPARE(day.at(0), QVariantList({7, 0x0340, 1}));
    QCOMPARE(series.selectedKey(), 2);
}

void TestStatisticsSeries::nothingLoadedWithoutDeviceOrSeries_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("entry");
    QTest::addColumn<bool>("week");
    QTest::addColumn<bool>("day");

    QTest::newRow("no device selected") << false << false << true << true;
    QTest::newRow("device holds no entry") << true << false << true << true;
    QTest::newRow("key missing from week items") << true << true << false << true;
    QTest::newRow("key missing from day items") << true << true << true << false;
}

void TestStatisticsSeries::nothingLoadedWithoutDeviceOrSeries()
{
    QFETCH(bool, device);
    QFETCH(bool, entry);
    QFETCH(bool, week);
    QFETCH(bool, day);

    Bench bench;
    StatisticsBarPanel &chart = bench.chart;
    StatisticsSeries &series = bench.series;
    // A full eight-bar series is loaded first, so an unchanged chart after the refused read shows
    // it neither cleared nor replaced what was there.
    load(series, item(QString::number(WeekAddress, 16), QStringLiteral("7")),
         item(QString::number(DayAddress, 16), QStringLiteral("1")));
    series.readStatisticHisWeekValueResult(7, WeekAddress, registers({1, 2, 3, 4, 5, 6, 7}));
    series.readStatisticHisDayValueResult(7, DayAddress, registers({8}));
    const QList<float> before = chart.barValues();
    QCOMPARE(before.size(), 8);

    // Each row breaks exactly one precondition: no device selected, a selection whose entry is
    // null, or key 5 missing from one of the two item maps.
    if (!device) {
        select(nullptr);
    } else if (!entry) {
        SelectionPublisher::publish(QVariant::fromValue<QObject *>(nullptr));
    }
    QMap<int, QVariant> weekItems;
    QMap<int, QVariant> dayItems;
    if (week) {
        weekItems.insert(5, item(QStringLiteral("400"), QStringLiteral("7")));
    }
    if (day) {
        dayItems.insert(5, item(QStringLiteral("401"), QStringLiteral("1")));
    }
    series.setItems(weekItems, dayItems);
    // The spy starts after setItems, so only requests made by the read below are counted.
    QSignalSpy requests(ModBus::instance(), &ModBus::readStatisticHisWeekValueSignal);

    series.readHistoryValue(5);

    QCOMPARE(requests.count(), 0);
    QCOMPARE(chart.barValues(), before);
}

void TestStatisticsSeries::scaling_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<int>>("week");
    QTest::addColumn<int>("day");
    QTest::addColumn<QList<float>>("bars");
    QTest::addColumn<QStringList>("scale");

    // Bars reverse the week registers, so the last register becomes the first bar and the day
    // value goes last: {10..70} plus 80 gives 70, 60, ..., 10, 80. The six scale labels run from 0
    // in five equal steps to a top at or above the largest bar: 80 gives 0 to 100 in steps of 20.
    const QList<int> tens = {10, 20, 30, 40, 50, 60, 70};
    const QList<int> same = {125, 125, 125, 125, 125, 125, 125};
    const QList<float> seventyDown = {70, 60, 50, 40, 30, 20, 10, 80};
    const QStringList to80 = {"0", "20", "40", "60", "80", "100"};
    const QStringList to12 = {"0.0", "2.5", "5.0", "7.5", "10.0", "12.5"};
    const QStringList toFive = {"0", "1", "2", "3", "4", "5"};

    QTest::newRow("plain registers, oldest day first, today last")
        << QString() << QString() << tens << 80 << seventyDown << to80;
    // 125 times rate 0.1 is 12.5; %d cuts it to 12 while %.1f keeps 12.5, and both scales run to
    // 12.5 in steps of 2.5 with one decimal.
    QTest::newRow("rate with %d truncates")
        << "0.1"
        << "%d" << same << 125 << repeated<float>(8, 12) << to12;
    QTest::newRow("rate with one decimal keeps it")
        << "0.1"
        << "%.1f" << same << 125 << repeated<float>(8, 12.5f) << to12;
    // When every bar is 0 the scale falls back to 0 to 5 in steps of 1; the words row and the
    // overflow row below end there too.
    QTest::newRow("all zero") << QString() << QString() << repeated<int>(7, 0) << 0
                              << repeated<float>(8, 0) << toFive;
    QTest::newRow("format with words gives 0")
        << QString() << "%d kWh" << tens << 80 << repeated<float>(8, 0) << toFive;
    // Rates of zero, below zero or not a number are ignored, and formats that are not one plain
    // number conversion (%s, %n, two conversions, a huge width) leave the raw register value, so
    // these rows match the plain row.
    QTest::newRow("zero rate leaves the value")
        << "0" << QString() << tens << 80 << seventyDown << to80;
    QTest::newRow("negative rate leaves the value")
        << "-2" << QString() << tens << 80 << seventyDown << to80;
    QTest::newRow("unreadable rate leaves the value")
        << "abc" << QString() << tens << 80 << seventyDown << to80;
    QTest::newRow("string conversion is no number format")
        << QString() << "%s" << tens << 80 << seventyDown << to80;
    QTest::newRow("%n never reaches printf")
        << QString() << "%n" << tens << 80 << seventyDown << to80;
    QTest::newRow("two conversions") << QString() << "%d%d" << tens << 80 << seventyDown << to80;
    QTest::newRow("huge field width")
        << QString() << "%999999999d" << tens << 80 << seventyDown << to80;
    // 65535 times 3e38 is past the largest float, and such a value is shown as 0, not as infinity.
    QTest::newRow("rate that overflows the float gives 0")
        << "3e38" << QString() << repeated<int>(7, 65535) << 65535 << repeated<float>(8, 0)
        << toFive;
}

void TestStatisticsSeries::scaling()
{
    QFETCH(QString, rate);
    QFETCH(QString, format);
    QFETCH(QList<int>, week);
    QFETCH(int, day);
    QFETCH(QList<float>, bars);
    QFETCH(QStringList, scale);

    Bench bench;
    StatisticsBarPanel &chart = bench.chart;
    StatisticsSeries &series = bench.series;
    load(series, item(QStringLiteral("0310"), QStringLiteral("7"), rate, format),
         item(QStringLiteral("0232"), QStringLiteral("1"), rate, format));

    series.readStatisticHisWeekValueResult(7, WeekAddress, registers(week));
    // The week's bars stand at once; the series is not whole until today's value came.
    QCOMPARE(knownBars(chart), 7);
    QVERIFY(chart.barValues().isEmpty());

    // The day answer completes the series; barValues then lists all eight in bar order and the six
    // lblY labels carry the scale.
    series.readStatisticHisDayValueResult(7, DayAddress, registers({day}));
    QCOMPARE(chart.barValues(), bars);
    QCOMPARE(labelTexts(chart, QStringLiteral("lblY"), 6), scale);
}

void TestStatisticsSeries::refusedAnswers_data()
{
    QTest::addColumn<bool>("isWeek");
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("address");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<int>("valuesAfter");

    // Each row answers a freshly loaded series once; valuesAfter is how many bars that one answer
    // may fill: seven for a proper week, one for a day, zero for any refused answer.
    const QVariant seven = registers({1, 2, 3, 4, 5, 6, 7});
    QTest::newRow("week answer of seven") << true << 7 << WeekAddress << seven << 7;
    // A week answer must hold exactly seven registers; six or eight are dropped whole, not cut or
    // padded.
    QTest::newRow("week answer of six")
        << true << 7 << WeekAddress << registers({1, 2, 3, 4, 5, 6}) << 0;
    QTest::newRow("week answer of eight")
        << true << 7 << WeekAddress << registers({1, 2, 3, 4, 5, 6, 7, 8}) << 0;
    // Address -1 with an empty list, and an invalid QVariant, stand for a failed exchange and an
    // unsent request; neither fills a bar.
    QTest::newRow("failed week exchange") << true << 7 << -1 << QVariant(QVariantList()) << 0;
    QTest::newRow("week request never sent") << true << 7 << WeekAddress << QVariant() << 0;
    QTest::newRow("week answer of another address") << true << 7 << 0x0318 << seven << 0;
    QTest::newRow("day answer alone") << false << 7 << DayAddress << registers({9}) << 1;
    // Only the first of several day registers is used, so the last shown value is still 9.
    QTest::newRow("day answer takes only its first register")
        << false << 7 << DayAddress << registers({9, 10, 11}) << 1;
    QTest::newRow("empty day answer") << false << 7 << DayAddress << QVariant(QVariantList()) << 0;
    QTest::newRow("day answer of another address") << false << 7 << 0x0233 << registers({9}) << 0;
    // The unit selected before: its late answers are not this unit's bars.
    QTest::newRow("week answer of another unit") << true << 3 << WeekAddress << seven << 0;
    QTest::newRow("day answer of another unit") << false << 3 << DayAddress << registers({9}) << 0;
}

void TestStatisticsSeries::refusedAnswers()
{
    QFETCH(bool, isWeek);
    QFETCH(int, server);
    QFETCH(int, address);
    QFETCH(QVariant, answer);
    QFETCH(int, valuesAfter);

    Bench bench;
    StatisticsBarPanel &chart = bench.chart;
    StatisticsSeries &series = bench.series;
    // Before any series was loaded no answer is taken, whatever its address.
    series.setItems({{0, item(QStringLiteral("310"), QStringLiteral("7"))}},
                    {{0, item(QStringLiteral("232"), QStringLiteral("1"))}});
    series.readStatisticHisWeekValueResult(7, WeekAddress, registers({1, 2, 3, 4, 5, 6, 7}));
    series.readStatisticHisDayValueResult(7, DayAddress, registers({1}));
    QCOMPARE(chart.barValues().size(), 0);

    // load() reuses the stored key-0 items, so the answer rows below reach the series those items
    // describe.
    load(series, series.weekItems().value(0).toMap(), series.dayItems().value(0).toMap());
    if (isWeek) {
        series.readStatisticHisWeekValueResult(server, address, answer);
    } else {
        series.readStatisticHisDayValueResult(server, address, answer);
    }
    QCOMPARE(knownBars(chart), valuesAfter);
    // Only accepted day rows have a value to check, and it sits in the last shown slot.
    if (!isWeek && valuesAfter == 1) {
        QCOMPARE(chart.shownValues().last(), 9.0f);
    }
}

void TestStatisticsSeries::secondLoadDropsFirstSeries()
{
    Bench bench;
    StatisticsBarPanel &chart = bench.chart;
    StatisticsSeries &series = bench.series;
    series.setItems({{0, item(QStringLiteral("310"), QStringLiteral("7"))},
                     {1, item(QStringLiteral("318"), QStringLiteral("7"))}},
                    {{0, item(QStringLiteral("232"), QStringLiteral("1"))},
                     {1, item(QStringLiteral("233"), QStringLiteral("1"))}});
    // Key 0 is loaded and completed first so the test can show that reading key 1 empties the
    // chart before any of its own answers arrive.
    series.readHistoryValue(0);
    series.readStatisticHisWeekValueResult(7, 0x0310, registers({1, 2, 3, 4, 5, 6, 7}));
    series.readStatisticHisDayValueResult(7, 0x0232, registers({8}));
    QCOMPARE(chart.barValues().size(), 8);

    series.readHistoryValue(1);
    PageTest::passClosedPortAnswers();
    QVERIFY(chart.barValues().isEmpty());
    // Late answers of the first series must not mix into the second.
    series.readStatisticHisWeekValueResult(7, 0x0310, registers({1, 2, 3, 4, 5, 6, 7}));
    series.readStatisticHisDayValueResult(7, 0x0232, registers({8}));
    QVERIFY(chart.barValues().isEmpty());

    // Answers at key 1's addresses are taken: its week registers reverse into the first seven bars
    // and 18 goes last.
    series.readStatisticHisWeekValueResult(7, 0x0318, registers({11, 12, 13, 14, 15, 16, 17}));
    series.readStatisticHisDayValueResult(7, 0x0233, registers({18}));
    QCOMPARE(chart.barValues(), QList<float>({17, 16, 15, 14, 13, 12, 11, 18}));
}

void TestStatisticsSeries::clearedBarsTakeNoLateAnswers()
{
    Bench bench;
    StatisticsBarPanel &chart = bench.chart;
    StatisticsSeries &series = bench.series;
    load(series, item(QStringLiteral("310"), QStringLiteral("7")),
         item(QStringLiteral("232"), QStringLiteral("1")));
    series.readStatisticHisWeekValueResult(7, WeekAddress, registers({1, 2, 3, 4, 5, 6, 7}));
    series.readStatisticHisDayValueResult(7, DayAddress, registers({8}));
    QCOMPARE(chart.barValues().size(), 8);

    // Another device is selected: the answers still on their way belong to the first one.
    series.clear();
    // clear() empties the chart at once, and answers for the old addresses then fill nothing,
    // although items and server are unchanged.
    QVERIFY(chart.barValues().isEmpty());
    series.readStatisticHisWeekValueResult(7, WeekAddress, registers({1, 2, 3, 4, 5, 6, 7}));
    series.readStatisticHisDayValueResult(7, DayAddress, registers({8}));
    QVERIFY(chart.barValues().isEmpty());
}

KARVEL_TEST_MAIN(TestStatisticsSeries)
#include "tst_statisticsseries.moc"
