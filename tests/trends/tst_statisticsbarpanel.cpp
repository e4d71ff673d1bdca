// The eight-day bar chart on its own: what it asks the device for, how it turns answers into
// bars and a scale, which answers it refuses, and where its bars and labels stand.
#include "karvelresources.h"
#include "modbus.h"
#include "screen.h"
#include "statisticsbarpanel.h"
#include "testmessages.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

// Stands in for the device tree's entry of a device.
class Entry : public QObject
{
public:
    explicit Entry(int address) { setProperty("address", address); }
};

void select(QObject *entry)
{
    qApp->setProperty("device", entry ? QVariant::fromValue(entry) : QVariant());
}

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

QVariant registers(const QList<int> &values)
{
    QVariantList list;
    for (const int value : values) {
        list.append(value);
    }
    return list;
}

QStringList labelTexts(const QWidget &chart, const QString &prefix, int count)
{
    QStringList texts;
    for (int i = 1; i <= count; ++i) {
        const auto *label = chart.findChild<QLabel *>(prefix + QString::number(i));
        texts << (label ? label->text() : QStringLiteral("<missing>"));
    }
    return texts;
}

template<typename T>
QList<T> repeated(int count, const T &value)
{
    QList<T> list;
    for (int i = 0; i < count; ++i) {
        list.append(value);
    }
    return list;
}

const int WeekAddress = 0x0310;
const int DayAddress = 0x0232;

} // namespace

class TestStatisticsBarPanel : public QObject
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
    void scaleBeyondIntRange();
    void labelsAreTheirGridValues_data();
    void labelsAreTheirGridValues();
    void refusedAnswers_data();
    void refusedAnswers();
    void secondLoadDropsFirstSeries();
    void barGeometry_data();
    void barGeometry();
    void layout();
    void datesEndToday();
    void midnightMovesTheBars_data();
    void midnightMovesTheBars();
    void clearedBarsTakeNoLateAnswers();

private:
    void load(StatisticsBarPanel &chart, const QVariantMap &week, const QVariantMap &day);

    Entry m_entry{7};
};

void TestStatisticsBarPanel::initTestCase()
{
    initKarvelResources();
}

void TestStatisticsBarPanel::init()
{
    qApp->setProperty("frame", QVariant());
    select(&m_entry);
}

void TestStatisticsBarPanel::cleanup()
{
    select(nullptr);
    Screen::setAvailableHeightForTesting(0);
}

void TestStatisticsBarPanel::load(StatisticsBarPanel &chart, const QVariantMap &week,
                                  const QVariantMap &day)
{
    chart.weekItems = {{0, week}};
    chart.dayItems = {{0, day}};
    chart.readHistoryValue(0);
    // With the port closed the link answers each request at once with an invalid value;
    // let those pass before the test's own answers.
    QTest::qWait(50);
    QVERIFY(chart.barValues().isEmpty());
}

void TestStatisticsBarPanel::requestsWeekThenDay()
{
    StatisticsBarPanel chart;
    ModBus *bus = ModBus::instance();
    QSignalSpy week(bus, &ModBus::readStatisticHisWeekValueSignal);
    QSignalSpy day(bus, &ModBus::readStatisticHisDayValueSignal);
    chart.weekItems = {{2, item(QStringLiteral("0x0320"), QStringLiteral("7"))}};
    chart.dayItems = {{2, item(QStringLiteral("340"), QStringLiteral("1"))}};

    chart.readHistoryValue(2);

    QCOMPARE(week.count(), 1);
    QCOMPARE(week.at(0), QVariantList({7, 0x0320, 7}));
    QCOMPARE(day.count(), 1);
    QCOMPARE(day.at(0), QVariantList({7, 0x0340, 1}));
    QCOMPARE(chart.selectedKey(), 2);
}

void TestStatisticsBarPanel::nothingLoadedWithoutDeviceOrSeries_data()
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

