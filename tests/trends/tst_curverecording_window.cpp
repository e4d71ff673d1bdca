// The selected unit's curves as the program records them: the window built the way the
// program builds it, on a simulated line. While another page is shown the curve-polling
// worker records the unit at its own pace, and once the main page is back the curve panel
// does; no sample is stored twice, the chart shows the hidden stretch, and what is stored
// and exported is the decimal the main page showed.
#include "apppages.h"
#include "curvefolder.h"
#include "curvepanel.h"
#include "datetimevaluecurvepanel.h"
#include "home.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "treeitem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QString TimeFormat = QStringLiteral("yyyyMMddhhmmss");
// The pace of the charts, the panel's samples, the polling worker's passes and both saves.
constexpr int Pace = 2000;
constexpr int OutputVoltage = 0x215;
constexpr int BatteryCurrent = 0x21E;

QDateTime timeOf(const QVariant &stamp)
{
    return QDateTime::fromString(stamp.toString(), TimeFormat);
}

// A value label of the main page by the register it shows; null when there is none.
QLabel *valueLabel(QWidget *page, int address)
{
    const QList<QLabel *> labels = page->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        bool ok = false;
        const QString text = label->property("address").toString();
        if (!text.isEmpty() && text.toUInt(&ok, 16) == uint(address) && ok) {
            return label;
        }
    }
    return nullptr;
}

// The number at the start of a label's text, as the user reads it.
QString shownNumber(const QLabel *label)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^-?\\d+(\\.\\d+)?")).match(label->text());
    return match.hasMatch() ? match.captured(0) : QString();
}

// Installs deploy/xml/<name> with the installed 5000 ms of one element set to another pace.
bool installPaced(CurveFolder &folder, const QString &name, const QByteArray &element,
                  const QByteArray &pace)
{
    if (!folder.installXml(name)) {
        return false;
    }
    QFile file(folder.filePath(QStringLiteral("xml/") + name));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray content = file.readAll();
    file.close();
    const QByteArray installed = "<" + element + ">5000</" + element + ">";
    if (!content.contains(installed)) {
        return false;
    }
    content.replace(installed, "<" + element + ">" + pace + "</" + element + ">");
    return folder.writeXml(name, content);
}

} // namespace

class TestCurveRecordingWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void freshInstallDrawnAtTheEndOfTheDay();
    void selectedUnitRecordedWithoutGapsOrDoubles();
    void storedAndExportedAsShown();

private:
    void showPage(const QString &button);
    QList<QDateTime> storedTimes(int address);

    std::unique_ptr<CurveFolder> m_folder = std::make_unique<CurveFolder>();
    LineFixture m_fixture{m_folder->path()};
    SimulatedLine &m_line = m_fixture.line();
    std::unique_ptr<AppPages> m_pages;
    std::unique_ptr<Home> m_home;
};

void TestCurveRecordingWindow::initTestCase()
{
    initKarvelResources();
    qApp->setProperty("language", QStringLiteral("en"));
    QVERIFY2(m_folder->error().isEmpty(), qPrintable(m_folder->error()));
    // The installed files at a quicker pace: samples, passes and saves every 2 s.
    const QByteArray pace = QByteArray::number(Pace);
    QVERIFY(installPaced(*m_folder, QStringLiteral("curve.xml"), "showInterval", pace));
    QVERIFY(installPaced(*m_folder, QStringLiteral("app.xml"), "dbInterval", pace));
    for (const char *name : {"information.xml", "parameter.xml", "statistics.xml"}) {
        QVERIFY(m_folder->installXml(QString::fromLatin1(name)));
    }

    QVERIFY(m_fixture.startLine({QStringLiteral("--units"), QStringLiteral("1:0")}));
    // 229.3 V out, 18.4 A into the battery: values whose binary floats are not exact.
    QVERIFY(m_line.setRegisterValue(1, OutputVoltage, 2293));
    QVERIFY(m_line.setRegisterValue(1, BatteryCurrent, 65536 - 184));
    QVERIFY(m_folder->db().exec(
        QStringLiteral("insert into Device (device_no,device_group_id,device_color,device_status) "
                       "values (1,0,'G',1)")));

    // The window as the program builds it.
    m_pages = std::make_unique<AppPages>();
    m_home = std::make_unique<Home>(*m_pages);
    m_home->resize(1400, 900);
    m_home->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_home.get()));

    QVERIFY(m_fixture.openPort());
    QVERIFY(m_fixture.bus()->connected);

    TreeItem *unit = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&]() {
            for (TreeItem *entry : m_home->findChildren<TreeItem *>()) {
                if (entry->isDevice() && entry->address() == 1) {
                    unit = entry;
                }
            }
            return unit != nullptr;
        }(),
        10000);
    QTest::mouseClick(unit, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(unit->isChecked(), 5000);
}

