// A unit that answers later than the link waits, against the simulated line: the main page
// with its curve panel, built as the program builds it. Whatever the unit sends late, no
// label, fault line or row of the table Curve may show a value the unit did not send for
// that register; once the unit answers at normal pace again, its values come back.
#include "curvefolder.h"
#include "devicemainpage.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "linktiming.h"
#include "modbus.h"
#include "programfolder.h"
#include "programwindow.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "treeitem.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// What the unit holds for the main page's two frames, fixed for the whole test. Neighbours
// differ, so a reply taken for another request shows.
QMap<int, int> unitRegisters()
{
    QMap<int, int> registers;
    for (int reg = 0x0210; reg <= 0x022F; ++reg) {
        registers.insert(reg, 1000 + (reg - 0x0210) * 37);
    }
    registers[0x0210] = 4;  // line mode
    registers[0x0211] = 1;  // solar first
    registers[0x0212] = 2;  // absorption
    registers[0x0219] = 28; // load, %
    registers[0x021F] = 76; // battery, %
    registers[0x0226] = 0;  // AGM
    registers[0x0230] = 1841;
    registers[0x0231] = 2311;
    registers[0x0232] = 123;
    registers[0x0233] = 45;
    for (int reg = 0x0250; reg <= 0x0253; ++reg) {
        registers.insert(reg, 0); // no faults
    }
    return registers;
}

} // namespace

class TestLateRepliesLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lateRepliesShowNothingWrong();

private:
    QMap<QString, QString> labelTexts(const DeviceMainPage &page) const;
    // Stored values of the unit's curves by register, each once.
    QMap<int, QSet<double>> curveValues(int unit);

    std::unique_ptr<CurveFolder> m_folder = std::make_unique<CurveFolder>();
    LineFixture m_fixture{m_folder->path()};
    SimulatedLine &m_line = m_fixture.line();
};

void TestLateRepliesLine::initTestCase()
{
    initKarvelResources();
    QVERIFY2(m_folder->error().isEmpty(), qPrintable(m_folder->error()));
    QVERIFY(m_folder->installXml(QStringLiteral("information.xml")));
    QVERIFY(m_folder->installCurveXml(500));
    QVERIFY(m_folder->writeXml(
        QStringLiteral("app.xml"),
        "<node><deviceAddress>E201</deviceAddress><infoInterval>1000</infoInterval>"
        "<logInterval>1000</logInterval><frameInterval>20</frameInterval>"
        "<dbInterval>200</dbInterval></node>"));
    qApp->setProperty("language", QStringLiteral("en"));

    // The unit an earlier search found.
    const QString stored = storeStandAloneUnits(m_fixture, {1});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));

    // The late unit is late against the short reply timeout, so each of its failed exchanges
    // costs a fraction of the installed second.
    m_fixture.useShortTimeouts();
    QVERIFY(m_fixture.startLine());
    const QMap<int, int> registers = unitRegisters();
    for (auto it = registers.cbegin(); it != registers.cend(); ++it) {
        QVERIFY(m_line.setRegisterValue(1, it.key(), it.value()));
    }
}

QMap<QString, QString> TestLateRepliesLine::labelTexts(const DeviceMainPage &page) const
{
    QMap<QString, QString> texts;
    for (const QLabel *label : page.valueLabels()) {
        texts.insert(label->objectName(), label->text());
    }
    return texts;
}

QMap<int, QSet<double>> TestLateRepliesLine::curveValues(int unit)
{
    QMap<int, QSet<double>> values;
    const QList<QVariantMap> rows =
        m_folder->curveRows(QStringLiteral("device=?"), QVariantList{unit});
    for (const QVariantMap &row : rows) {
        values[row.value(QStringLiteral("address")).toInt()].insert(
            row.value(QStringLiteral("value")).toDouble());
    }
    return values;
}