void TestStatisticsBarPanel::nothingLoadedWithoutDeviceOrSeries()
{
    QFETCH(bool, device);
    QFETCH(bool, entry);
    QFETCH(bool, week);
    QFETCH(bool, day);

    StatisticsBarPanel chart;
    load(chart, item(QString::number(WeekAddress, 16), QStringLiteral("7")),
         item(QString::number(DayAddress, 16), QStringLiteral("1")));
    chart.readStatisticHisWeekValueResult(7, WeekAddress, registers({1, 2, 3, 4, 5, 6, 7}));
    chart.readStatisticHisDayValueResult(7, DayAddress, registers({8}));
    const QList<float> before = chart.barValues();
    QCOMPARE(before.size(), 8);

    if (!device) {
        select(nullptr);
    } else if (!entry) {
        qApp->setProperty("device", QVariant::fromValue<QObject *>(nullptr));
    }
    chart.weekItems.clear();
    chart.dayItems.clear();
    if (week) {
        chart.weekItems.insert(5, item(QStringLiteral("400"), QStringLiteral("7")));
    }
    if (day) {
        chart.dayItems.insert(5, item(QStringLiteral("401"), QStringLiteral("1")));
    }
    QSignalSpy requests(ModBus::instance(), &ModBus::readStatisticHisWeekValueSignal);

    chart.readHistoryValue(5);

    QCOMPARE(requests.count(), 0);
    QCOMPARE(chart.barValues(), before);
}

void TestStatisticsBarPanel::scaling_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<int>>("week");
    QTest::addColumn<int>("day");
    QTest::addColumn<QList<float>>("bars");
    QTest::addColumn<QStringList>("scale");

    const QList<int> tens = {10, 20, 30, 40, 50, 60, 70};
    const QList<int> same = {125, 125, 125, 125, 125, 125, 125};
    const QList<float> seventyDown = {70, 60, 50, 40, 30, 20, 10, 80};
    const QStringList to80 = {"0", "20", "40", "60", "80", "100"};
    const QStringList to12 = {"0.0", "2.5", "5.0", "7.5", "10.0", "12.5"};
    const QStringList toFive = {"0", "1", "2", "3", "4", "5"};

    QTest::newRow("plain registers, oldest day first, today last")
        << QString() << QString() << tens << 80 << seventyDown << to80;
    QTest::newRow("rate with %d truncates")
        << "0.1"
        << "%d" << same << 125 << repeated<float>(8, 12) << to12;
    QTest::newRow("rate with one decimal keeps it")
        << "0.1"
        << "%.1f" << same << 125 << repeated<float>(8, 12.5f) << to12;
    QTest::newRow("all zero") << QString() << QString() << repeated<int>(7, 0) << 0
                              << repeated<float>(8, 0) << toFive;
    QTest::newRow("format with words gives 0")
        << QString() << "%d kWh" << tens << 80 << repeated<float>(8, 0) << toFive;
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
    QTest::newRow("rate that overflows the float gives 0")
        << "3e38" << QString() << repeated<int>(7, 65535) << 65535 << repeated<float>(8, 0)
        << toFive;
}

void TestStatisticsBarPanel::scaling()
{
    QFETCH(QString, rate);
    QFETCH(QString, format);
    QFETCH(QList<int>, week);
    QFETCH(int, day);
    QFETCH(QList<float>, bars);
    QFETCH(QStringList, scale);

    StatisticsBarPanel chart;
    const QStringList sample = labelTexts(chart, QStringLiteral("lblY"), 6);
    load(chart, item(QStringLiteral("0310"), QStringLiteral("7"), rate, format),
         item(QStringLiteral("0232"), QStringLiteral("1"), rate, format));

    chart.readStatisticHisWeekValueResult(7, WeekAddress, registers(week));
    QCOMPARE(chart.barValues().size(), 7);
    // Until the series is complete the scale keeps the form's numbers.
    QCOMPARE(labelTexts(chart, QStringLiteral("lblY"), 6), sample);

    chart.readStatisticHisDayValueResult(7, DayAddress, registers({day}));
    QCOMPARE(chart.barValues(), bars);
    QCOMPARE(labelTexts(chart, QStringLiteral("lblY"), 6), scale);
}

void TestStatisticsBarPanel::scaleBeyondIntRange()
{
    StatisticsBarPanel chart;
    load(chart, item(QStringLiteral("310"), QStringLiteral("7"), QStringLiteral("1e30")),
         item(QStringLiteral("232"), QStringLiteral("1"), QStringLiteral("1e30")));
    chart.readStatisticHisWeekValueResult(7, WeekAddress, registers({0, 0, 0, 0, 0, 0, 0}));
    chart.readStatisticHisDayValueResult(7, DayAddress, registers({10}));

    // The scale numbers are far beyond any int: printed whole, never wrapped or negative.
    const QStringList scale = labelTexts(chart, QStringLiteral("lblY"), 6);
    QCOMPARE(scale.first(), QStringLiteral("0"));
    const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{29,31}$"));
    for (int i = 1; i < scale.size(); ++i) {
        QVERIFY2(digits.match(scale.at(i)).hasMatch(), qPrintable(scale.at(i)));
    }
}

