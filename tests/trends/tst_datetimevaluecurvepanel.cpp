// The 24-hour chart's state for given samples: the time window (24 hours back from now) and
// its hour labels, on the days the clocks change too, the value range, the label layout,
// points and breaks, samples drawn once their time has come whatever the clock did, in the
// order of their times and without refresh passes while they wait, stored samples merged a
// thousand per pass behind the live ones, and the bounds that keep a long run's data to one
// day.
#include "datetimevaluecurvepanel.h"
#include "eventcount.h"
#include "testmessages.h"

#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <ctime>

namespace {

const QDateTime Base(QDate(2024, 6, 15), QTime(13, 47, 12));
// The current time of most tests, through the store's clock: an hour after Base.
const QDateTime Now = Base.addSecs(3600);

QString twoDigits(int hour)
{
    return QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
}

// The hour labels of the window, shown or left out for room, oldest first.
QList<QLabel *> hourLabels(const DateTimeValueCurvePanel &chart)
{
    QList<QLabel *> labels;
    for (QLabel *label : chart.findChildren<QLabel *>()) {
        if (!label->objectName().startsWith(QLatin1String("lblY")) && !label->text().isEmpty()) {
            labels.append(label);
        }
    }
    return labels;
}

// The points a chart draws, without the breaks.
QList<QPoint> drawn(const DateTimeValueCurvePanel &chart, int key)
{
    QList<QPoint> points = chart.pointsOf(key);
    points.removeAll(QPoint(0, 0));
    return points;
}

QStringList numbers(std::initializer_list<int> values)
{
    QStringList texts;
    for (const int value : values) {
        texts.append(QString::number(value));
    }
    return texts;
}

bool ascending(const QList<QDateTime> &times)
{
    for (int i = 1; i < times.size(); ++i) {
        if (times.at(i) < times.at(i - 1)) {
            return false;
        }
    }
    return true;
}

// Collects what the paint events a widget receives ask to be painted.
class PaintedRegion : public QObject
{
public:
    explicit PaintedRegion(QWidget *widget) { widget->installEventFilter(this); }

    QRegion region;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

} // namespace

class TestDateTimeValueCurvePanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshChart();
    void windowIsTheDayBackFromNow();
    void daylightSavingDaysOnRealTime_data();
    void daylightSavingDaysOnRealTime();
    void samplesDrawnOnceTheirTimeHasCome_data();
    void samplesDrawnOnceTheirTimeHasCome();
    void samplesStampedAheadJoinInTheirOrder();
    void aSampleStampedAheadWaitsWithoutTheTimer();
    void valueRange_data();
    void valueRange();
    void labelLayout();
    void hourLabelsKeepApart_data();
    void hourLabelsKeepApart();
    void pointsAndBreaks_data();
    void pointsAndBreaks();
    void flatZeroLineLiesOnTheBottomLabel();
    void storedSamplesMergeAThousandPerPass();
    void storedSamplesWaitForALiveOneOrTheReloadsEnd();
    void reloadedDayFillsInWithoutWaitingForTheTimer();
    void clearKeepsTheLastPicture();
    void seriesKeepOneDay();
    void queuesAreBounded();
    void garbageSamplesAreRefused();
    void timerPassesRepaint();
    void passesWithNothingNewPaintNothing();
    void aLiveSampleRepaintsItsStrokeOnly();

private:
    std::unique_ptr<DateTimeValueCurvePanel> m_chart;
    bool m_zoneChanged = false;
    QByteArray m_ownZone;
};

void TestDateTimeValueCurvePanel::init()
{
    StoreClock::setNow(Now);
    m_chart = std::make_unique<DateTimeValueCurvePanel>();
    m_chart->resize(1062, 494);
    m_chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_chart.get()));
}

void TestDateTimeValueCurvePanel::cleanup()
{
    m_chart.reset();
    StoreClock::setNow(QDateTime());
    if (m_zoneChanged) {
        if (m_ownZone.isNull()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", m_ownZone);
        }
        tzset();
        m_zoneChanged = false;
    }
}

void TestDateTimeValueCurvePanel::freshChart()
{
    DateTimeValueCurvePanel chart;
    QCOMPARE(chart.valueLabelTexts(), numbers({0, 200, 400, 600, 800, 1000}));
    // The day back from now before any sample: 15:00 yesterday to 14:00 today.
    QStringList hours;
    for (int i = 0; i < 24; ++i) {
        hours.append(twoDigits((15 + i) % 24));
    }
    QCOMPARE(chart.hourLabelTexts(), hours);
    QVERIFY(!chart.refreshTimer->isActive());
    QVERIFY(chart.seriesKeys().isEmpty());
}

