#include "deviceinformation.h"
#include "devicetree.h"
#include "karvelresources.h"
#include "languageswitch.h"
#include "linefixture.h"
#include "linktiming.h"
#include "messagewatcher.h"
#include "meteorlinecontrol.h"
#include "modbus.h"
#include "programfolder.h"
#include "programwindow.h"
#include "searchdevicepanel.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "testtime.h"
#include "treeitem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

QString text(const DeviceInformation &dialog, const char *name)
{
    const auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
}

const char *const ValueLabels[] = {"lblValueSoftVer1", "lblValueSoftVer2", "lblValueBulid",
                                   "lblValueRate", "lblValueSn"};

// Reads of unit 1 that start in its information registers (0x0014..0x0027).
QStringList informationReads(const QStringList &frames)
{
    QStringList reads;
    for (const QString &frame : frames) {
        const QByteArray bytes = QByteArray::fromHex(frame.toLatin1());
        if (bytes.size() >= 4 && bytes.at(0) == 1 && bytes.at(1) == 3) {
            const int first = (quint8(bytes.at(2)) << 8) | quint8(bytes.at(3));
            if (first >= 0x0014 && first <= 0x0027) {
                reads << frame;
            }
        }
    }
    return reads;
}

bool isProbeOfUnitOne(const QString &frame)
{
    return frame.startsWith(QLatin1String("01 03 e2 01 00 01"));
}

bool allEmpty(const DeviceInformation &dialog)
{
    for (const char *name : ValueLabels) {
        if (!text(dialog, name).isEmpty()) {
            return false;
        }
    }
    return true;
}

} // namespace

// The device information dialog against the simulated line and the installed description:
// it shows the selected device's information only, and nothing of a device no longer selected.
// The dialog is the window's, built as the program builds it, on its communication page, where
// nothing else reads the units; the unit is the one the window selects or a person clicks.
class TestDeviceInformation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void readsTheSelectedDevice();
    void clearedOnDeviceChange();
    void selectionMovesDuringRead();
    void otherServersIgnored();
    void decoding_data();
    void decoding();
    void deviceTextIsPlainText();
    void notConnectedReadsNothing();
    void failedReadAskedAgain_data();
    void failedReadAskedAgain();
    void unansweredAndRefusedFields_data();
    void unansweredAndRefusedFields();
    void refusedFieldFollowsTheLanguage();
    void confirmationOverTheDialog_data();
    void confirmationOverTheDialog();
    void slowUnitShowsItsOwnValues_data();
    void slowUnitShowsItsOwnValues();

private:
    // The window on its communication page, the port still closed.
    DeviceInformation *startWindow();
    // Opens the port; the window selects unit 1, the first to answer its online probe.
    bool openPort();
    // The reads of unit 1's information registers the simulator receives from now until the
    // online probe has asked unit 1 twice: a span longer than the installed probe interval.
    // False, with a warning, when the probe never asked.
    bool informationReadsOverProbes(QStringList *reads);

    LineFixture m_fixture;
    SimulatedLine &m_line = m_fixture.line();
    std::unique_ptr<ProgramWindow> m_window;
    ModBus *m_bus = nullptr;
    DeviceInformation *m_decoder = nullptr;
};

void TestDeviceInformation::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    QVERIFY(m_fixture.installXml(QStringLiteral("information.xml")));
    QVERIFY(m_fixture.installXml(QStringLiteral("app.xml")));
    const QString paced = setFrameInterval(m_fixture, 20);
    QVERIFY2(paced.isEmpty(), qPrintable(paced));
    qApp->setProperty("language", "en");

    // The dialog asks again for what went unanswered after a fraction of its installed three
    // seconds, as the online probe's rounds come sooner here: the cases that wait for a retry
    // or for its absence wait that much less.
    DeviceInformation::setRetryMs(TestTime::scaled(800));

    QVERIFY(m_fixture.startLine());
    // Unit 2 is another build of the same model.
    QVERIFY(m_line.setRegisterValue(2, 0x0014, 201));
    QVERIFY(m_line.setRegisterValue(2, 0x0020, 0x5858));
    QVERIFY(m_line.setRegisterValue(2, 0x001E, 3000));
}