void TestStatisticsBarPanel::labelsAreTheirGridValues_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QList<int>>("week"); // yesterday first, as the registers hold them
    QTest::addColumn<int>("day");
    QTest::addColumn<double>("step");

    QTest::newRow("1.1 beside 9.9") << "0.1" << QList<int>{11, 0, 0, 0, 0, 0, 0} << 99 << 2.0;
    QTest::newRow("steps of 2.5") << "0.1" << QList<int>{125, 3, 0, 0, 0, 0, 0} << 40 << 2.5;
    QTest::newRow("steps of 5") << QString() << QList<int>{23, 7, 1, 0, 0, 0, 0} << 11 << 5.0;
    QTest::newRow("steps of 1") << QString() << QList<int>{5, 4, 3, 2, 1, 0, 0} << 3 << 1.0;
    QTest::newRow("steps of 0.02") << "0.01" << QList<int>{1, 9, 0, 0, 0, 0, 0} << 3 << 0.02;
    QTest::newRow("steps of 2000")
        << QString() << QList<int>{9876, 1, 0, 0, 0, 0, 0} << 5 << 2000.0;
    QTest::newRow("all zero") << QString() << QList<int>{0, 0, 0, 0, 0, 0, 0} << 0 << 1.0;
}

void TestStatisticsBarPanel::labelsAreTheirGridValues()
{
    QFETCH(QString, rate);
    QFETCH(QList<int>, week);
    QFETCH(int, day);
    QFETCH(double, step);

    StatisticsBarPanel chart;
    chart.resize(1151, 425);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QString format = rate.isEmpty() ? QString() : QStringLiteral("%.2f");
    load(chart, item(QStringLiteral("310"), QStringLiteral("7"), rate, format),
         item(QStringLiteral("232"), QStringLiteral("1"), rate, format));
    chart.readStatisticHisWeekValueResult(7, WeekAddress, registers(week));
    chart.readStatisticHisDayValueResult(7, DayAddress, registers({day}));
    QCOMPARE(chart.barValues().size(), 8);

    // Each label reads as the value of its grid line: k steps of 1, 2, 2.5 or 5 from 0.
    QList<double> grid;
    for (int i = 1; i <= 6; ++i) {
        const QString text = chart.findChild<QLabel *>(QStringLiteral("lblY%1").arg(i))->text();
        bool ok = false;
        grid.append(text.toDouble(&ok));
        QVERIFY2(ok, qPrintable(text));
        QVERIFY2(qAbs(grid.last() - (i - 1) * step) < step * 1e-6, qPrintable(text));
    }
    const float highest = *std::max_element(chart.barValues().cbegin(), chart.barValues().cend());
    QVERIFY(double(highest) <= grid.last());
    QVERIFY(grid.at(4) < double(highest) || highest == 0.0f);

    // A bar stands as high as its value on that scale: its top lies between the lines of the
    // labels around its value, on the line itself when it equals one.
    const auto lineOf = [&chart](int label) {
        const QLabel *y = chart.findChild<QLabel *>(QStringLiteral("lblY%1").arg(label + 1));
        return y->geometry().top() + y->height() / 2;
    };
    for (int i = 0; i < 8; ++i) {
        const StatisticsBarPanel::BarGeometry bar = chart.barGeometry(i);
        if (bar.barTop > bar.trackBottom) {
            continue; // a lid: too low to say
        }
        const double value = double(chart.barValues().at(i));
        const int below = int(std::floor(value / step + 1e-9));
        const int top = bar.barTop - bar.depth;
        if (qAbs(value - below * step) < step * 1e-6) {
            QVERIFY2(qAbs(top - lineOf(below)) <= 1, qPrintable(QString::number(value)));
        } else {
            QVERIFY2(top < lineOf(below) && top > lineOf(below + 1),
                     qPrintable(QString::number(value)));
        }
    }
}