void TestCurveRecordingWindow::cleanupTestCase()
{
    // The window stops its workers and releases the link.
    m_home.reset();
    m_pages.reset();
}

void TestCurveRecordingWindow::showPage(const QString &button)
{
    auto *menu = m_home->findChild<QAbstractButton *>(button);
    QVERIFY2(menu, qPrintable(button));
    QTest::mouseClick(menu, Qt::LeftButton);
}

QList<QDateTime> TestCurveRecordingWindow::storedTimes(int address)
{
    QList<QDateTime> times;
    for (const QVariantMap &row :
         m_folder->curveRows(QStringLiteral("device=1 and address=?"), {address})) {
        times.append(timeOf(row.value(QStringLiteral("rcdtm"))));
    }
    std::sort(times.begin(), times.end());
    return times;
}

void TestCurveRecordingWindow::freshInstallDrawnAtTheEndOfTheDay()
{
    // Nothing was stored before: the chart holds the first minutes of the unit's curve, and
    // they are the newest of the day back from now, at the right end of the plot.
    auto *panel = m_home->findChild<CurvePanel *>();
    QVERIFY(panel);
    DateTimeValueCurvePanel *chart = panel->chartOf(OutputVoltage);
    QVERIFY(chart);
    const auto drawn = [chart]() {
        QList<QPoint> points = chart->pointsOf(OutputVoltage);
        points.removeAll(QPoint(0, 0));
        return points;
    };
    QTRY_VERIFY_WITH_TIMEOUT(drawn().size() >= 2, 30000);
    const QDateTime now = QDateTime::currentDateTime();
    QVERIFY2(chart->windowEndTime() >= now.addSecs(-60) &&
                 chart->windowEndTime() <= now.addSecs(60),
             qPrintable(chart->windowEndTime().toString(Qt::ISODate)));
    QCOMPARE(chart->windowStartTime(), chart->windowEndTime().addSecs(-24 * 3600));
    // A minute is less than two pixels of a day; the first sample is a few minutes old.
    const int span = chart->plotRight() - chart->plotLeft();
    const QList<QPoint> points = drawn();
    QVERIFY2(points.first().x() >= chart->plotRight() - span / 100,
             qPrintable(QStringLiteral("first point at %1 of %2-%3")
                            .arg(points.first().x())
                            .arg(chart->plotLeft())
                            .arg(chart->plotRight())));
    QVERIFY(points.last().x() <= chart->plotRight());
}

void TestCurveRecordingWindow::selectedUnitRecordedWithoutGapsOrDoubles()
{
    auto *panel = m_home->findChild<CurvePanel *>();
    QVERIFY(panel);
    // The main page reads the unit, the panel records it.
    QTRY_VERIFY_WITH_TIMEOUT(storedTimes(OutputVoltage).size() >= 3, 30000);

    const auto storedSince = [this](const QDateTime &from) {
        const QList<QDateTime> times = storedTimes(OutputVoltage);
        return int(std::count_if(times.cbegin(), times.cend(),
                                 [&from](const QDateTime &time) { return time >= from; }));
    };
    showPage(QStringLiteral("btnHistory"));
    QVERIFY(!panel->isVisible());
    const QDateTime hidden = QDateTime::currentDateTime();
    // Hidden until the polling worker has recorded the unit four times on its own.
    QTRY_VERIFY_WITH_TIMEOUT(storedSince(hidden.addSecs(2)) >= 4, 30 * Pace);
    const QDateTime back = QDateTime::currentDateTime();
    showPage(QStringLiteral("btnMainPage"));
    QVERIFY(panel->isVisible());
    // Back until the panel has recorded it three times at its pace.
    QTRY_VERIFY_WITH_TIMEOUT(storedSince(back.addSecs(3)) >= 3, 30 * Pace);
    const QDateTime end = QDateTime::currentDateTime().addSecs(-1);

    // No sample twice: one row per register and time.
    QCOMPARE(m_folder->db()
                 .scalar(QStringLiteral("select count(*) from (select device,address,rcdtm from "
                                        "Curve group by device,address,rcdtm having count(*)>1)"))
                 .toInt(),
             0);

    const QList<QDateTime> times = storedTimes(OutputVoltage);
    int whileHidden = 0;
    int afterwards = 0;
    qint64 longestGap = 0;
    for (int i = 0; i < times.size(); ++i) {
        if (times.at(i) >= hidden.addSecs(2) && times.at(i) <= back) {
            ++whileHidden;
        }
        if (times.at(i) >= back.addSecs(3) && times.at(i) <= end) {
            ++afterwards;
        }
        if (i > 0) {
            longestGap = qMax(longestGap, times.at(i - 1).secsTo(times.at(i)));
        }
    }
    const QString seen = QStringLiteral("%1 samples, %2 while hidden, %3 after, longest gap %4 s")
                             .arg(times.size())
                             .arg(whileHidden)
                             .arg(afterwards)
                             .arg(longestGap);
    // Hidden at a 2 s pace: the polling worker went on recording.
    QVERIFY2(whileHidden >= 4, qPrintable(seen));
    // The hand-overs leave no hole longer than a few passes.
    QVERIFY2(longestGap <= 5 * Pace / 1000, qPrintable(seen));
    // Back on the main page the unit is recorded once, at the panel's pace, not by both.
    const qint64 span = back.addSecs(3).secsTo(end);
    QVERIFY2(afterwards >= 1 && afterwards <= span / (Pace / 1000) + 1, qPrintable(seen));
    // One recording, the one a reload shows.
    QCOMPARE(m_folder->db()
                 .scalar(QStringLiteral("select count(distinct tm) from Curve where device=1"))
                 .toInt(),
             1);

    // The chart shows the stretch the page was hidden, read back from the store.
    DateTimeValueCurvePanel *chart = panel->chartOf(OutputVoltage);
    QVERIFY(chart);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&]() {
            for (const QDateTime &time : chart->timesOf(OutputVoltage)) {
                if (time > hidden.addSecs(3) && time < back.addSecs(-2)) {
                    return true;
                }
            }
            return false;
        }(),
        10000);
}