void TestDeviceInformation::init()
{
    // The rows of the decoding test share one window, which goes before the next test.
    if (m_window && qstrcmp(QTest::currentTestFunction(), "decoding") == 0) {
        return;
    }
    if (m_window) {
        QVERIFY(m_fixture.drain());
        m_decoder = nullptr;
        m_window.reset();
    }
    // The short test timeout from the case's port opening on: the units answer at once, but a
    // silent or late one costs a fraction of the installed second. The case that reads the
    // selected unit keeps the installed timing.
    if (qstrcmp(QTest::currentTestFunction(), "readsTheSelectedDevice") == 0 ||
        QByteArray(QTest::currentDataTag()).endsWith("installed timing")) {
        LinkTiming::set(LinkTiming());
        SearchDevicePanel::setSearchSilenceMs(0);
    } else {
        m_fixture.useShortTimeouts();
    }
    // Three units an earlier search found; a search of a case leaves its own tree behind.
    const QString built = TestDatabase::build(m_fixture.path());
    QVERIFY2(built.isEmpty(), qPrintable(built));
    const QString stored = storeStandAloneUnits(m_fixture, {1, 2, 3});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));
}

void TestDeviceInformation::cleanupTestCase()
{
    m_decoder = nullptr;
    m_window.reset();
}

void TestDeviceInformation::cleanup()
{
    // The rows of the decoding test share one dialog and its selection.
    if (qstrcmp(QTest::currentTestFunction(), "decoding") == 0) {
        return;
    }
    // Requests the unit has read already keep their delay; the drain waits for them.
    m_line.command(QStringLiteral("delay 1 0"));
    // The window goes whatever the drain found: the next case makes its own.
    const bool drained = m_fixture.drain();
    m_decoder = nullptr;
    m_window.reset();
    m_bus = nullptr;
    const QString paced = setFrameInterval(m_fixture, 20);
    QVERIFY2(paced.isEmpty(), qPrintable(paced));
    m_line.command(QStringLiteral("exception 1 off"));
    DeviceTree::setOnlineIntervalMs(0);
    QVERIFY(drained);
}

DeviceInformation *TestDeviceInformation::startWindow()
{
    if (!ProgramWindow::remake(m_window)) {
        return nullptr;
    }
    m_bus = ModBus::instance();
    if (!m_window->showPage("btnCommunication")) {
        return nullptr;
    }
    return m_window->home.findChild<DeviceInformation *>();
}

bool TestDeviceInformation::openPort()
{
    return m_window->openPort(m_fixture);
}

void TestDeviceInformation::readsTheSelectedDevice()
{
    DeviceInformation *shown = startWindow();
    QVERIFY(shown);
    DeviceInformation &dialog = *shown;
    QVERIFY(allEmpty(dialog));
    QCOMPARE(text(dialog, "lblNameSoftVer1"), QStringLiteral("Software Version 1:"));

    QVERIFY(openPort());
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueSn"), QStringLiteral("KV50482403150017"), 5000);
    QTRY_COMPARE(text(dialog, "lblValueRate"), QStringLiteral("5000W"));
    QCOMPARE(text(dialog, "lblValueSoftVer1"), QStringLiteral("1.23"));
    QCOMPARE(text(dialog, "lblValueSoftVer2"), QStringLiteral("1.05"));
    QCOMPARE(text(dialog, "lblValueBulid"), QStringLiteral("20240315"));
    QCOMPARE(text(dialog, "lblNameSoftVer1"), QStringLiteral("Main CPU firmware:"));
    QCOMPARE(text(dialog, "lblNameSn"), QStringLiteral("Product SN:"));
    QCOMPARE(dialog.lastDevice(), 1);

    // The same device again reads nothing more: whatever a pass asked would be on the wire
    // ahead of the barrier's reads.
    m_line.clearReceivedFrames();
    dialog.refresh();
    QStringList before;
    QVERIFY(m_fixture.barrier(1, &before));
    QCOMPARE(withoutProbes(before), QStringList());

    // A language switch shows the form's names until the next device.
    qApp->setProperty("language", "cn");
    dialog.translate();
    QCOMPARE(text(dialog, "lblNameSoftVer1"), QStringLiteral("Software Version 1:"));
    QCOMPARE(text(dialog, "lblValueSoftVer1"), QStringLiteral("1.23"));
    qApp->setProperty("language", "en");
}

