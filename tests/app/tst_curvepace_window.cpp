// The selected unit's curve while the line is busy, in the program's window built as the
// program builds it, against the simulated line: a person reads every parameter, imports a
// workbook, writes a value, looks at the statistics and switches to the other unit, and the
// unit on screen is stored in data.db3 at its pace throughout, a prompt unit and one that
// answers late, near the reply timeout, alike.
#include "apppages.h"
#include "configure.h"
#include "devicemainpage.h"
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "linktiming.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "parameterworkbook.h"
#include "programfolder.h"
#include "programwindow.h"
#include "searchdevicepanel.h"
#include "statistics.h"
#include "statisticsbarpanel.h"
#include "statisticsseries.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>

namespace {

const QString TimeFormat = QStringLiteral("yyyyMMddhhmmss");
constexpr int OutputVoltage = 0x215;
// The late unit at the installed reply timeout of a second.
constexpr int SlowUnitDelayMs = 700;
// The late unit at the short test timeout (300 ms): late, and well inside it on a loaded
// machine.
constexpr int ShortSlowUnitDelayMs = 80;
// The late unit of a person's runs at the installed second.
constexpr int LateUnitDelayMs = 800;
// The save worker's batches: short, so that a sample taken is in data.db3 soon after.
constexpr int DbIntervalMs = 500;
// The main page's reads of live values, which the curve panel takes its samples from.
constexpr int InfoIntervalMs = 500;
// A whole Get all, with the main page's reads beside it: a wait for the program, not a goal.
constexpr int RunTimeoutMs = 240000;
// Waits for what the program does, not goals: the record's holes tell the pace.
constexpr int StoredTimeoutMs = 30000;
constexpr int ReadsTimeoutMs = 30000;

// A Get all of twelve parameters, those the runs write among them: to a unit that answers
// late it still takes the line for many seconds, in a fraction of the whole page's time.
QStringList twelvePaceParameters()
{
    return {QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("38"), QStringLiteral("03"),
            QStringLiteral("22"), QStringLiteral("23"), QStringLiteral("24"), QStringLiteral("25"),
            QStringLiteral("26"), QStringLiteral("09"), QStringLiteral("10"), QStringLiteral("11")};
}

struct Stretch
{
    QString what;
    QDateTime from;
    QDateTime to;
};

} // namespace

class TestCurvePaceWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void selectedUnitKeepsItsPace_data();
    void selectedUnitKeepsItsPace();

private:
    // The person's runs, the statistics page if `withStatistics`, the main page again and a
    // switch to the other unit, and the unit on screen recorded throughout without a hole.
    // watchGetAll: the main page is on screen while Get all runs.
    void keepsItsPace(bool withStatistics, bool watchGetAll = false);
    QList<QDateTime> storedTimes(int unit, const QDateTime &after, const QDateTime &until);
    // Waits until data.db3 holds `count` samples of the unit stamped after `after`.
    bool waitForStored(int unit, const QDateTime &after, int count = 1);
    QAbstractButton *parameterButton(const char *name) const;
    // Waits until the run the button started has ended and the page gave its buttons back.
    bool waitForParameterRun(const char *name);

    LineFixture m_fixture;
    std::unique_ptr<ProgramWindow> m_window;
    MessageWatcher *m_watcher = nullptr;
};

void TestCurvePaceWindow::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    const QString prepared =
        prepareProgramLine(m_fixture, {QStringLiteral("--units"), QStringLiteral("1:0,2:0")});
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    const QString stored = storeStandAloneUnits(m_fixture, {1, 2});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));

    m_watcher = new MessageWatcher(this);
}