void TestCurveRecordingWindow::storedAndExportedAsShown()
{
    auto *panel = m_home->findChild<CurvePanel *>();
    QWidget *mainPage = panel->parentWidget();
    while (mainPage && !mainPage->inherits("DeviceMainPage")) {
        mainPage = mainPage->parentWidget();
    }
    QVERIFY(mainPage);
    QLabel *voltage = valueLabel(mainPage, OutputVoltage);
    QLabel *current = valueLabel(mainPage, BatteryCurrent);
    QVERIFY(voltage && current);
    QTRY_COMPARE_WITH_TIMEOUT(shownNumber(voltage), QStringLiteral("229.3"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shownNumber(current), QStringLiteral("-18.4"), 10000);

    // The table holds what the page showed, to the last digit.
    const auto stored = [this](int address) {
        return m_folder->db()
            .scalar(QStringLiteral("select cast(value as text) from Curve where device=1 and "
                                   "address=? order by rcdtm desc, id desc limit 1"),
                    {address})
            .toString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!stored(BatteryCurrent).isEmpty(), 10000);
    QCOMPARE(stored(OutputVoltage), shownNumber(voltage));
    QCOMPARE(stored(BatteryCurrent), shownNumber(current));

    // So does the workbook, as another program reads it.
    const QString file = m_folder->filePath(QStringLiteral("curves.xlsx"));
    MessageWatcher driver(file);
    panel->findChild<QPushButton *>(QStringLiteral("btnExport"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(driver.messages.size(), 1, 30000);
    QCOMPARE(driver.messages.first(), QStringLiteral("Exporting...|Export complete."));
    const QJsonObject cells = openpyxlRead(file).value(QStringLiteral("cells")).toObject();
    QVERIFY(!cells.isEmpty());
    const auto column = [&cells](const QString &header) {
        for (auto it = cells.constBegin(); it != cells.constEnd(); ++it) {
            if (it.key().endsWith(QLatin1String("1")) && it.key().size() == 2 &&
                it.value().toArray().at(1).toString() == header) {
                return it.key().left(1);
            }
        }
        return QString();
    };
    const QString voltageColumn = column(QStringLiteral("Output voltage(V)"));
    const QString currentColumn = column(QStringLiteral("Battery current(A)"));
    QVERIFY(!voltageColumn.isEmpty() && !currentColumn.isEmpty());
    const QJsonArray voltageCell = cells.value(voltageColumn + QStringLiteral("2")).toArray();
    const QJsonArray currentCell = cells.value(currentColumn + QStringLiteral("2")).toArray();
    QCOMPARE(voltageCell.at(0).toString(), QStringLiteral("float"));
    QCOMPARE(voltageCell.at(1).toDouble(), shownNumber(voltage).toDouble());
    QCOMPARE(currentCell.at(1).toDouble(), shownNumber(current).toDouble());
    // Written as the decimal itself, not as a float's nearest neighbour.
    QCOMPARE(QString::number(voltageCell.at(1).toDouble(), 'g', 17),
             QString::number(229.3, 'g', 17));
}

KARVEL_TEST_MAIN(TestCurveRecordingWindow)
#include "tst_curverecording_window.moc"