void TestDeviceInformation::clearedOnDeviceChange()
{
    DeviceInformation *shown = startWindow();
    QVERIFY(shown);
    DeviceInformation &dialog = *shown;
    QVERIFY(openPort());
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueRate"), QStringLiteral("5000W"), 5000);

    QVERIFY(m_window->select(2));
    QVERIFY(allEmpty(dialog));
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueRate"), QStringLiteral("3000W"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueSn"), QStringLiteral("XX50482403150017"), 5000);
    QTRY_COMPARE(text(dialog, "lblValueSoftVer1"), QStringLiteral("2.01"));
    QCOMPARE(dialog.lastDevice(), 2);

    // No selection while a search of unit 1 runs, then unit 1 again as the search finds it:
    // it is read again, not shown from memory.
    QVERIFY(m_window->startSearch(1, 1));
    QCOMPARE(ProgramWindow::selectedAddress(), 0);
    QVERIFY(allEmpty(dialog));
    QCOMPARE(dialog.lastDevice(), 0);
    QObject watch;
    int selected = 0;
    bool emptyWhenSelected = false;
    connect(&m_window->home, &Home::deviceSelected, &watch, [&] {
        selected = ProgramWindow::selectedAddress();
        emptyWhenSelected = allEmpty(dialog);
    });
    QVERIFY(m_window->waitForSearchEnd());
    QTRY_COMPARE_WITH_TIMEOUT(selected, 1, 10000);
    QVERIFY(emptyWhenSelected);
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueRate"), QStringLiteral("5000W"), 5000);
    // The fields arrive one request after another; under load the number comes later.
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueSn"), QStringLiteral("KV50482403150017"), 5000);
}

void TestDeviceInformation::selectionMovesDuringRead()
{
    // Long pauses, so the selection can move while the dialog waits between requests.
    const QString paced = setFrameInterval(m_fixture, 400);
    QVERIFY2(paced.isEmpty(), qPrintable(paced));
    DeviceInformation *shown = startWindow();
    QVERIFY(shown);
    DeviceInformation &dialog = *shown;
    QSignalSpy asked(m_bus, &ModBus::readDeviceInfoValueSignal);
    QVERIFY(openPort());
    QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 5000);

    QVERIFY(m_window->select(2));
    m_line.clearReceivedFrames();
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueSn"), QStringLiteral("XX50482403150017"),
                              10000);
    QTRY_COMPARE(text(dialog, "lblValueRate"), QStringLiteral("3000W"));
    QTRY_COMPARE(text(dialog, "lblValueSoftVer1"), QStringLiteral("2.01"));
    // The pass for the first device stopped at its wait; nothing more went to it.
    for (const QString &frame : withoutProbes(m_line.receivedFrames())) {
        QVERIFY2(frame.startsWith(QLatin1String("02 03")), qPrintable(frame));
    }
}

void TestDeviceInformation::otherServersIgnored()
{
    DeviceInformation *shown = startWindow();
    QVERIFY(shown);
    DeviceInformation &dialog = *shown;
    QVERIFY(openPort());
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueSn"), QStringLiteral("KV50482403150017"), 5000);

    // Another page asking unit 2 for the same registers: its answer is not this device's.
    QSignalSpy results(m_bus, &ModBus::readDeviceInfoValueResult);
    m_bus->readDeviceInfoValue(2, 0x0020, 8);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 5000);
    QCOMPARE(results.at(0).at(0).toInt(), 2);
    QCOMPARE(text(dialog, "lblValueSn"), QStringLiteral("KV50482403150017"));

    dialog.readDeviceInfoValueResult(-1, -1, QVariant(QVariantList()));
    dialog.readDeviceInfoValueResult(3, 0x0014, QVariant(QVariantList{999}));
    dialog.readDeviceInfoValueResult(1, 0x0014, QVariant());
    QCOMPARE(text(dialog, "lblValueSoftVer1"), QStringLiteral("1.23"));
}

