// The eight-day bar chart on its own: the scale and bars it paints for the values it is
// given, where its bars and labels stand, and how they follow the date.
#include "barcharttexts.h"
#include "karvelresources.h"
#include "screen.h"
#include "statisticsbarpanel.h"
#include "testmessages.h"
#include "testtime.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>

class TestStatisticsBarPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void scaleBeyondIntRange();
    void labelsAreTheirGridValues_data();
    void labelsAreTheirGridValues();
    void barGeometry_data();
    void barGeometry();
    void layout();
    void datesEndToday();
    void midnightMovesTheBars_data();
    void midnightMovesTheBars();
};

void TestStatisticsBarPanel::initTestCase()
{
    initKarvelResources();
}

void TestStatisticsBarPanel::cleanup()
{
    Screen::setAvailableHeightForTesting(0);
}

void TestStatisticsBarPanel::scaleBeyondIntRange()
{
    StatisticsBarPanel chart;
    chart.setBarValues({0, 0, 0, 0, 0, 0, 0, 1e31f});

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
    QTest::addColumn<QList<float>>("bars"); // the oldest day first, today last
    QTest::addColumn<double>("step");

    QTest::newRow("1.1 beside 9.9") << QList<float>{0, 0, 0, 0, 0, 0, 1.1f, 9.9f} << 2.0;
    QTest::newRow("steps of 2.5") << QList<float>{0, 0, 0, 0, 0, 0.3f, 12.5f, 4} << 2.5;
    QTest::newRow("steps of 5") << QList<float>{0, 0, 0, 0, 1, 7, 23, 11} << 5.0;
    QTest::newRow("steps of 1") << QList<float>{0, 0, 1, 2, 3, 4, 5, 3} << 1.0;
    QTest::newRow("steps of 0.02") << QList<float>{0, 0, 0, 0, 0, 0.09f, 0.01f, 0.03f} << 0.02;
    QTest::newRow("steps of 2000") << QList<float>{0, 0, 0, 0, 0, 1, 9876, 5} << 2000.0;
    QTest::newRow("all zero") << repeated(8, 0.0f) << 1.0;
}

void TestStatisticsBarPanel::labelsAreTheirGridValues()
{
    QFETCH(QList<float>, bars);
    QFETCH(double, step);

    StatisticsBarPanel chart;
    chart.resize(1151, 425);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.setBarValues(bars);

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
    // Bars in order: 0 (a lid), 1, 2, 3, 4, 5, 100 (full height), and today 50.
    chart.setBarValues({0, 1, 2, 3, 4, 5, 100, 50});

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

    // The chart standing over midnight, on a clock that runs as the real one does: the
    // dates turn just after it, by the chart's own timer.
    QElapsedTimer running;
    running.start();
    const QDateTime lastSecond(today, QTime(23, 59, 58, 800));
    chart.setClock([&running, lastSecond]() { return lastSecond.addMSecs(running.elapsed()); });
    chart.resignLabelDay();
    QCOMPARE(labelTexts(chart, QStringLiteral("lblX"), 8), expected);
    QStringList tomorrow;
    for (int i = 6; i >= -1; --i) {
        tomorrow << today.addDays(-i).toString(QStringLiteral("yyyy-MM-dd"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(labelTexts(chart, QStringLiteral("lblX"), 8), tomorrow, 5000);
    chart.setClock({});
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
    // Each look the chart takes at its clock: a row where nothing may change waits for the
    // chart's own tick all the same, or it would pass before the tick could do anything.
    int looks = 0;
    chart.setClock([&now, &looks]() {
        ++looks;
        return now;
    });
    chart.resignLabelDay();
    QCOMPARE(labelTexts(chart, QStringLiteral("lblX"), 8).last(), QStringLiteral("2026-03-09"));
    chart.setBarValues({7, 6, 5, 4, 3, 2, 1, 8});
    const int todayTop = chart.barGeometry(7).barTop;
    QSignalSpy moved(&chart, &StatisticsBarPanel::daysMoved);

    // The chart's own tick, due just past midnight as the clock read then, looks at the clock
    // and notices the new date.
    now = later;
    const int looksBefore = looks;
    QTRY_VERIFY_WITH_TIMEOUT(looks > looksBefore, 5000);
    QCOMPARE(labelTexts(chart, QStringLiteral("lblX"), 8).last(), lastDate);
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

KARVEL_TEST_MAIN(TestStatisticsBarPanel)
#include "tst_statisticsbarpanel.moc"