void TestStatisticsBarPanel::refusedAnswers_data()
{
    QTest::addColumn<bool>("isWeek");
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("address");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<int>("valuesAfter");

    const QVariant seven = registers({1, 2, 3, 4, 5, 6, 7});
    QTest::newRow("week answer of seven") << true << 7 << WeekAddress << seven << 7;
    QTest::newRow("week answer of six")
        << true << 7 << WeekAddress << registers({1, 2, 3, 4, 5, 6}) << 0;
    QTest::newRow("week answer of eight")
        << true << 7 << WeekAddress << registers({1, 2, 3, 4, 5, 6, 7, 8}) << 0;
    QTest::newRow("failed week exchange") << true << 7 << -1 << QVariant(QVariantList()) << 0;
    QTest::newRow("week request never sent") << true << 7 << WeekAddress << QVariant() << 0;
    QTest::newRow("week answer of another address") << true << 7 << 0x0318 << seven << 0;
    QTest::newRow("day answer alone") << false << 7 << DayAddress << registers({9}) << 1;
    QTest::newRow("day answer takes only its first register")
        << false << 7 << DayAddress << registers({9, 10, 11}) << 1;
    QTest::newRow("empty day answer") << false << 7 << DayAddress << QVariant(QVariantList()) << 0;
    QTest::newRow("day answer of another address") << false << 7 << 0x0233 << registers({9}) << 0;
    // The unit selected before: its late answers are not this unit's bars.
    QTest::newRow("week answer of another unit") << true << 3 << WeekAddress << seven << 0;
    QTest::newRow("day answer of another unit") << false << 3 << DayAddress << registers({9}) << 0;
}

void TestStatisticsBarPanel::refusedAnswers()
{
    QFETCH(bool, isWeek);
    QFETCH(int, server);
    QFETCH(int, address);
    QFETCH(QVariant, answer);
    QFETCH(int, valuesAfter);

    StatisticsBarPanel chart;
    // Before any series was loaded no answer is taken, whatever its address.
    chart.weekItems = {{0, item(QStringLiteral("310"), QStringLiteral("7"))}};
    chart.dayItems = {{0, item(QStringLiteral("232"), QStringLiteral("1"))}};
    chart.readStatisticHisWeekValueResult(7, WeekAddress, registers({1, 2, 3, 4, 5, 6, 7}));
    chart.readStatisticHisDayValueResult(7, DayAddress, registers({1}));
    QCOMPARE(chart.barValues().size(), 0);

    load(chart, chart.weekItems.value(0).toMap(), chart.dayItems.value(0).toMap());
    if (isWeek) {
        chart.readStatisticHisWeekValueResult(server, address, answer);
    } else {
        chart.readStatisticHisDayValueResult(server, address, answer);
    }
    QCOMPARE(chart.barValues().size(), valuesAfter);
    if (!isWeek && valuesAfter == 1) {
        QCOMPARE(chart.barValues().first(), 9.0f);
    }
}

void TestStatisticsBarPanel::secondLoadDropsFirstSeries()
{
    StatisticsBarPanel chart;
    chart.weekItems = {{0, item(QStringLiteral("310"), QStringLiteral("7"))},
                       {1, item(QStringLiteral("318"), QStringLiteral("7"))}};
    chart.dayItems = {{0, item(QStringLiteral("232"), QStringLiteral("1"))},
                      {1, item(QStringLiteral("233"), QStringLiteral("1"))}};
    chart.readHistoryValue(0);
    chart.readStatisticHisWeekValueResult(7, 0x0310, registers({1, 2, 3, 4, 5, 6, 7}));
    chart.readStatisticHisDayValueResult(7, 0x0232, registers({8}));
    QCOMPARE(chart.barValues().size(), 8);

    chart.readHistoryValue(1);
    QTest::qWait(50);
    QVERIFY(chart.barValues().isEmpty());
    // Late answers of the first series must not mix into the second.
    chart.readStatisticHisWeekValueResult(7, 0x0310, registers({1, 2, 3, 4, 5, 6, 7}));
    chart.readStatisticHisDayValueResult(7, 0x0232, registers({8}));
    QVERIFY(chart.barValues().isEmpty());

    chart.readStatisticHisWeekValueResult(7, 0x0318, registers({11, 12, 13, 14, 15, 16, 17}));
    chart.readStatisticHisDayValueResult(7, 0x0233, registers({18}));
    QCOMPARE(chart.barValues(), QList<float>({17, 16, 15, 14, 13, 12, 11, 18}));
}

void TestStatisticsBarPanel::barGeometry_data()
{
    QTest::addColumn<int>("screenHeight");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("depth");

    QTest::newRow("tall screen") << 1000 << 40 << 13;
    QTest::newRow("small screen") << 999 << 28 << 9;
}