void TestDeviceInformation::decoding_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QVariantList>("registers");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");

    QTest::newRow("version of hundredths") << 0x0014 << QVariantList{5} << "lblValueSoftVer1"
                                           << "0.05";
    QTest::newRow("empty version keeps the text") << 0x0015 << QVariantList{} << "lblValueSoftVer2"
                                                  << "1.05";
    QTest::newRow("second version") << 0x0015 << QVariantList{1234, 9} << "lblValueSoftVer2"
                                    << "12.34";
    QTest::newRow("build time skips zeros")
        << 0x0016 << QVariantList{50, 48, 0, 50} << "lblValueBulid"
        << "202";
    QTest::newRow("build time emptied") << 0x0016 << QVariantList{} << "lblValueBulid"
                                        << "";
    QTest::newRow("serial number without zero bytes")
        << 0x0020 << QVariantList{0x4142, 0x0043, 0, 0x4400, 0x0000} << "lblValueSn"
        << "ABCD";
    QTest::newRow("serial number of zeros") << 0x0020 << QVariantList{0, 0} << "lblValueSn"
                                            << "";
    QTest::newRow("power rating") << 0x001E << QVariantList{3500} << "lblValueRate"
                                  << "3500W";
}

void TestDeviceInformation::decoding()
{
    QFETCH(int, address);
    QFETCH(QVariantList, registers);
    QFETCH(QString, label);
    QFETCH(QString, text);

    // One dialog for all rows: it reads the device once, then each row is one result.
    if (!m_decoder) {
        m_decoder = startWindow();
        QVERIFY(m_decoder);
        QVERIFY(openPort());
        QTRY_COMPARE_WITH_TIMEOUT(::text(*m_decoder, "lblValueRate"), QStringLiteral("5000W"),
                                  5000);
        QTRY_COMPARE(::text(*m_decoder, "lblValueSn"), QStringLiteral("KV50482403150017"));
    }
    QCOMPARE(m_decoder->lastDevice(), 1);

    m_decoder->readDeviceInfoValueResult(1, address, QVariant(registers));
    const QString shown = ::text(*m_decoder, label.toLatin1().constData());
    QCOMPARE(shown, text);
    QVERIFY(!shown.contains(QChar(0)));
}

void TestDeviceInformation::deviceTextIsPlainText()
{
    // Markup in what a unit reports is its text, not a layout to draw.
    const QByteArray serial = "<h1>SN</h1>";
    for (int i = 0; i < 8; ++i) {
        const int high = 2 * i < serial.size() ? uchar(serial.at(2 * i)) : 0;
        const int low = 2 * i + 1 < serial.size() ? uchar(serial.at(2 * i + 1)) : 0;
        QVERIFY(m_line.setRegisterValue(3, 0x0020 + i, high << 8 | low));
    }
    const QByteArray build = "<u>2</u>";
    for (int i = 0; i < 8; ++i) {
        QVERIFY(m_line.setRegisterValue(3, 0x0016 + i, uchar(build.at(i))));
    }

    DeviceInformation *shown = startWindow();
    QVERIFY(shown);
    DeviceInformation &dialog = *shown;
    dialog.show();
    QVERIFY(openPort());
    QVERIFY(m_window->select(3));
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueSn"), QString::fromLatin1(serial), 5000);
    QTRY_COMPARE(text(dialog, "lblValueBulid"), QString::fromLatin1(build));
    for (const char *name : {"lblValueSn", "lblValueBulid"}) {
        const auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
        QVERIFY(label);
        // Drawn as written: as wide as its characters, not a heading of two letters.
        const int written = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(label->sizeHint().width() >= written,
                 qPrintable(QStringLiteral("%1 is %2 wide, its text %3")
                                .arg(QLatin1String(name))
                                .arg(label->sizeHint().width())
                                .arg(written)));
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
}

void TestDeviceInformation::notConnectedReadsNothing()
{
    // The port is closed: a click on the unit selects nothing, and nothing is read.
    DeviceInformation *shown = startWindow();
    QVERIFY(shown);
    DeviceInformation &dialog = *shown;
    QVERIFY(!m_bus->connected);
    QVERIFY(m_window->entry(1));
    QTest::mouseClick(m_window->entry(1), Qt::LeftButton);
    dialog.refresh();
    QCOMPARE(dialog.lastDevice(), 0);
    QVERIFY(allEmpty(dialog));

    QVERIFY(openPort());
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueRate"), QStringLiteral("5000W"), 5000);
}

void TestDeviceInformation::failedReadAskedAgain_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("refused");
    // The unit is busy once, for the first pass after the port opens.
    QTest::newRow("every field refused once")
        << "exception 1 0x0014-0x0027 6"
        << QStringList(std::begin(ValueLabels), std::end(ValueLabels));
    QTest::newRow("the serial number refused once")
        << "exception 1 0x0020-0x0027 6" << QStringList{"lblValueSn"};
}