void TestCurvePaceWindow::init()
{
    // The pace of the charts and their samples as the row's settings give them to the window
    // made now; the save worker's batches and the main page's reads come more often than
    // installed, so a sample is stored soon after it was taken and the panel takes one
    // close to its pace.
    QFETCH(int, intervalMs);
    QFETCH(bool, shortTimeout);
    QFETCH(int, delayMs);
    QFETCH(QStringList, parameters);
    QVERIFY(m_fixture.installXml(QStringLiteral("parameter.xml")));
    if (!parameters.isEmpty()) {
        // Only the row's entries of the installed file, in its order.
        QFile installed(m_fixture.filePath(QStringLiteral("xml/parameter.xml")));
        QVERIFY(installed.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(installed.readAll());
        installed.close();
        const QRegularExpression entry(QStringLiteral("<parameter>.*?</parameter>\\s*"),
                                       QRegularExpression::DotMatchesEverythingOption);
        QString kept = xml;
        auto match = entry.globalMatch(xml);
        int offset = 0;
        int laid = 0;
        while (match.hasNext()) {
            const QRegularExpressionMatch found = match.next();
            const QString ctl = QRegularExpression(QStringLiteral("<ctl>lblName(\\w+)</ctl>"))
                                    .match(found.captured())
                                    .captured(1);
            if (parameters.contains(ctl)) {
                ++laid;
                continue;
            }
            kept.remove(found.capturedStart() - offset, found.capturedLength());
            offset += found.capturedLength();
        }
        QCOMPARE(laid, parameters.size());
        QVERIFY(m_fixture.writeXml(QStringLiteral("parameter.xml"), kept.toUtf8()));
    }
    const struct
    {
        QString file;
        QString element;
        int value;
    } settings[] = {{QStringLiteral("curve.xml"), QStringLiteral("showInterval"), intervalMs},
                    {QStringLiteral("app.xml"), QStringLiteral("dbInterval"), DbIntervalMs},
                    {QStringLiteral("app.xml"), QStringLiteral("infoInterval"), InfoIntervalMs}};
    for (const auto &setting : settings) {
        const QString set =
            setXmlSetting(m_fixture, setting.file, setting.element, QString::number(setting.value));
        QVERIFY2(set.isEmpty(), qPrintable(set));
    }
    // The link's timing of the row, from the port opened below on.
    if (shortTimeout) {
        m_fixture.useShortTimeouts();
    } else {
        LinkTiming::set(LinkTiming());
        SearchDevicePanel::setSearchSilenceMs(0);
    }
    QCOMPARE(m_fixture.line().command(QStringLiteral("delay 2 %1").arg(delayMs)),
             QStringLiteral("ok"));
    if (!shortTimeout) {
        // At the installed second the late unit answers within two or three hundred
        // milliseconds of the timeout, which a loaded machine can take: its answer then comes
        // after the retry went, and Qt's client says so. The test holds the program to the
        // pace and the record, which the link keeps either way.
        SimulatedLine::expectClientWarnings(QStringLiteral("delay"));
    }
    QVERIFY(ProgramWindow::remake(m_window));
    QVERIFY(m_fixture.openPort());
    QTRY_VERIFY_WITH_TIMEOUT(m_window->entry(1) && m_window->entry(2), 20000);
}

void TestCurvePaceWindow::cleanup()
{
    // The next row makes its own window; the link goes with this one, and what it still had
    // to send with it (the main page and the curve polling never leave the line quiet).
    m_window.reset();
}

QAbstractButton *TestCurvePaceWindow::parameterButton(const char *name) const
{
    auto *page = m_window->home.findChild<Configure *>();
    return page ? page->findChild<QAbstractButton *>(QLatin1String(name)) : nullptr;
}

bool TestCurvePaceWindow::waitForParameterRun(const char *name)
{
    QAbstractButton *button = parameterButton(name);
    return button && QTest::qWaitFor([button] { return button->isEnabled(); }, RunTimeoutMs);
}

QList<QDateTime> TestCurvePaceWindow::storedTimes(int unit, const QDateTime &after,
                                                  const QDateTime &until)
{
    FixtureConnection db(m_fixture.filePath(QStringLiteral("data.db3")),
                         QStringLiteral("curve rows"));
    QSqlQuery query(db.db());
    query.prepare(QStringLiteral("select rcdtm from Curve where device=? and address=? and "
                                 "rcdtm>? and rcdtm<=?"));
    for (const QVariant &value : QVariantList{unit, OutputVoltage, after.toString(TimeFormat),
                                              until.toString(TimeFormat)}) {
        query.addBindValue(value);
    }
    QList<QDateTime> times;
    if (!query.exec()) {
        qWarning() << "curve rows:" << query.lastError().text();
    }
    while (query.next()) {
        times.append(QDateTime::fromString(query.value(0).toString(), TimeFormat));
    }
    std::sort(times.begin(), times.end());
    return times;
}

bool TestCurvePaceWindow::waitForStored(int unit, const QDateTime &after, int count)
{
    QElapsedTimer clock;
    clock.start();
    // Each look opens the store: not more often than the save worker's batches come.
    while (storedTimes(unit, after, after.addDays(1)).size() < count) {
        if (clock.elapsed() > TestTime::scaled(StoredTimeoutMs)) {
            qWarning() << "fewer than" << count << "samples of unit" << unit << "stored after"
                       << after.toString(QStringLiteral("hh:mm:ss"));
            return false;
        }
        QTest::qWait(DbIntervalMs / 2);
    }
    return true;
}

void TestCurvePaceWindow::selectedUnitKeepsItsPace_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("other");
    QTest::addColumn<int>("intervalMs");
    // The link's short test timeout instead of the installed second, and how late unit 2
    // answers each request within it.
    QTest::addColumn<bool>("shortTimeout");
    QTest::addColumn<int>("delayMs");
    // The entries of parameter.xml the page reads, by the suffix of their label; all of them
    // when empty.
    QTest::addColumn<QStringList>("parameters");
    // The statistics page's reads among the person's runs.
    QTest::addColumn<bool>("withStatistics");
    // The main page is on screen while Get all runs.
    QTest::addColumn<bool>("watchGetAll");

    // The prompt unit at the installed timing, the other one 700 ms late within its second.
    QTest::newRow("prompt unit, curves every 2.5 s")
        << 1 << 2 << 2500 << false << SlowUnitDelayMs << QStringList() << true << false;
    // The late unit's run takes the line much as one 700 ms late does at the installed
    // second, in a fraction of its time.
    QTest::newRow("unit answering late within a short timeout, curves every 2 s")
        << 2 << 1 << 2000 << true << ShortSlowUnitDelayMs << QStringList() << true << false;
    // A unit 800 ms late at the installed second: each exchange of the person's runs takes
    // the line for most of a second, and a sample that waited its turn behind several of
    // them came seconds late.
    QTest::newRow("unit answering 800 ms late, curves every 3 s")
        << 2 << 1 << 3000 << false << LateUnitDelayMs << twelvePaceParameters() << false << false;
    QTest::newRow("unit answering 800 ms late, watched on the main page during Get all")
        << 2 << 1 << 3000 << false << LateUnitDelayMs << twelvePaceParameters() << false << true;
}