void TestStatisticsBarPanel::barGeometry()
{
    QFETCH(int, screenHeight);
    QFETCH(int, width);
    QFETCH(int, depth);
    Screen::setAvailableHeightForTesting(screenHeight);

    StatisticsBarPanel chart;
    chart.resize(1151, 425);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    load(chart, item(QStringLiteral("310"), QStringLiteral("7")),
         item(QStringLiteral("232"), QStringLiteral("1")));
    // Bars in order: 0 (a lid), 1, 2, 3, 4, 5, 100 (full height), and today 50.
    chart.readStatisticHisWeekValueResult(7, WeekAddress, registers({100, 5, 4, 3, 2, 1, 0}));
    chart.readStatisticHisDayValueResult(7, DayAddress, registers({50}));

    const auto *y1 = chart.findChild<QLabel *>(QStringLiteral("lblY1"));
    const auto *y6 = chart.findChild<QLabel *>(QStringLiteral("lblY6"));
    const int height = y1->geometry().top() - y6->geometry().top();
    for (int i = 0; i < 8; ++i) {
        const StatisticsBarPanel::BarGeometry bar = chart.barGeometry(i);
        const auto *date = chart.findChild<QLabel *>(QStringLiteral("lblX%1").arg(i + 1));
        QCOMPARE(bar.right - bar.left + 1, width);
        QCOMPARE(bar.depth, depth);
        QCOMPARE(bar.left + width / 2, date->geometry().left() + date->width() / 2);
        QCOMPARE(bar.trackTop, y6->geometry().top() + y6->height() / 2 + depth);
        QCOMPARE(bar.trackBottom, bar.trackTop - depth + height - 1);
        QVERIFY(bar.barTop <= bar.trackBottom + 1);
        QVERIFY(bar.barTop >= bar.trackTop);
    }
    QCOMPARE(chart.barGeometry(0).barTop, chart.barGeometry(0).trackBottom + 1);
    // A bar no taller than the depth is only a lid at the bottom of its track.
    const int small = height * 3 / 100;
    QVERIFY(small > 0 && small <= depth);
    QCOMPARE(chart.barGeometry(3).barTop, chart.barGeometry(3).trackBottom + 1);
    const StatisticsBarPanel::BarGeometry full = chart.barGeometry(6);
    QCOMPARE(full.barTop, full.trackBottom + 1 - (height - depth));
    const StatisticsBarPanel::BarGeometry half = chart.barGeometry(7);
    QCOMPARE(half.barTop, half.trackBottom + 1 - (height * 50 / 100 - depth));
    // Painting the finished chart must not trip over anything.
    chart.repaint();
}

void TestStatisticsBarPanel::layout()
{
    StatisticsBarPanel chart;
    chart.resize(1151, 425);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));

    const QRect plot = chart.plotRect();
    QCOMPARE(plot.left(), 121);
    QCOMPARE(plot.top(), 50);
    QCOMPARE(plot.right(), 1151 - 31);
    QCOMPARE(plot.bottom(), 425 - 51);

    const int gap = (plot.width() - 8 * 91) / 8;
    int x = plot.left();
    for (int i = 1; i <= 8; ++i) {
        const auto *label = chart.findChild<QLabel *>(QStringLiteral("lblX%1").arg(i));
        x += gap;
        QCOMPARE(label->pos(), QPoint(x, plot.bottom() + 5));
        x += label->width();
    }
    const int step = plot.height() / 5;
    for (int i = 1; i <= 6; ++i) {
        const auto *label = chart.findChild<QLabel *>(QStringLiteral("lblY%1").arg(i));
        QCOMPARE(label->pos(), QPoint(50, plot.bottom() - 15 - (i - 1) * step));
    }
    QCOMPARE(chart.findChild<QLabel *>(QStringLiteral("lblUnit"))->pos(), QPoint(50, 0));
    QCOMPARE(chart.findChild<QLabel *>(QStringLiteral("lblUnit"))->text(),
             QStringLiteral("kWh/Ah"));
}

void TestStatisticsBarPanel::datesEndToday()
{
    StatisticsBarPanel chart;
    const QDate today = QDate::currentDate();
    QStringList expected;
    for (int i = 7; i >= 0; --i) {
        expected << today.addDays(-i).toString(QStringLiteral("yyyy-MM-dd"));
    }
    QCOMPARE(labelTexts(chart, QStringLiteral("lblX"), 8), expected);

    // A stale date (the chart standing over midnight) is put right on the next tick.
    chart.findChild<QLabel *>(QStringLiteral("lblX8"))->setText(QStringLiteral("2021-01-01"));
    QTRY_COMPARE_WITH_TIMEOUT(labelTexts(chart, QStringLiteral("lblX"), 8), expected, 3000);
}