void TestDeviceInformation::failedReadAskedAgain()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, refused);
    DeviceInformation *shown = startWindow();
    QVERIFY(shown);
    DeviceInformation &dialog = *shown;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(m_line.command(fault), QStringLiteral("ok"));
    QSignalSpy results(m_bus, &ModBus::readDeviceInfoValueResult);
    QVERIFY(openPort());
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(results.cbegin(), results.cend(),
                    [](const QList<QVariant> &result) { return result.at(2).toList().isEmpty(); }),
        5000);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 5, 5000);
    for (const QString &label : qAsConst(refused)) {
        QVERIFY2(text(dialog, label.toLatin1().constData()).isEmpty(), qPrintable(label));
    }
    QCOMPARE(m_line.command(SimulatedLine::faultOff(fault)), QStringLiteral("ok"));

    // The unit answers again: what it refused is asked again and shows, with no click.
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueSn"), QStringLiteral("KV50482403150017"),
                              10000);
    QTRY_COMPARE(text(dialog, "lblValueRate"), QStringLiteral("5000W"));
    QCOMPARE(text(dialog, "lblValueSoftVer1"), QStringLiteral("1.23"));
    QCOMPARE(text(dialog, "lblValueSoftVer2"), QStringLiteral("1.05"));
    QCOMPARE(text(dialog, "lblValueBulid"), QStringLiteral("20240315"));

    // Once every field has its answer nothing more is asked: the pass that follows the one that
    // read them asks nothing, and none follows it.
    QTimer *retry = nullptr;
    for (QTimer *timer : dialog.findChildren<QTimer *>()) {
        if (timer->isSingleShot() && timer->interval() == DeviceInformation::retryMs()) {
            retry = timer;
        }
    }
    QVERIFY(retry);
    m_line.clearReceivedFrames();
    if (retry->isActive()) {
        QSignalSpy retried(retry, &QTimer::timeout);
        QVERIFY(retried.wait(2 * DeviceInformation::retryMs()));
    }
    QVERIFY(!retry->isActive());
    QStringList before;
    QVERIFY(m_fixture.barrier(1, &before));
    QCOMPARE(withoutProbes(before), QStringList());
    QVERIFY(!retry->isActive());
}

bool TestDeviceInformation::informationReadsOverProbes(QStringList *reads)
{
    m_line.clearReceivedFrames();
    const bool probed = QTest::qWaitFor(
        [this] {
            const QStringList frames = m_line.receivedFrames();
            return std::count_if(frames.cbegin(), frames.cend(), isProbeOfUnitOne) >= 2;
        },
        TestTime::scaled(20000));
    if (!probed) {
        qWarning() << "the online probe did not ask unit 1 twice";
        return false;
    }
    *reads = informationReads(m_line.receivedFrames());
    return true;
}

void TestDeviceInformation::unansweredAndRefusedFields_data()
{
    // A fault on the serial number's registers from the port's opening on.
    QTest::addColumn<QString>("fault");
    // What the serial number shows while the unit keeps to it.
    QTest::addColumn<QString>("shown");
    // Asked again every little while the dialog is on screen, or once at its opening.
    QTest::addColumn<bool>("askedWhileShown");

    QTest::newRow("refused, no such register") << "exception 1 0x0020-0x0027 2"
                                               << "Refused (exception 2)" << false;
    // A busy unit says it will answer later: no refusal.
    QTest::newRow("unanswered, busy") << "exception 1 0x0020-0x0027 6"
                                      << "" << true;
    QTest::newRow("unanswered, bad CRC") << "bad-crc 1 on @0x0020-0x0027"
                                         << "" << true;
}

