// What the user set survives a full disk: the serial settings when the port is opened or a
// setting changed, and the branding file, each written on a small file system filled to the
// last byte. The old file stays whole, and the message names the file and the cause.
#include "appfolder.h"
#include "communication.h"
#include "fulldisk.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "logoinfodialog.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "searchdevicepanel.h"
#include "testmessages.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

const QString kCause = QStringLiteral("No space left on device");

// A file that cannot be opened reads as the "<missing>" marker. A before/after comparison
// therefore still fails when a write removed a file that was readable before.
QByteArray content(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Whatever a failed write left beside the file.
QStringList leftovers(const QString &folder)
{
    // QDir::Hidden is included so that dot-prefixed temporaries count too. An empty list means
    // nothing was left beside the files.
    return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void openPort_data();
    void openPort();
    void changeSetting();
    void brandingFile();

private:
    QString settingsPath() const
    {
        return m_fixture->filePath(QStringLiteral("xml/communication.xml"));
    }

    // Both members are made in initTestCase. The fixture's folder lies on this small file system,
    // so cleanupTestCase resets the fixture before the disk.
    std::unique_ptr<FullDisk> m_disk;
    std::unique_ptr<LineFixture> m_fixture;
};

void TestFullDisk::initTestCase()
{
    initKarvelResources();
    m_disk = std::make_unique<FullDisk>(512);
    // If the small file system cannot be made, every case is skipped with the refusal's reason
    // instead of failing.
    if (!m_disk->isValid()) {
        KARVEL_SKIP_ON_PURPOSE(qPrintable(m_disk->refusal()));
    }
    // The program's folder is placed on the small file system, so every settings write the code
    // under test makes lands where fill() can exhaust the space.
    const QString app = m_disk->filePath(QStringLiteral("app"));
    QVERIFY(QDir().mkpath(app + QStringLiteral("/xml")));
    AppFolder::setPath(app);
    m_fixture = std::make_unique<LineFixture>(app);
    QVERIFY(m_fixture->startLine());
    qApp->setProperty("deviceAddress", QStringLiteral("E201"));
}

void TestFullDisk::init()
{
    // Each case starts with free space and a freshly written settings file naming the line's
    // master port. A change made or refused in one case then cannot carry into the next.
    m_disk->release();
    QVERIFY(
        SimulatedLine::writeCommunicationXml(m_fixture->path(), m_fixture->line().masterPort()));
    ModBus *bus = ModBus::instance();
    if (bus->connected) {
        bus->disconnectDevice();
    }
    // The disconnect is polled rather than checked once, and the second openPort row leaves the
    // bus connected.
    QTRY_VERIFY(!bus->connected);
}

void TestFullDisk::cleanup()
{
    m_disk->release();
}

void TestFullDisk::cleanupTestCase()
{
    // A skipped initTestCase leaves m_fixture null, and then the bus is not touched at all.
    if (m_fixture) {
        ModBus::instance()->disconnectDevice();
        delete ModBus::instance();
    }
    m_fixture.reset();
    AppFolder::setPath(QString());
    m_disk.reset();
}

void TestFullDisk::openPort_data()
{
    QTest::addColumn<bool>("otherPort");
    // Another port must be stored before the link opens it; the one the file names needs
    // no write, so it opens on a full disk too.
    QTest::newRow("another port: nothing opened, the settings kept") << true;
    QTest::newRow("the stored port opens without a write") << false;
}

void TestFullDisk::openPort()
{
    QFETCH(bool, otherPort);
    const QByteArray before = content(settingsPath());

    SearchDevicePanel panel;
    auto *ports = panel.findChild<QComboBox *>(QStringLiteral("cmbCommPort"));
    if (otherPort) {
        // A port the file does not name makes the open a change that must be stored first.
        ports->insertItem(0, QStringLiteral("ttyElsewhere"));
        ports->setCurrentIndex(0);
    } else {
        ports->setCurrentIndex(ports->findText(m_fixture->line().masterPort()));
        QCOMPARE(ports->currentText(), m_fixture->line().masterPort());
    }
    // The disk is filled only after the panel is built and the port chosen, so the click's own
    // write is the one that meets the full disk.
    QVERIFY(m_disk->fill());

    ModBus *bus = ModBus::instance();
    // Zero reconnect requests shows the link was not asked to open after storing failed.
    QSignalSpy requests(bus, &ModBus::reconnectDeviceSignal);
    MessageWatcher catcher;
    auto *button = panel.findChild<QToolButton *>(QStringLiteral("btnOpenComm"));
    button->click();
    // The button is enabled again once the click's work has ended, or the wait fails after 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);

    QCOMPARE(content(settingsPath()), before);
    QCOMPARE(leftovers(m_fixture->filePath(QStringLiteral("xml"))), QStringList());
    if (otherPort) {
        // Exactly one message is expected, naming the file in native separators and the cause.
        QTRY_COMPARE(catcher.texts().size(), 1);
        const QString text = catcher.texts().first();
        QVERIFY2(text.contains(QDir::toNativeSeparators(settingsPath())), qPrintable(text));
        QVERIFY2(text.contains(kCause), qPrintable(text));
        QCOMPARE(requests.count(), 0);
        QVERIFY(!bus->connected);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(bus->connected, 5000);
        QCOMPARE(catcher.texts(), QStringList());
    }
}

void TestFullDisk::changeSetting()
{
    const QByteArray before = content(settingsPath());
    Communication page;
    auto *baud = page.findChild<QComboBox *>(QStringLiteral("comValueBaudRate"));
    // 9600 is the rate held in the file that init wrote, so this checks the page loaded it.
    QCOMPARE(baud->currentText(), QStringLiteral("9600"));
    QVERIFY(m_disk->fill());
    QSignalSpy reconfigured(&page, &Communication::reConfigDeviceComm);
    MessageWatcher catcher;

    baud->setCurrentIndex(baud->findText(QStringLiteral("19200")));

    QTRY_COMPARE(catcher.texts().size(), 1);
    QVERIFY2(catcher.texts().first().contains(kCause), qPrintable(catcher.texts().first()));
    QVERIFY2(catcher.texts().first().contains(QDir::toNativeSeparators(settingsPath())),
             qPrintable(catcher.texts().first()));
    QCOMPARE(content(settingsPath()), before);
    // The page shows what the link will use.
    QCOMPARE(baud->currentText(), QStringLiteral("9600"));
    // No reconfigure signal: the link keeps the old rate.
    QCOMPARE(reconfigured.count(), 0);

    // With space freed, the same change is stored and signalled once. The earlier refusal
    // therefore came from the full disk alone.
    m_disk->release();
    baud->setCurrentIndex(baud->findText(QStringLiteral("19200")));
    QVERIFY(content(settingsPath()).contains("<commBaudRate>19200</commBaudRate>"));
    QCOMPARE(reconfigured.count(), 1);
}

void TestFullDisk::brandingFile()
{
    const QString path = LogoInfoDialog::brandingFile();
    const QByteArray before = "VGl0bGU=\n\nbG9nbw==\n\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The old branding file is written while space is free, so there is something whole to
        // compare against.
        file.write(before);
    }
    LogoInfoDialog dialog;
    // A changed title gives OK something new to store.
    dialog.findChild<QLineEdit *>(QStringLiteral("txtTitle"))->setText(QStringLiteral("Solar"));
    QVERIFY(m_disk->fill());
    MessageWatcher catcher;
    dialog.findChild<QPushButton *>(QStringLiteral("btnOk"))->click();

    QTRY_COMPARE(catcher.texts().size(), 1);
    QVERIFY2(catcher.texts().first().contains(kCause), qPrintable(catcher.texts().first()));
    QVERIFY2(catcher.texts().first().contains(QDir::toNativeSeparators(path)),
             qPrintable(catcher.texts().first()));
    QCOMPARE(content(path), before);
    // The failed save leaves the dialog rejected, not accepted.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The program's folder, where init's fixture lives, is checked for leftover part files.
    QCOMPARE(leftovers(m_fixture->path()), QStringList());
}

KARVEL_TEST_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
