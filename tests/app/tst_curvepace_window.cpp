// The selected unit's curve while the line is busy, in the program's window built as the
// program builds it, against the simulated line: a person reads every parameter, imports a
// workbook, writes a value, looks at the statistics and switches to the other unit, and the
// unit on screen is stored in data.db3 at its pace throughout, a prompt unit and one that
// answers 700 ms late alike.
#include "apppages.h"
#include "configure.h"
#include "devicemainpage.h"
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "parameterworkbook.h"
#include "programfolder.h"
#include "programwindow.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>

namespace {

const QString TimeFormat = QStringLiteral("yyyyMMddhhmmss");
// The installed curve.xml's showInterval: the pace of the charts and of their samples.
constexpr int InstalledIntervalMs = 5000;
constexpr int OutputVoltage = 0x215;
constexpr int SlowUnitDelayMs = 700;
// A whole Get all of a unit that answers 700 ms late, with the main page's reads beside it.
constexpr int RunTimeoutMs = 240000;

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
    QList<QDateTime> storedTimes(int unit, const QDateTime &after, const QDateTime &until);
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
    const QString prepared = prepareProgramLine(
        m_fixture, {QStringLiteral("--units"), QStringLiteral("1:0,2:0"), QStringLiteral("--delay"),
                    QStringLiteral("2:%1").arg(SlowUnitDelayMs)});
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    const QString stored = storeStandAloneUnits(m_fixture, {1, 2});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));

    m_watcher = new MessageWatcher(this);
}

void TestCurvePaceWindow::init()
{
    // The pace of the charts and their samples, and the save worker's batches with it, as
    // the row's settings give them to the window made now.
    QFETCH(int, intervalMs);
    for (const auto &setting :
         {qMakePair(QStringLiteral("curve.xml"), QStringLiteral("showInterval")),
          qMakePair(QStringLiteral("app.xml"), QStringLiteral("dbInterval"))}) {
        const QString set =
            setXmlSetting(m_fixture, setting.first, setting.second, QString::number(intervalMs));
        QVERIFY2(set.isEmpty(), qPrintable(set));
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

void TestCurvePaceWindow::selectedUnitKeepsItsPace_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("other");
    QTest::addColumn<int>("intervalMs");

    // The prompt unit at a shorter pace of its curve.xml; the late one at the installed pace.
    QTest::newRow("prompt unit, curves every 2.5 s") << 1 << 2 << 2500;
    QTest::newRow("unit answering 700 ms late") << 2 << 1 << InstalledIntervalMs;
}

void TestCurvePaceWindow::selectedUnitKeepsItsPace()
{
    QFETCH(int, unit);
    QFETCH(int, other);
    QFETCH(int, intervalMs);

    QVERIFY(m_window->showPage("btnMainPage"));
    QTest::mouseClick(m_window->entry(unit), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->entry(unit)->isChecked(), 5000);
    // Recorded at its pace before the line gets busy.
    const QDateTime selected = QDateTime::currentDateTime();
    // A wait for the first samples, not the pace, which the record's holes tell below.
    QTRY_VERIFY_WITH_TIMEOUT(storedTimes(unit, selected, selected.addDays(1)).size() >= 2,
                             TestTime::scaled(12 * intervalMs));
    const QDateTime from = QDateTime::currentDateTime();
    QList<Stretch> stretches;
    const auto begin = [&stretches](const QString &what) {
        stretches.append({what, QDateTime::currentDateTime(), QDateTime()});
    };
    const auto end = [&stretches] { stretches.last().to = QDateTime::currentDateTime(); };
    m_watcher->messages.clear();

    QVERIFY(m_window->showPage("btnConfigure"));
    auto *parameters = m_window->home.findChild<Configure *>();
    QVERIFY(parameters && parameterButton("btnGetAllParm"));
    QTest::qWait(intervalMs);
    begin(QStringLiteral("Get all"));
    parameterButton("btnGetAllParm")->click();
    QVERIFY(waitForParameterRun("btnGetAllParm"));
    end();
    QTest::qWait(intervalMs);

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
    QTest::qWait(intervalMs);

    auto *bulkInput = parameters->findChild<QDoubleSpinBox *>(QStringLiteral("inputValue09"));
    QVERIFY(bulkInput);
    bulkInput->setValue(55.8);
    begin(QStringLiteral("Write"));
    parameterButton("btnWriteParm")->click();
    QVERIFY(waitForParameterRun("btnWriteParm"));
    end();
    QTest::qWait(intervalMs);

    begin(QStringLiteral("statistics"));
    QVERIFY(m_window->showPage("btnStatistics"));
    QTest::qWait(2 * intervalMs);
    auto *series = m_window->home.findChild<QComboBox *>(QStringLiteral("cmbStatistic"));
    QVERIFY(series && series->count() > 1);
    series->setCurrentIndex((series->currentIndex() + 1) % series->count());
    QTest::qWait(2 * intervalMs);
    end();

    // The panel takes the unit back from the polling worker.
    begin(QStringLiteral("main page again"));
    QVERIFY(m_window->showPage("btnMainPage"));
    QTest::qWait(2 * intervalMs);
    end();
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
    QTest::qWait(3 * intervalMs);
    end();
    const QDateTime until = QDateTime::currentDateTime().addSecs(-1);
    // The last samples are saved in the save worker's next batch.
    QTest::qWait(2 * intervalMs);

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
            if (gap <= 2 * intervalMs) {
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