// The dialog is built at start-up and follows the selection while hidden: what it asks again
// must stay bounded. A refusal is an answer, asked again at the next opening or selection; a
// read without an answer is asked again only while a person looks at the dialog.
void TestDeviceInformation::unansweredAndRefusedFields()
{
    QFETCH(QString, fault);
    QFETCH(QString, shown);
    QFETCH(bool, askedWhileShown);

    // Probe rounds a little further apart than the dialog's retry and its pass: a span of one
    // holds at least one retry the dialog would make.
    DeviceTree::setOnlineIntervalMs(DeviceInformation::retryMs() + TestTime::scaled(1000));
    DeviceInformation *made = startWindow();
    QVERIFY(made);
    DeviceInformation &dialog = *made;
    QVERIFY(!dialog.isVisible());
    SimulatedLine::expectClientWarnings(fault);
    QCOMPARE(m_line.command(fault), QStringLiteral("ok"));
    QSignalSpy results(m_bus, &ModBus::readDeviceInfoValueResult);
    QVERIFY(openPort());
    // The pass of the selection has every one of its five results.
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 5, 10000);
    QCOMPARE(text(dialog, "lblValueRate"), QStringLiteral("5000W"));

    // Hidden: nothing asked again, whatever became of the serial number.
    QStringList reads;
    QVERIFY(informationReadsOverProbes(&reads));
    QCOMPARE(reads.join(QLatin1String(", ")), QString());
    QCOMPARE(text(dialog, "lblValueSn"), shown);

    // Opened: the serial number is asked again at once, and then again every little while
    // only when it went unanswered.
    const QString serialRead = QStringLiteral("01 03 00 20 00 08");
    const auto serialReads = [&] {
        const QStringList frames = informationReads(m_line.receivedFrames());
        return int(std::count_if(frames.cbegin(), frames.cend(), [&](const QString &frame) {
            return frame.startsWith(serialRead);
        }));
    };
    m_line.clearReceivedFrames();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (askedWhileShown) {
        // The serial number alone is asked, and each time its result comes.
        results.clear();
        QTRY_VERIFY_WITH_TIMEOUT(results.count() >= 2, 20000);
        QVERIFY(serialReads() >= 2);
    } else {
        // Once at the opening, and not again over a span that holds a retry.
        QTRY_COMPARE_WITH_TIMEOUT(serialReads(), 1, 10000);
        QVERIFY(informationReadsOverProbes(&reads));
        QCOMPARE(reads.join(QLatin1String(", ")), QString());
    }
    QCOMPARE(text(dialog, "lblValueSn"), shown);
    QCOMPARE(text(dialog, "lblValueRate"), QStringLiteral("5000W"));

    // Hidden again: the asking stops.
    dialog.hide();
    if (askedWhileShown) {
        QVERIFY(informationReadsOverProbes(&reads));
        QCOMPARE(reads.join(QLatin1String(", ")), QString());
    }

    // The unit keeps to it no more: the next selection of it asks again, and it shows.
    QCOMPARE(m_line.command(SimulatedLine::faultOff(fault)), QStringLiteral("ok"));
    QVERIFY(m_window->select(2));
    QVERIFY(m_window->select(1));
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueSn"), QStringLiteral("KV50482403150017"),
                              10000);
}

// A field the unit refused says so in the window's language, also after a switch.
void TestDeviceInformation::refusedFieldFollowsTheLanguage()
{
    // The catalogues beside the program, installed as main installs them at start.
    for (const char *file : {"lang_cn.qm", "lang_en.qm"}) {
        QFile::remove(m_fixture.filePath(QLatin1String(file)));
        QVERIFY(QFile::copy(QStringLiteral(KARVEL_TRANSLATIONS_DIR "/") + QLatin1String(file),
                            m_fixture.filePath(QLatin1String(file))));
    }
    LanguageSwitch::installAtStartup({{QStringLiteral("LANGUAGE"), QStringLiteral("en")}});
    QCOMPARE(m_line.command(QStringLiteral("exception 1 0x0020-0x0027 2")), QStringLiteral("ok"));
    DeviceInformation *made = startWindow();
    QVERIFY(made);
    DeviceInformation &dialog = *made;
    QVERIFY(openPort());
    QTRY_COMPARE_WITH_TIMEOUT(text(dialog, "lblValueSn"), QStringLiteral("Refused (exception 2)"),
                              10000);
    QTRY_COMPARE(text(dialog, "lblValueRate"), QStringLiteral("5000W"));

    auto *language = m_window->home.findChild<QToolButton *>(QStringLiteral("btnLang"));
    QVERIFY(language);
    language->click();
    QCOMPARE(qApp->property("language").toString(), QStringLiteral("cn"));
    QCOMPARE(text(dialog, "lblValueSn"), QStringLiteral("设备拒绝（异常码 2）"));
    QCOMPARE(text(dialog, "lblValueRate"), QStringLiteral("5000W"));
    language->click();
    QCOMPARE(text(dialog, "lblValueSn"), QStringLiteral("Refused (exception 2)"));
}