void TestStatisticsBarPanel::midnightMovesTheBars_data()
{
    QTest::addColumn<QDateTime>("later");
    QTest::addColumn<QList<float>>("bars");
    QTest::addColumn<QString>("lastDate");

    QTest::newRow("past midnight") << QDateTime(QDate(2026, 3, 10), QTime(0, 0, 1))
                                   << QList<float>({6, 5, 4, 3, 2, 1, 8, 0}) << "2026-03-10";
    QTest::newRow("three days on") << QDateTime(QDate(2026, 3, 12), QTime(8, 0))
                                   << QList<float>({4, 3, 2, 1, 8, 0, 0, 0}) << "2026-03-12";
    QTest::newRow("more than a week on")
        << QDateTime(QDate(2026, 3, 20), QTime(8, 0)) << repeated(8, 0.0f) << "2026-03-20";
    QTest::newRow("the clock set back a day")
        << QDateTime(QDate(2026, 3, 8), QTime(23, 0)) << QList<float>() << "2026-03-08";
    QTest::newRow("still the same day") << QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59))
                                        << QList<float>({7, 6, 5, 4, 3, 2, 1, 8}) << "2026-03-09";
}

void TestStatisticsBarPanel::midnightMovesTheBars()
{
    QFETCH(QDateTime, later);
    QFETCH(QList<float>, bars);
    QFETCH(QString, lastDate);

    StatisticsBarPanel chart;
    chart.resize(1151, 425);
    QDateTime now(QDate(2026, 3, 9), QTime(23, 59, 58));
    chart.setClock([&now]() { return now; });
    chart.resignLabelDay();
    QCOMPARE(labelTexts(chart, QStringLiteral("lblX"), 8).last(), QStringLiteral("2026-03-09"));
    load(chart, item(QStringLiteral("310"), QStringLiteral("7")),
         item(QStringLiteral("232"), QStringLiteral("1")));
    chart.readStatisticHisWeekValueResult(7, WeekAddress, registers({1, 2, 3, 4, 5, 6, 7}));
    chart.readStatisticHisDayValueResult(7, DayAddress, registers({8}));
    QCOMPARE(chart.barValues(), QList<float>({7, 6, 5, 4, 3, 2, 1, 8}));
    const int todayTop = chart.barGeometry(7).barTop;
    QSignalSpy moved(&chart, &StatisticsBarPanel::daysMoved);

    // The chart's own tick notices the new date.
    now = later;
    QTRY_COMPARE_WITH_TIMEOUT(labelTexts(chart, QStringLiteral("lblX"), 8).last(), lastDate, 3000);
    QCOMPARE(labelTexts(chart, QStringLiteral("lblX"), 8).first(),
             later.date().addDays(-7).toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(chart.barValues(), bars);
    const bool sameDay = later.date() == QDate(2026, 3, 9);
    QCOMPARE(moved.count(), sameDay ? 0 : 1);
    if (QTest::currentDataTag() == QByteArray("past midnight")) {
        // Same scale: the value of what was today stands, unchanged, one bar to the left.
        QCOMPARE(chart.barGeometry(6).barTop, todayTop);
        QCOMPARE(chart.barGeometry(7).barTop, chart.barGeometry(7).trackBottom + 1);
    }
}

void TestStatisticsBarPanel::clearedBarsTakeNoLateAnswers()
{
    StatisticsBarPanel chart;
    load(chart, item(QStringLiteral("310"), QStringLiteral("7")),
         item(QStringLiteral("232"), QStringLiteral("1")));
    chart.readStatisticHisWeekValueResult(7, WeekAddress, registers({1, 2, 3, 4, 5, 6, 7}));
    chart.readStatisticHisDayValueResult(7, DayAddress, registers({8}));
    QCOMPARE(chart.barValues().size(), 8);

    // Another device is selected: the answers still on their way belong to the first one.
    chart.clearBars();
    QVERIFY(chart.barValues().isEmpty());
    chart.readStatisticHisWeekValueResult(7, WeekAddress, registers({1, 2, 3, 4, 5, 6, 7}));
    chart.readStatisticHisDayValueResult(7, DayAddress, registers({8}));
    QVERIFY(chart.barValues().isEmpty());
}

KARVEL_TEST_MAIN(TestStatisticsBarPanel)
#include "tst_statisticsbarpanel.moc"