void TestDateTimeValueCurvePanel::windowIsTheDayBackFromNow()
{
    // A fresh install: the first half hour of samples, one every five seconds up to now.
    m_chart->refreshTimer->setInterval(5000);
    const QDateTime first = Now.addSecs(-30 * 60);
    for (int i = 0; i <= 360; ++i) {
        m_chart->appendValue(1, first.addSecs(5 * i), 100 + i % 7);
    }
    m_chart->showCurve();

    // The window ends now (its minute) and starts a day before.
    QCOMPARE(m_chart->windowEndTime(), QDateTime(QDate(2024, 6, 15), QTime(14, 48)));
    QCOMPARE(m_chart->windowStartTime(), QDateTime(QDate(2024, 6, 14), QTime(14, 48)));
    QStringList hours;
    for (int i = 0; i < 24; ++i) {
        hours.append(twoDigits((15 + i) % 24));
    }
    QCOMPARE(m_chart->hourLabelTexts(), hours);

    // The half hour is the last fiftieth of the plot, ending at its right edge.
    const QList<QPoint> points = drawn(*m_chart, 1);
    QCOMPARE(points.size(), 361);
    const int x0 = m_chart->plotLeft();
    const int right = m_chart->plotRight();
    const double perSecond = double(right - x0) / (24 * 3600);
    QVERIFY2(qAbs(points.first().x() - (right - int((30 * 60 + 48) * perSecond))) <= 1,
             qPrintable(QStringLiteral("first point at %1, plot %2-%3")
                            .arg(points.first().x())
                            .arg(x0)
                            .arg(right)));
    QVERIFY2(qAbs(points.last().x() - (right - int(48 * perSecond))) <= 1,
             qPrintable(QString::number(points.last().x())));
    // The label of the current hour stands over the points of that hour.
    const QLabel *current = hourLabels(*m_chart).last();
    QCOMPARE(current->text(), QStringLiteral("14"));
    const int centre = current->x() + current->width() / 2;
    QVERIFY2(qAbs(centre - (right - int(48 * 60 * perSecond))) <= 1,
             qPrintable(QString::number(centre)));
}

void TestDateTimeValueCurvePanel::daylightSavingDaysOnRealTime_data()
{
    QTest::addColumn<QDateTime>("now"); // in UTC: the local clock shows some times twice
    QTest::addColumn<QStringList>("hours");
    const auto run = [](int from, int to) {
        QStringList hours;
        for (int hour = from; hour <= to; ++hour) {
            hours.append(twoDigits(hour));
        }
        return hours;
    };
    const auto utc = [](int month, int day, int hour, int minute) {
        return QDateTime(QDate(2024, month, day), QTime(hour, minute), Qt::UTC);
    };
    // Central Europe: the clocks go forward at 02:00 on the last Sunday of March (31 March
    // 2024) and back at 03:00 on the last Sunday of October (27 October).
    QTest::newRow("an ordinary day") << utc(6, 16, 10, 0) << run(13, 23) + run(0, 12);
    QTest::newRow("the clocks went forward: no 02")
        << utc(3, 31, 10, 0) << run(12, 23) + run(0, 1) + run(3, 12);
    QTest::newRow("the night after they went forward, 02:30")
        << utc(4, 1, 0, 30) << run(3, 23) + run(0, 2);
    QTest::newRow("the clocks went back: 02 twice")
        << utc(10, 27, 11, 0) << run(14, 23) + run(0, 2) + run(2, 12);
    QTest::newRow("the second 02:30 of that night")
        << utc(10, 27, 1, 30) << run(4, 23) + run(0, 2) + run(2, 2);
    QTest::newRow("the night after they went back, 02:30")
        << utc(10, 28, 1, 30) << run(3, 23) + run(0, 2);
}