void TestCurvePaceWindow::selectedUnitKeepsItsPace()
{
    QFETCH(bool, withStatistics);
    QFETCH(bool, watchGetAll);
    keepsItsPace(withStatistics, watchGetAll);
}

void TestCurvePaceWindow::keepsItsPace(bool withStatistics, bool watchGetAll)
{
    QFETCH(int, unit);
    QFETCH(int, other);
    QFETCH(int, intervalMs);

    QVERIFY(m_window->showPage("btnMainPage"));
    QTest::mouseClick(m_window->entry(unit), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->entry(unit)->isChecked(), 5000);
    // Recorded at its pace before the line gets busy.
    const QDateTime selected = QDateTime::currentDateTime();
    // A wait for the first sample, not the pace, which the record's holes tell below.
    QVERIFY(waitForStored(unit, selected));
    const QDateTime from = QDateTime::currentDateTime();
    QList<Stretch> stretches;
    const auto begin = [&stretches](const QString &what) {
        stretches.append({what, QDateTime::currentDateTime(), QDateTime()});
    };
    const auto end = [&stretches] { stretches.last().to = QDateTime::currentDateTime(); };
    // The stretch ends with its page; the next begins once the unit's curve was stored again
    // after it.
    const auto endAndResume = [&] {
        end();
        return waitForStored(unit, stretches.last().to);
    };
    m_watcher->messages.clear();

    QVERIFY(m_window->showPage("btnConfigure"));
    auto *parameters = m_window->home.findChild<Configure *>();
    QVERIFY(parameters && parameterButton("btnGetAllParm"));
    // The runs follow one another as a person's clicks do, the polling worker recording the
    // unit in the main page's stead: the line is busy throughout.
    begin(QStringLiteral("Get all"));
    parameterButton("btnGetAllParm")->click();
    if (watchGetAll) {
        // The person watches the unit while its parameters are read: the curve panel records
        // it from the main page's reads, beside the run.
        QVERIFY(m_window->showPage("btnMainPage"));
    }
    QVERIFY(waitForParameterRun("btnGetAllParm"));
    end();
    QVERIFY(m_window->showPage("btnConfigure"));

    const QString workbook = m_fixture.besidePath(QStringLiteral("pace.xlsx"));
    ParameterWorkbook::Row bulk;
    bulk.address = QStringLiteral("E014");
    bulk.value = QStringLiteral("56.2");
    ParameterWorkbook::Row time;
    time.address = QStringLiteral("E015");
    time.value = QStringLiteral("150");
    QVERIFY(ParameterWorkbook::save(workbook, {bulk, time}));
    begin(QStringLiteral("Import"));
    parameters->importWorkbook(workbook);
    QVERIFY(waitForParameterRun("btnImportParm"));
    end();

    auto *bulkInput = parameters->findChild<QDoubleSpinBox *>(QStringLiteral("inputValue09"));
    QVERIFY(bulkInput);
    bulkInput->setValue(55.8);
    begin(QStringLiteral("Write"));
    parameterButton("btnWriteParm")->click();
    QVERIFY(waitForParameterRun("btnWriteParm"));
    end();

    if (withStatistics) {
        // The statistics page reads the unit's totals every second and the chosen series for its
        // chart: the stretch lasts until it has drawn one series, after totals answered, and then
        // the next.
        begin(QStringLiteral("statistics"));
        auto *statistics = m_window->page<Statistics>();
        QVERIFY(statistics);
        QSignalSpy totals(ModBus::instance(), &ModBus::readStatisticTotalValueResult);
        const auto totalsAnswered = [&totals, unit] {
            return std::count_if(totals.cbegin(), totals.cend(), [unit](const QList<QVariant> &t) {
                return t.at(0).toInt() == unit && !t.at(2).toList().isEmpty();
            });
        };
        const auto seriesDrawn = [statistics](int key) {
            return statistics->series()->selectedKey() == key &&
                   statistics->series()->isComplete() &&
                   statistics->chart()->barValues().size() == 8;
        };
        QVERIFY(m_window->showPage("btnStatistics"));
        auto *series = m_window->home.findChild<QComboBox *>(QStringLiteral("cmbStatistic"));
        QVERIFY(series && series->count() > 1);
        QTRY_VERIFY_WITH_TIMEOUT(
            seriesDrawn(series->currentData().toInt()) && totalsAnswered() >= 2, ReadsTimeoutMs);
        series->setCurrentIndex((series->currentIndex() + 1) % series->count());
        QTRY_VERIFY_WITH_TIMEOUT(seriesDrawn(series->currentData().toInt()), ReadsTimeoutMs);
        end();
    }

    // The panel takes the unit back from the polling worker.
    begin(QStringLiteral("main page again"));
    QVERIFY(m_window->showPage("btnMainPage"));
    QVERIFY(endAndResume());
    const QDateTime switched = QDateTime::currentDateTime();
    begin(QStringLiteral("unit switch"));
    QTest::mouseClick(m_window->entry(other), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->entry(other)->isChecked(), 5000);
    // The other unit's record begins with its first values on the page: the labels cleared
    // with the switch, and a unit that answers late takes its first reading's time to fill them.
    auto *mainPage = m_window->home.findChild<DeviceMainPage *>();
    QVERIFY(mainPage);
    const auto anyValueShown = [mainPage] {
        const QList<QLabel *> labels = mainPage->valueLabels();
        return std::any_of(labels.cbegin(), labels.cend(),
                           [](const QLabel *label) { return !label->text().isEmpty(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(anyValueShown(), 20000);
    const QDateTime shown = QDateTime::currentDateTime();
    // Recorded at its pace from then on: two samples, the gap between them told below. The
    // save worker stores its samples in the order taken: with the second one stored, every
    // one before it is.
    QVERIFY(waitForStored(other, shown, 2));
    end();
    const QDateTime until = storedTimes(other, shown, shown.addDays(1)).value(1);

    // What the person worked on reached the unit.
    QCOMPARE(m_fixture.line().registerValue(unit, 0xE015), 150);
    QCOMPARE(m_fixture.line().registerValue(unit, 0xE014), 558);
    QVERIFY2(m_watcher->messages.contains(QStringLiteral("Import parameter|Import complete.")),
             qPrintable(m_watcher->messages.join(QLatin1Char('\n'))));

    // The unit on screen up to the switch, and the other one from its first values on, each
    // as data.db3 holds it.
    QList<QDateTime> times = storedTimes(unit, from, switched);
    times.prepend(from);
    times.append(switched);
    QList<QDateTime> otherTimes = storedTimes(other, switched, until);
    QVERIFY2(!otherTimes.isEmpty(), "nothing stored of the unit switched to");
    otherTimes.prepend(qMin(shown, otherTimes.first()));
    otherTimes.append(until);
    QStringList holes;
    const auto findHoles = [&](const QList<QDateTime> &record) {
        for (int i = 1; i < record.size(); ++i) {
            const qint64 gap = record.at(i - 1).msecsTo(record.at(i));
            // Two samples' time, and never under the 10 s a person sees as a hole in a chart:
            // one sample held past the end of a stretch of runs once left 8 s on a loaded
            // machine, where the old line left 12 s.
            if (gap <= std::max<qint64>(2 * intervalMs, 10000)) {
                continue;
            }
            QStringList during;
            for (const Stretch &stretch : qAsConst(stretches)) {
                if (stretch.from <= record.at(i) && stretch.to >= record.at(i - 1)) {
                    during.append(stretch.what);
                }
            }
            holes.append(QStringLiteral("%1 s after %2 (%3)")
                             .arg(gap / 1000.0)
                             .arg(record.at(i - 1).toString(QStringLiteral("hh:mm:ss")),
                                  during.join(QStringLiteral(", "))));
        }
    };
    findHoles(times);
    findHoles(otherTimes);
    QStringList stamps;
    for (const QList<QDateTime> &record : {times, otherTimes}) {
        QStringList recordStamps;
        for (const QDateTime &time : record) {
            recordStamps.append(time.toString(QStringLiteral("hh:mm:ss")));
        }
        stamps.append(recordStamps.join(QLatin1Char(' ')));
    }
    QStringList done;
    for (const Stretch &stretch : qAsConst(stretches)) {
        done.append(QStringLiteral("%1 %2-%3")
                        .arg(stretch.what, stretch.from.toString(QStringLiteral("hh:mm:ss")),
                             stretch.to.toString(QStringLiteral("hh:mm:ss"))));
    }
    QVERIFY2(holes.isEmpty(),
             qPrintable(holes.join(QStringLiteral("; ")) + QStringLiteral("\nstored: ") +
                        stamps.join(QStringLiteral(" | switch | ")) + QStringLiteral("\nruns: ") +
                        done.join(QStringLiteral(", "))));
}

KARVEL_TEST_MAIN(TestCurvePaceWindow)
#include "tst_curvepace_window.moc"