void TestDeviceInformation::confirmationOverTheDialog_data()
{
    // Whether the window system activates the dialog once the question is up: the activation
    // of a click on it can come late, after the question it raised has shown.
    QTest::addColumn<bool>("dialogActivatedLate");
    QTest::newRow("the dialog active") << false;
    QTest::newRow("the dialog activated once the question is up") << true;
}

void TestDeviceInformation::confirmationOverTheDialog()
{
    QFETCH(bool, dialogActivatedLate);
    DeviceInformation *shown = startWindow();
    QVERIFY(shown);
    DeviceInformation &dialog = *shown;
    QVERIFY(openPort());
    // Every field read and the line quiet: whatever reaches the unit later came of the click.
    const auto filled = [&dialog] {
        return std::none_of(std::begin(ValueLabels), std::end(ValueLabels),
                            [&dialog](const char *name) { return text(dialog, name).isEmpty(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(filled(), 10000);
    QVERIFY(m_fixture.drain());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));

    // What the user finds in front of them once the question is up.
    bool transientForDialog = false;
    bool centredOnDialog = false;
    QWidget *active = nullptr;
    QWidget *focus = nullptr;
    QDialog *shownBox = nullptr;
    MessageWatcher user;
    user.steps << [&](QDialog *box) {
        shownBox = box;
        if (dialogActivatedLate) {
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(box));
            QApplication::setActiveWindow(&dialog);
        }
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(box));
        active = QApplication::activeWindow();
        focus = QApplication::focusWidget();
        // The window system keeps a window above the one it is transient for.
        transientForDialog =
            box->windowHandle() && box->windowHandle()->transientParent() == dialog.windowHandle();
        centredOnDialog = dialog.frameGeometry().contains(box->frameGeometry().center());
        // Escape, where the user's keys go.
        QTest::keyClick(focus ? focus : box, Qt::Key_Escape);
    };
    auto *reset = dialog.control()->findChild<QAbstractButton *>(QStringLiteral("btnReset"));
    QVERIFY(reset && reset->isEnabled());
    m_line.clearReceivedFrames();
    QTest::mouseClick(reset, Qt::LeftButton);

    QVERIFY(user.finished());
    QVERIFY(!user.forced());
    QCOMPARE(user.texts(), QStringList{QStringLiteral("Are you sure to reset the device?")});
    QVERIFY(shownBox);
    QVERIFY2(transientForDialog, "the question is not kept above the dialog that raised it");
    QVERIFY(centredOnDialog);
    QCOMPARE(active, static_cast<QWidget *>(shownBox));
    QVERIFY(focus && focus->window() == shownBox);
    // Escape answered No: nothing went to the unit, and the dialog is there to go on with.
    QVERIFY(!shownBox->isVisible());
    QVERIFY(dialog.isVisible());
    QCOMPARE(withoutProbes(m_line.receivedFrames()), QStringList());
    dialog.hide();
}

void TestDeviceInformation::slowUnitShowsItsOwnValues_data()
{
    // How long the unit takes over each request, in turn, in reply timeouts: 1.7 and 1.9 s at
    // the installed second, a fraction of it at the short test timeout.
    QTest::addColumn<double>("lateTimeouts");
    // How far each answer's delay strays from it, drawn afresh for every answer, in percent
    // either way.
    QTest::addColumn<int>("spread");
    // Later than the reply timeout: the unit reads the retry only once it has answered the
    // request, so the retry's answer comes a whole delay after the first one, while the next
    // request may already be out.
    QTest::newRow("1.7 timeouts late") << 1.7 << 0;
    QTest::newRow("1.9 timeouts late") << 1.9 << 0;
    // As real units answer: each answer late by its own time. Some of the 1.9 timeouts come
    // after the retry gave up, and the dialog asks again on its next pass.
    QTest::newRow("1.3 timeouts late, a quarter either way") << 1.3 << 25;
    QTest::newRow("1.9 timeouts late, a fifth either way") << 1.9 << 20;
    QTest::newRow("1.9 timeouts late, a fifth either way, installed timing") << 1.9 << 20;
}