void TestDateTimeValueCurvePanel::daylightSavingDaysOnRealTime()
{
    QFETCH(QDateTime, now);
    QFETCH(QStringList, hours);
    m_ownZone = qgetenv("TZ");
    m_zoneChanged = true;
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    // The local time of the row, in the zone just set.
    const QDateTime at = now.toLocalTime();
    StoreClock::setNow(at);
    m_chart = std::make_unique<DateTimeValueCurvePanel>();
    m_chart->resize(1062, 494);
    m_chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_chart.get()));
    m_chart->refreshTimer->setInterval(5000);

    // 24 hours of real time back, whatever the clocks did in them, with a sample on every
    // full hour in them, 3600 s apart.
    const qint64 end = at.toMSecsSinceEpoch();
    const qint64 start = end - 24 * 3600000LL;
    const qint64 firstHour = (start / 3600000 + 1) * 3600000;
    int count = 0;
    for (qint64 hour = firstHour; hour <= end; hour += 3600000) {
        m_chart->appendValue(1, hour, 10.0 * ++count);
    }
    m_chart->showCurve();

    QCOMPARE(m_chart->windowEndTime().toMSecsSinceEpoch(), end);
    QCOMPARE(m_chart->windowStartTime().toMSecsSinceEpoch(), start);
    QCOMPARE(count, hours.size());
    QCOMPARE(m_chart->hourLabelTexts(), hours);
    // The time axis is real time: every sample is kept and drawn, the points stand an hour of
    // real time apart, and each label stands centred under the point of its hour.
    QCOMPARE(m_chart->timesOf(1).size(), count);
    const QList<QPoint> points = drawn(*m_chart, 1);
    QCOMPARE(points.size(), count);
    const QList<QLabel *> labels = hourLabels(*m_chart);
    QCOMPARE(labels.size(), count);
    const double step =
        double(m_chart->plotRight() - m_chart->plotLeft()) * 3600000 / double(end - start);
    for (int i = 0; i < count; ++i) {
        const QLabel *label = labels.at(i);
        QVERIFY2(label->isVisibleTo(m_chart.get()), qPrintable(label->text()));
        const int centre = label->x() + label->width() / 2;
        QVERIFY2(qAbs(centre - points.at(i).x()) <= 1,
                 qPrintable(QStringLiteral("label %1 (%2) at %3, its point at %4")
                                .arg(i)
                                .arg(label->text())
                                .arg(centre)
                                .arg(points.at(i).x())));
        if (i > 0) {
            QVERIFY(qAbs(points.at(i).x() - points.at(i - 1).x() - step) <= 1.0);
        }
    }
}

void TestDateTimeValueCurvePanel::samplesDrawnOnceTheirTimeHasCome_data()
{
    QTest::addColumn<int>("firstShift");
    QTest::addColumn<int>("sampleShift");
    QTest::addColumn<int>("drawnAt");
    // Seconds from Now: the clock as the first passes see it, the time of the sample taken
    // then, and the clock at which it must be drawn.
    QTest::newRow("the clock set back an hour, then put right") << -3600 << 0 << 0;
    QTest::newRow("the clock ran ten minutes ahead, then came back") << 600 << 0 << 0;
    QTest::newRow("a sample stamped two minutes ahead") << 0 << 120 << 120;
}

void TestDateTimeValueCurvePanel::samplesDrawnOnceTheirTimeHasCome()
{
    QFETCH(int, firstShift);
    QFETCH(int, sampleShift);
    QFETCH(int, drawnAt);
    m_chart->refreshTimer->setInterval(5000);
    m_chart->appendValue(1, Now.addSecs(-5), 1.0);
    m_chart->showCurve();
    // A few passes with the clock off, each with the sample it stamped.
    for (int i = 0; i < 3; ++i) {
        const QDateTime shown = Now.addSecs(firstShift + i);
        StoreClock::setNow(shown);
        m_chart->appendValue(2, shown, 5.0);
        m_chart->showCurve();
    }
    // The clock as it is: a sample taken now, or stamped ahead of it.
    StoreClock::setNow(Now);
    m_chart->appendValue(1, Now.addSecs(sampleShift), 2.0);
    m_chart->showCurve();
    // Not before its time.
    QCOMPARE(drawn(*m_chart, 1).size(), sampleShift > 0 ? 1 : 2);
    StoreClock::setNow(Now.addSecs(drawnAt));
    m_chart->showCurve();
    QCOMPARE(m_chart->valuesOf(1), (QList<double>{1.0, 2.0}));
    const QList<QPoint> points = drawn(*m_chart, 1);
    QCOMPARE(points.size(), 2);
    QVERIFY(points.last().x() >= points.first().x());
    QVERIFY(points.last().x() <= m_chart->plotRight());
}

void TestDateTimeValueCurvePanel::samplesStampedAheadJoinInTheirOrder()
{
    m_chart->refreshTimer->setInterval(1000);
    m_chart->colors.insert(1, Qt::blue);
    m_chart->appendValue(1, Now.addSecs(-5), 1.0);
    // Two samples stamped ahead of the clock, the later one queued first.
    m_chart->appendValue(1, Now.addSecs(2), 3.0);
    m_chart->appendValue(1, Now.addSecs(1), 2.0);
    m_chart->showCurve();
    QCOMPARE(m_chart->valuesOf(1), QList<double>{1.0});
    // Both come due in one pass: they join in the order of their times.
    StoreClock::setNow(Now.addSecs(2));
    m_chart->showCurve();
    QCOMPARE(m_chart->valuesOf(1), (QList<double>{1.0, 2.0, 3.0}));
    QVERIFY(ascending(m_chart->timesOf(1)));

    // The series in order, the next live sample costs a pass its own stroke only.
    PaintedRegion painted(m_chart.get());
    StoreClock::setNow(Now.addSecs(3));
    m_chart->appendValue(1, Now.addSecs(3), 2.5);
    m_chart->refreshTimer->start();
    QTRY_COMPARE(m_chart->timesOf(1).size(), 4);
    QTRY_VERIFY(!painted.region.isEmpty());
    const QList<QPoint> points = m_chart->pointsOf(1);
    const QPoint before = points.at(points.size() - 2);
    QVERIFY2(painted.region.boundingRect().width() <= points.last().x() - before.x() + 6,
             qPrintable(QStringLiteral("%1 px wide").arg(painted.region.boundingRect().width())));
}