void TestLateRepliesLine::lateRepliesShowNothingWrong()
{
    ProgramWindow window;
    QVERIFY(QTest::qWaitForWindowExposed(&window.home));
    auto *page = window.home.findChild<DeviceMainPage *>();
    QVERIFY(page);
    QSignalSpy faults(page, &DeviceMainPage::reportFault);
    // The unit answers the online probe as the port opens and is selected.
    QVERIFY(m_fixture.openPort());
    QTRY_COMPARE_WITH_TIMEOUT(ProgramWindow::selectedAddress(), 1, 20000);

    // At normal pace: what the unit's registers look like on the page and in the table.
    QTRY_COMPARE_WITH_TIMEOUT(
        page->findChild<QLabel *>(QStringLiteral("lblValueMachineState"))->text(),
        QStringLiteral("Line mode"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        !page->findChild<QLabel *>(QStringLiteral("lblValueTotal1"))->text().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(curveValues(1).size() >= 9, 15000);
    const QMap<QString, QString> truth = labelTexts(*page);
    const QMap<int, QSet<double>> storedTruth = curveValues(1);
    for (auto it = storedTruth.cbegin(); it != storedTruth.cend(); ++it) {
        QVERIFY2(it.value().size() == 1, qPrintable(QString::number(it.key(), 16)));
    }

    // Everything the labels show from now on, sampled far more often than they change.
    QMap<QString, QSet<QString>> shown;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&]() {
        const QMap<QString, QString> texts = labelTexts(*page);
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            shown[it.key()].insert(it.value());
        }
    });
    sampler.start(10);

    // Later than the reply timeout and its retry: the page's reads fail until the probe they
    // bring forward finds the unit silent, and the link asks it nothing more.
    const auto framesToOne = [this] {
        const QStringList frames = m_line.receivedFrames();
        return int(std::count_if(frames.cbegin(), frames.cend(), [](const QString &frame) {
            return frame.startsWith(QLatin1String("01 "));
        }));
    };
    const int framesBefore = framesToOne();
    const int late = 3 * LinkTiming::current().replyTimeoutMs;
    QVERIFY(m_line.command(QStringLiteral("delay 1 %1").arg(late)).startsWith(QLatin1String("ok")));
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture.bus()->lineState().silentUnits.contains(1), 60000);
    // At least a read and the probe went out, each with its retry, all answered late.
    QVERIFY2(framesToOne() >= framesBefore + 2 * 2,
             qPrintable(QString::number(framesToOne() - framesBefore)));
    // The probe that found it silent marked its entry so.
    QTRY_COMPARE_WITH_TIMEOUT(window.entry(1)->itemType(), 'R', 10000);
    QSignalSpy heard(ModBus::instance(), &ModBus::checkDeviceOnlineResult);
    QVERIFY(m_line.command(QStringLiteral("delay 1 0")).startsWith(QLatin1String("ok")));
    // The link asks a unit it found silent nothing until a probe hears it again: the tree's
    // next round of the online probe, which marks it answering.
    QTRY_COMPARE_WITH_TIMEOUT(window.entry(1)->itemType(), 'G', 20000);
    QVERIFY(heard.contains(QList<QVariant>{1, true}));
    QCOMPARE(ProgramWindow::selectedAddress(), 1);

    // At normal pace again every label comes back to the unit's value, and stays so over the
    // page's next four answers.
    QSignalSpy answers(ModBus::instance(), &ModBus::readRegisterValueResult);
    QTRY_VERIFY_WITH_TIMEOUT(labelTexts(*page) == truth, 20000);
    const int answersBack = answers.count();
    QTRY_VERIFY_WITH_TIMEOUT(answers.count() >= answersBack + 4, 20000);
    sampler.stop();

    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        QSet<QString> wrong = it.value();
        wrong.remove(truth.value(it.key()));
        wrong.remove(QString());
        QVERIFY2(
            wrong.isEmpty(),
            qPrintable(QStringLiteral("%1 showed %2 for %3")
                           .arg(it.key(), QStringList(wrong.values()).join(QLatin1String(" | ")),
                                truth.value(it.key()))));
    }
    for (const QList<QVariant> &fault : faults) {
        QVERIFY2(fault.at(1).toString().isEmpty(), qPrintable(fault.at(1).toString()));
    }
    const QMap<int, QSet<double>> stored = curveValues(1);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        QVERIFY2(
            it.value() == storedTruth.value(it.key()),
            qPrintable(
                QStringLiteral("Curve holds for register %1: %2").arg(it.key(), 0, 16).arg([&]() {
                    QStringList values;
                    for (const double v : it.value()) {
                        values << QString::number(v);
                    }
                    return values.join(QLatin1String(", "));
                }())));
    }
}

KARVEL_TEST_MAIN(TestLateRepliesLine)
#include "tst_latereplies_line.moc"