// A unit that answers each request well after the reply timeout: each field shows what the
// unit answered to its own request, not an answer it still owed to an earlier one.
void TestDeviceInformation::slowUnitShowsItsOwnValues()
{
    QFETCH(double, lateTimeouts);
    QFETCH(int, spread);
    const int lateMs = qRound(lateTimeouts * LinkTiming::current().replyTimeoutMs);
    // Qt's client hears the late answers with nothing of theirs open, or run into another
    // answer, and says so.
    TestMessages::allow(
        QStringLiteral("^\\(RTU client\\) Cannot match response with open request"));
    TestMessages::allow(QStringLiteral("^\\(RTU client\\) Discarding response with wrong CRC"));
    // Unit 1 alone in the tree, so it is the one the window selects however slow it is.
    const QString built = TestDatabase::build(m_fixture.path());
    QVERIFY2(built.isEmpty(), qPrintable(built));
    const QString stored = storeStandAloneUnits(m_fixture, {1});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));
    // A delay that varies may take the probe of the unit's address past the retry, and the
    // window would then never select it: the varying delay is held to the dialog's registers.
    const QString held = spread > 0 ? QStringLiteral(" @0x0000-0x00FF") : QString();
    QCOMPARE(m_line.command(QStringLiteral("delay 1 %1~%2%3").arg(lateMs).arg(spread).arg(held)),
             QStringLiteral("ok"));
    // At the installed second an exchange with the unit takes some 4 s, and the line stays
    // about as long for the unit after its prompt answer to a probe (an answer far sooner than
    // its usual ones may be one it owed): the online probe's installed 5 s would put a probe
    // after every field. Every 15 s it comes between every third or fourth, as its 5 s do
    // at the short timeout.
    if (LinkTiming::current().replyTimeoutMs == LinkTiming().replyTimeoutMs) {
        DeviceTree::setOnlineIntervalMs(15000);
    }
    DeviceInformation *shown = startWindow();
    QVERIFY(shown);
    DeviceInformation &dialog = *shown;
    // On screen, as a person reads it: a field whose answer came after the retry gave up is
    // asked again only while the dialog is shown.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(openPort());

    // Each of the five requests and its retry answered in turn, with the online probe's
    // between them.
    const auto filled = [&dialog] {
        for (const char *name : ValueLabels) {
            if (text(dialog, name).isEmpty()) {
                return false;
            }
        }
        return true;
    };
    const auto shownValues = [&dialog] {
        QStringList values;
        for (const char *name : ValueLabels) {
            values << QLatin1String(name) + QLatin1Char('=') + text(dialog, name);
        }
        return values.join(QLatin1String(", "));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(filled(), qPrintable(shownValues()), qMax(30000, 40 * lateMs));
    QCOMPARE(text(dialog, "lblValueSoftVer1"), QStringLiteral("1.23"));
    QCOMPARE(text(dialog, "lblValueSoftVer2"), QStringLiteral("1.05"));
    QCOMPARE(text(dialog, "lblValueBulid"), QStringLiteral("20240315"));
    QCOMPARE(text(dialog, "lblValueRate"), QStringLiteral("5000W"));
    QCOMPARE(text(dialog, "lblValueSn"), QStringLiteral("KV50482403150017"));
    QCOMPARE(dialog.lastDevice(), 1);
    dialog.hide();

    // The next case's window meets no answer the unit still owes to this one's: it reads a
    // request only once it has answered the ones before, so the barrier's answers come last.
    QCOMPARE(m_line.command(QStringLiteral("delay 1 0")), QStringLiteral("ok"));
    QStringList before;
    QVERIFY(m_fixture.barrier(1, &before));
}

KARVEL_TEST_MAIN(TestDeviceInformation)
#include "tst_deviceinformation.moc"