void TestDateTimeValueCurvePanel::aSampleStampedAheadWaitsWithoutTheTimer()
{
    // A unit stamped a sample with a clock a second or two ahead, then nothing more came (the
    // port closed): no refresh pass would find anything new until its time.
    m_chart->refreshTimer->setInterval(20);
    m_chart->appendValue(1, Now.addSecs(-5), 1.0);
    m_chart->appendValue(1, Now.addSecs(2), 3.0);
    m_chart->appendValue(1, Now.addSecs(1), 2.0);
    m_chart->refreshTimer->start();
    QTRY_COMPARE(m_chart->valuesOf(1), QList<double>{1.0});
    QTRY_VERIFY2(!m_chart->refreshTimer->isActive(),
                 "the refresh timer runs on while only samples stamped ahead wait");
    QCOMPARE(m_chart->queuedLive(1), 2);
    // Their time comes: the chart takes them by itself, in order, and draws them.
    EventCount paints(m_chart.get(), QEvent::Paint);
    StoreClock::setNow(Now.addSecs(2));
    QTRY_COMPARE(m_chart->valuesOf(1), (QList<double>{1.0, 2.0, 3.0}));
    QCOMPARE(drawn(*m_chart, 1).size(), 3);
    QTRY_VERIFY(paints.count > 0);
    QVERIFY(!m_chart->refreshTimer->isActive());
}

void TestDateTimeValueCurvePanel::valueRange_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("both signs") << QList<double>{-3.2, 41.5, 10.0}
                                << numbers({-4, 6, 16, 26, 36, 46});
    QTest::newRow("small positives keep 0")
        << QList<double>{3.0, 7.0} << numbers({0, 2, 4, 6, 8, 10});
    QTest::newRow("negatives keep 0")
        << QList<double>{-50.0, -20.0} << numbers({-50, -40, -30, -20, -10, 0});
    // Six lines that all said 0 told nothing of the scale.
    QTest::newRow("all zero") << QList<double>{0.0, 0.0} << numbers({0, 1, 2, 3, 4, 5});
    QTest::newRow("one zero") << QList<double>{0.0} << numbers({0, 1, 2, 3, 4, 5});
    QTest::newRow("below one") << QList<double>{0.2, 0.4} << numbers({0, 1, 2, 3, 4, 5});
    QTest::newRow("power") << QList<double>{650.0, 1650.0}
                           << numbers({0, 330, 660, 990, 1320, 1650});
}

void TestDateTimeValueCurvePanel::valueRange()
{
    QFETCH(QList<double>, values);
    QFETCH(QStringList, labels);
    for (int i = 0; i < values.size(); ++i) {
        m_chart->appendValue(i % 2, Base.addSecs(i * 5), values.at(i));
    }
    m_chart->showCurve();
    QCOMPARE(m_chart->valueLabelTexts(), labels);
}

void TestDateTimeValueCurvePanel::labelLayout()
{
    m_chart->appendValue(1, Base, 12345.0);
    m_chart->showCurve();
    const QList<QLabel *> values = {m_chart->findChild<QLabel *>(QStringLiteral("lblY0")),
                                    m_chart->findChild<QLabel *>(QStringLiteral("lblY5"))};
    int maxW = 0;
    for (int i = 0; i < 6; ++i) {
        maxW = qMax(maxW, m_chart->findChild<QLabel *>(QStringLiteral("lblY%1").arg(i))->width());
    }
    // Value labels right-aligned at maxW + 1, the plot 3 + tick length further right.
    for (const QLabel *label : values) {
        QCOMPARE(label->x() + label->width() - 1, maxW + 1);
    }
    QCOMPARE(m_chart->plotLeft(), maxW + 9);
    QCOMPARE(m_chart->plotRight(), 1062 - 10);
    // Each hour label centred on its full hour: the window is 14:48 yesterday to 14:48 today.
    const QList<QLabel *> hours = hourLabels(*m_chart);
    QCOMPARE(hours.size(), 24);
    const int span = m_chart->plotRight() - m_chart->plotLeft();
    for (int i = 0; i < hours.size(); ++i) {
        const qint64 secs = 12 * 60 + qint64(i) * 3600;
        QCOMPARE(hours.at(i)->x(),
                 int(m_chart->plotLeft() + secs * span / (24 * 3600)) - hours.at(i)->width() / 2);
        QCOMPARE(hours.at(i)->y(), 494 - 3 - hours.first()->height());
    }
    // The top value label sits five steps above the bottom one.
    const int baseY = 494 - 3 - hours.first()->height() - values.first()->height();
    QCOMPARE(values.first()->y(), baseY);
    QCOMPARE(values.last()->y(), baseY - 5 * (baseY / 5));
}

void TestDateTimeValueCurvePanel::hourLabelsKeepApart_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("everyHour");

    QTest::newRow("a whole screen wide") << 1062 << true;
    QTest::newRow("a third of 1366 pixels") << 355 << false;
    QTest::newRow("very narrow") << 150 << false;
}

void TestDateTimeValueCurvePanel::hourLabelsKeepApart()
{
    QFETCH(int, width);
    QFETCH(bool, everyHour);

    m_chart->resize(width, 240);
    const QList<QLabel *> hours = hourLabels(*m_chart);
    QCOMPARE(hours.size(), 24);
    QList<int> shown;
    for (int i = 0; i < hours.size(); ++i) {
        if (hours.at(i)->isVisibleTo(m_chart.get())) {
            shown.append(i);
        }
    }
    QCOMPARE(shown.size() == 24, everyHour);
    QVERIFY(shown.size() >= 2);
    // The hours shown are the same whatever the time: midnight is among them.
    bool midnight = false;
    for (const int i : shown) {
        midnight = midnight || hours.at(i)->text() == QStringLiteral("00");
    }
    QVERIFY(midnight);
    // Shown at even steps, with room between neighbours.
    const int space = hours.first()->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int i = 1; i < shown.size(); ++i) {
        QCOMPARE(shown.at(i) - shown.at(i - 1), shown.at(1) - shown.at(0));
        const QLabel *left = hours.at(shown.at(i - 1));
        const QLabel *right = hours.at(shown.at(i));
        QVERIFY2(right->x() - (left->x() + left->width()) >= space - 1,
                 qPrintable(QStringLiteral("%1 and %2 crowd").arg(left->text(), right->text())));
    }
}

void TestDateTimeValueCurvePanel::pointsAndBreaks_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("gap");
    QTest::addColumn<bool>("broken");
    QTest::newRow("11 s apart with a 5 s refresh: a sample missing") << 5000 << 11 << true;
    QTest::newRow("10 s apart with a 5 s refresh") << 5000 << 10 << false;
    QTest::newRow("6 s apart with a 5 s refresh: late, not missing") << 5000 << 6 << false;
    QTest::newRow("5 s apart with a 5 s refresh") << 5000 << 5 << false;
    QTest::newRow("11 s apart with a 5.9 s refresh") << 5900 << 11 << true;
    QTest::newRow("1 s apart without a refresh interval") << 0 << 1 << true;
}

void TestDateTimeValueCurvePanel::pointsAndBreaks()
{
    QFETCH(int, interval);
    QFETCH(int, gap);
    QFETCH(bool, broken);
    m_chart->refreshTimer->setInterval(interval);
    const QDateTime start(QDate(2024, 6, 15), QTime(8, 0));
    // The window runs from 08:00 to 08:00 the next day.
    StoreClock::setNow(start.addDays(1));
    m_chart->appendValue(7, start.addSecs(12 * 3600), 50.0);
    m_chart->appendValue(7, start.addSecs(12 * 3600 + gap), 0.0);
    m_chart->appendValue(7, start, 25.0);
    m_chart->showCurve();

    // The sample stamped before the others joins in front of them, at the window's start, far
    // left, twelve hours from the next: a break between them, and another within the pair
    // where the gap means a sample is missing.
    const QList<QPoint> points = m_chart->pointsOf(7);
    QCOMPARE(points.size(), broken ? 5 : 4);
    QCOMPARE(points.count(QPoint(0, 0)), broken ? 2 : 1);
    QCOMPARE(points.at(1), QPoint(0, 0));
    const QLabel *bottom = m_chart->findChild<QLabel *>(QStringLiteral("lblY0"));
    const QLabel *top = m_chart->findChild<QLabel *>(QStringLiteral("lblY5"));
    const int x0 = m_chart->plotLeft();
    const int rightX = m_chart->plotRight();
    QCOMPARE(points.first().x(), x0);
    // 20:00 of a window starting at 08:00 lies half-way; 50 on the top label, 0 on the bottom.
    QCOMPARE(points.at(2), QPoint(x0 + (rightX - x0) / 2, (2 * top->y() + top->height() - 1) / 2));
    QCOMPARE(points.last().y(), (2 * bottom->y() + bottom->height() - 1) / 2);
}

void TestDateTimeValueCurvePanel::flatZeroLineLiesOnTheBottomLabel()
{
    m_chart->refreshTimer->setInterval(5000);
    m_chart->appendValue(3, Base, 0.0);
    m_chart->appendValue(3, Base.addSecs(5), 0.0);
    m_chart->showCurve();
    const QLabel *bottom = m_chart->findChild<QLabel *>(QStringLiteral("lblY0"));
    const QList<QPoint> points = m_chart->pointsOf(3);
    QCOMPARE(points.size(), 2);
    for (const QPoint &point : points) {
        QCOMPARE(point.y(), (2 * bottom->y() + bottom->height() - 1) / 2);
    }
}

void TestDateTimeValueCurvePanel::storedSamplesMergeAThousandPerPass()
{
    const QDateTime live = Base;
    m_chart->appendValue(5, live, 1.0);
    // Stored samples arrive newest first, one second apart before the live one.
    for (int i = 1; i <= 2500; ++i) {
        m_chart->prependValue(5, live.addSecs(-i), 2.0);
    }
    QCOMPARE(m_chart->queuedStored(5), 2500);
    for (const int expected : {1001, 2001, 2501}) {
        m_chart->showCurve();
        const QList<QDateTime> times = m_chart->timesOf(5);
        QCOMPARE(times.size(), expected);
        QVERIFY(ascending(times));
        QCOMPARE(times.last(), live);
        QCOMPARE(m_chart->valuesOf(5).size(), expected);
    }
    // The newest stored ones come first, so the oldest reach the screen last.
    QCOMPARE(m_chart->timesOf(5).first(), live.addSecs(-2500));
    QCOMPARE(m_chart->queuedStored(5), 0);
}

void TestDateTimeValueCurvePanel::reloadedDayFillsInWithoutWaitingForTheTimer()
{
    m_chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_chart.get()));
    // The panel's interval: with a slice per refresh, 3500 stored samples would take 20 s.
    m_chart->refreshTimer->setInterval(5000);
    m_chart->appendValue(5, Base, 1.0);
    for (int i = 1; i <= 3500; ++i) {
        m_chart->prependValue(5, Base.addSecs(-i), 2.0 + i % 7);
    }
    EventCount paints(m_chart.get(), QEvent::Paint);
    m_chart->refreshTimer->start();
    m_chart->showCurve();
    QCOMPARE(m_chart->timesOf(5).size(), 1001);
    // The remaining slices follow one pass after another, each drawn, long before the
    // timer's next pass.
    QTRY_COMPARE_WITH_TIMEOUT(m_chart->queuedStored(5), 0, 4000);
    QCOMPARE(m_chart->timesOf(5).size(), 3501);
    QVERIFY(ascending(m_chart->timesOf(5)));
    QCOMPARE(m_chart->pointsOf(5).size(), 3501);
    QTRY_VERIFY(paints.count > 0);
    QVERIFY(m_chart->refreshTimer->remainingTime() > 0);
}

void TestDateTimeValueCurvePanel::storedSamplesWaitForALiveOneOrTheReloadsEnd()
{
    m_chart->appendValue(1, Base, 1.0);
    m_chart->prependValue(2, Base.addSecs(-10), 5.0);
    m_chart->showCurve();
    QCOMPARE(m_chart->seriesKeys(), QList<int>{1});
    QCOMPARE(m_chart->queuedStored(2), 1);
    m_chart->appendValue(2, Base, 6.0);
    m_chart->showCurve();
    QCOMPARE(m_chart->valuesOf(2), (QList<double>{5.0, 6.0}));

    // A whole stored day is drawn when its reload ends, without a live sample and without
    // the refresh timer: the unit may be silent, the port closed.
    m_chart->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_chart.get()));
    m_chart->refreshTimer->setInterval(5000);
    m_chart->refreshTimer->start();
    m_chart->prependValue(3, Base.addSecs(-5), 8.0);
    m_chart->prependValue(3, Base.addSecs(-10), 7.0);
    EventCount paints(m_chart.get(), QEvent::Paint);
    m_chart->reloadFinished();
    QTRY_COMPARE_WITH_TIMEOUT(m_chart->valuesOf(3), (QList<double>{7.0, 8.0}), 2000);
    QCOMPARE(m_chart->pointsOf(3).size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(paints.count > 0, 2000);
    // A clear starts the next reload: its samples wait again.
    m_chart->clear();
    m_chart->prependValue(4, Base, 1.0);
    m_chart->showCurve();
    QCOMPARE(m_chart->queuedStored(4), 1);
    QVERIFY(!m_chart->seriesKeys().contains(4));
}

void TestDateTimeValueCurvePanel::clearKeepsTheLastPicture()
{
    m_chart->refreshTimer->setInterval(5000);
    m_chart->appendValue(1, Base, 10.0);
    m_chart->appendValue(1, Base.addSecs(5), 20.0);
    m_chart->prependValue(2, Base, 1.0);
    m_chart->showCurve();
    const QList<QPoint> points = m_chart->pointsOf(1);
    const QStringList labels = m_chart->valueLabelTexts();
    QCOMPARE(points.size(), 2);

    m_chart->clear();
    QVERIFY(m_chart->seriesKeys().isEmpty());
    QCOMPARE(m_chart->queuedStored(2), 0);
    m_chart->showCurve();
    QCOMPARE(m_chart->pointsOf(1), points);
    QCOMPARE(m_chart->valueLabelTexts(), labels);

    m_chart->appendValue(4, Base, 3.0);
    m_chart->showCurve();
    QVERIFY(m_chart->pointsOf(1).isEmpty());
    QCOMPARE(m_chart->pointsOf(4).size(), 1);
}

void TestDateTimeValueCurvePanel::seriesKeepOneDay()
{
    // Thirty hours of samples, one a minute, up to now: only those of the day back from now
    // stay, and the newest falls inside the window.
    const QDateTime first(QDate(2024, 6, 14), QTime(6, 30));
    const int minutes = 30 * 60;
    const QDateTime newest = first.addSecs(60 * minutes); // 2024-06-15 12:30
    StoreClock::setNow(newest);
    for (int i = 0; i <= minutes; ++i) {
        m_chart->appendValue(1, first.addSecs(60 * i), i);
    }
    m_chart->appendValue(2, first, 1.0);
    m_chart->showCurve();

    const QDateTime kept(QDate(2024, 6, 14), QTime(12, 30));
    QCOMPARE(m_chart->timesOf(1).first(), kept);
    QCOMPARE(m_chart->timesOf(1).last(), newest);
    QCOMPARE(m_chart->timesOf(1).size(), 24 * 60 + 1);
    QVERIFY(m_chart->timesOf(2).isEmpty());
    QCOMPARE(m_chart->windowStartTime(), kept);
    QCOMPARE(m_chart->windowEndTime(), newest);
    QCOMPARE(m_chart->pointsOf(1).last().x(), m_chart->plotRight());
    QCOMPARE(m_chart->hourLabelTexts().first(), QStringLiteral("13"));

    // Hours later the window has moved on: what lies before it is not drawn.
    StoreClock::setNow(newest.addSecs(5 * 3600));
    m_chart->appendValue(1, newest.addSecs(5 * 3600), 1.0);
    m_chart->showCurve();
    QCOMPARE(m_chart->windowStartTime(), QDateTime(QDate(2024, 6, 14), QTime(17, 30)));
    QCOMPARE(drawn(*m_chart, 1).size(), 19 * 60 + 1 + 1);
    QCOMPARE(m_chart->pointsOf(1).last().x(), m_chart->plotRight());
}

void TestDateTimeValueCurvePanel::queuesAreBounded()
{
    // Without a running timer nothing merges the live samples.
    const int over = DateTimeValueCurvePanel::MaxSamples + 10;
    for (int i = 0; i < over; ++i) {
        m_chart->appendValue(1, Base.addMSecs(i), i);
        m_chart->prependValue(2, Base.addMSecs(-i), i);
    }
    QCOMPARE(m_chart->queuedLive(1), DateTimeValueCurvePanel::MaxSamples);
    QCOMPARE(m_chart->queuedStored(2), DateTimeValueCurvePanel::MaxSamples);
    m_chart->showCurve();
    // The newest live samples were kept.
    QCOMPARE(m_chart->valuesOf(1).last(), double(over - 1));
    QCOMPARE(m_chart->valuesOf(1).first(), double(over - DateTimeValueCurvePanel::MaxSamples));
    QCOMPARE(m_chart->timesOf(1).size(), DateTimeValueCurvePanel::MaxSamples);
}

void TestDateTimeValueCurvePanel::garbageSamplesAreRefused()
{
    m_chart->appendValue(1, QDateTime(), 1.0);
    m_chart->appendValue(1, Base, std::nan(""));
    m_chart->appendValue(1, Base, INFINITY);
    m_chart->prependValue(1, QDateTime(), 1.0);
    QCOMPARE(m_chart->queuedLive(1), 0);
    QCOMPARE(m_chart->queuedStored(1), 0);
    // A value beyond what the labels can carry still gives a sane scale.
    m_chart->appendValue(1, Base, 1e300);
    m_chart->showCurve();
    QCOMPARE(m_chart->valueLabelTexts().last(), QStringLiteral("1000000000"));
}

void TestDateTimeValueCurvePanel::timerPassesRepaint()
{
    // No series: a timer pass changes nothing.
    const QStringList hours = m_chart->hourLabelTexts();
    QSignalSpy passes(m_chart->refreshTimer, &QTimer::timeout);
    m_chart->refreshTimer->setInterval(20);
    m_chart->refreshTimer->start();
    // The spy, connected after the chart, hears the tick once its pass is over.
    QVERIFY(passes.wait());
    QCOMPARE(m_chart->hourLabelTexts(), hours);

    m_chart->appendValue(1, Base, 10.0);
    QTRY_COMPARE(m_chart->timesOf(1).size(), 1);
    QCOMPARE(m_chart->hourLabelTexts().first(), QStringLiteral("15"));
    // A resize lays out the labels anew and recomputes the points.
    const QPoint before = m_chart->pointsOf(1).first();
    m_chart->resize(700, 300);
    QTRY_COMPARE(m_chart->width(), 700);
    QTRY_VERIFY(m_chart->pointsOf(1).first() != before);
    // The passes go on after it: the next sample is drawn.
    m_chart->appendValue(1, Base.addSecs(5), 12.0);
    QTRY_COMPARE(m_chart->timesOf(1).size(), 2);
}

void TestDateTimeValueCurvePanel::passesWithNothingNewPaintNothing()
{
    EventCount paints(m_chart.get(), QEvent::Paint);
    m_chart->refreshTimer->setInterval(20);
    m_chart->appendValue(1, Base, 10.0);
    m_chart->refreshTimer->start();
    QTRY_COMPARE(m_chart->timesOf(1).size(), 1);
    QTRY_VERIFY(paints.count > 0);

    // A chart of the port closed: a pass finds nothing to show, and its timer rests until
    // something comes, so the window is not woken for nothing.
    QTRY_VERIFY(!m_chart->refreshTimer->isActive());
    paints.count = 0;
    QSignalSpy passes(m_chart->refreshTimer, &QTimer::timeout);
    // The one span on the clock: what is shown is that nothing happens, and the resting chart
    // has no event of its own before its window moves, a second to a minute from now. Five
    // beats of the timer it rests would each have brought a pass.
    QTest::qWait(5 * m_chart->refreshTimer->interval());
    QCOMPARE(passes.count(), 0);
    QCOMPARE(paints.count, 0);

    // A new sample, live or stored, is drawn by the next pass, and passes follow while
    // samples come.
    m_chart->appendValue(1, Base.addSecs(5), 12.0);
    QTRY_COMPARE(m_chart->timesOf(1).size(), 2);
    QTRY_VERIFY(paints.count > 0);
    paints.count = 0;
    m_chart->prependValue(1, Base.addSecs(-5), 8.0);
    QTRY_COMPARE(m_chart->timesOf(1).size(), 3);
    QTRY_VERIFY(paints.count > 0);
    for (int i = 2; i <= 4; ++i) {
        m_chart->appendValue(1, Base.addSecs(5 * i), 10.0 + i);
        QTRY_COMPARE(m_chart->timesOf(1).size(), 2 + i);
    }
}

void TestDateTimeValueCurvePanel::aLiveSampleRepaintsItsStrokeOnly()
{
    // A second's spacing joins samples a second apart.
    m_chart->refreshTimer->setInterval(1000);
    m_chart->colors.insert(1, Qt::blue);
    const int held = 1200;
    for (int i = 0; i < held; ++i) {
        m_chart->appendValue(1, Base.addSecs(i), 100 + (i * 37) % 800);
    }
    PaintedRegion painted(m_chart.get());
    m_chart->refreshTimer->start();
    QTRY_COMPARE(m_chart->timesOf(1).size(), held);
    QTRY_VERIFY(!painted.region.isEmpty());
    const QStringList scale = m_chart->valueLabelTexts();

    // Within the range and the hour: the scale stays, and only the new stroke is drawn.
    painted.region = QRegion();
    m_chart->appendValue(1, Base.addSecs(held), 500);
    QTRY_COMPARE(m_chart->timesOf(1).size(), held + 1);
    QTRY_VERIFY(!painted.region.isEmpty());
    QCOMPARE(m_chart->valueLabelTexts(), scale);
    const QList<QPoint> points = m_chart->pointsOf(1);
    const QPoint before = points.at(points.size() - 2);
    const QPoint added = points.last();
    QVERIFY(painted.region.contains(before));
    QVERIFY(painted.region.contains(added));
    QVERIFY2(painted.region.boundingRect().width() <= added.x() - before.x() + 6,
             qPrintable(QStringLiteral("%1 px wide").arg(painted.region.boundingRect().width())));

    // What the screen shows is the chart drawn whole, the new stroke included.
    const QImage screen = m_chart->screen()->grabWindow(m_chart->winId()).toImage();
    QCOMPARE(screen.convertToFormat(QImage::Format_RGB32),
             m_chart->grab().toImage().convertToFormat(QImage::Format_RGB32));
}

KARVEL_TEST_MAIN(TestDateTimeValueCurvePanel)
#include "tst_datetimevaluecurvepanel.moc"
