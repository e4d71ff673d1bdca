// What the window cannot use is told in its notice line, naming the file and the entry, and
// written to the file log: a register address that is no hexadecimal number in a description
// file (in one entry, or in every entry, which leaves a page reading nothing), and a branding
// file whose logo is refused.
#include "windowfixture.h"

#include "apppages.h"
#include "clog.h"
#include "home.h"
#include "karvelresources.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "noticeboard.h"
#include "testmessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QtTest>

#include <memory>

namespace {

// The window as the program makes it, on screen.
struct ShownWindow
{
    ShownWindow() { home.show(); }
    AppPages pages;
    Home home{pages};
};

QLabel *noticeLine(Home &home)
{
    return home.findChild<QLabel *>(QStringLiteral("lblNotice"));
}

void clearNotices()
{
    for (const NoticeBoard::Notice &notice : NoticeBoard::notices()) {
        NoticeBoard::clear(notice.kind);
    }
}

} // namespace

class TestHomeNotices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unusableEntryIsTold_data();
    void unusableEntryIsTold();
    void damagedSettingsFileIsToldAtStart_data();
    void damagedSettingsFileIsToldAtStart();

private:
    bool replaceInFile(const QString &relative, const QByteArray &from, const QByteArray &to,
                       bool every);
    QString logOfToday() const;

    std::unique_ptr<AppFolderFixture> m_app;
};

void TestHomeNotices::initTestCase()
{
    initKarvelResources();
}

void TestHomeNotices::init()
{
    m_app = std::make_unique<AppFolderFixture>();
    QVERIFY(m_app->isValid());
    QVERIFY(m_app->installDescriptions());
    qApp->setProperty("language", QStringLiteral("en"));
    clearNotices();
    // The file log as the program keeps it, in the folder's own log folder.
    CLogOptions options;
    QVERIFY(CLog::init(options));
}

void TestHomeNotices::cleanup()
{
    delete ModBus::instance();
    qApp->setProperty("deviceAddress", QVariant());
    m_app.reset();
    clearNotices();
}

bool TestHomeNotices::replaceInFile(const QString &relative, const QByteArray &from,
                                    const QByteArray &to, bool every)
{
    QFile file(m_app->filePath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray content = file.readAll();
    file.close();
    const int at = content.indexOf(from);
    if (at < 0) {
        return false;
    }
    if (every) {
        content.replace(from, to);
    } else {
        content.replace(at, from.size(), to);
    }
    return m_app->writeFile(relative, content);
}

QString TestHomeNotices::logOfToday() const
{
    QFile log(
        m_app->filePath(QStringLiteral("../logs/%1.log")
                            .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void TestHomeNotices::unusableEntryIsTold_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("entry");
    // Every occurrence of `from` replaced, not only the first.
    QTest::addColumn<bool>("every");
    // A line of the file log that names the entry too; empty where the log is not asked.
    QTest::addColumn<QString>("logged");

    QTest::newRow("information.xml")
        << "xml/information.xml" << QByteArray("0x0211") << QByteArray("0xZ211")
        << "address \"0xZ211\"" << false
        << "information.xml: address \"0xZ211\" is not hexadecimal; the item reads nothing";
    QTest::newRow("curve.xml") << "xml/curve.xml" << QByteArray("0x0218") << QByteArray("volts")
                               << "address \"volts\"" << false
                               << "curve.xml: address \"volts\" is not hexadecimal; the item "
                                  "reads nothing";
    QTest::newRow("app.xml, the probe register")
        << "xml/app.xml" << QByteArray("<deviceAddress>E201") << QByteArray("<deviceAddress>E2G1")
        << "deviceAddress \"E2G1\"" << false << QString();
    QTest::newRow("app.xml, the fault history")
        << "xml/app.xml" << QByteArray("<faultHisAddress>0800")
        << QByteArray("<faultHisAddress>08OO") << "faultHisAddress \"08OO\"" << false << QString();
    // No address of the file can be read: Get all would read nothing, with nothing said.
    QTest::newRow("parameter.xml, every address")
        << "xml/parameter.xml" << QByteArray("<address>") << QByteArray("<address>Z")
        << "address \"ZE100\"" << true
        << "parameter.xml: address \"ZE100\" is not hexadecimal; the item reads nothing";
    // The same for the statistics page: its totals and its series read nothing.
    QTest::newRow("statistics.xml, every address")
        << "xml/statistics.xml" << QByteArray("<address>") << QByteArray("<address>Z")
        << "address \"Z0x0300\"" << true
        << "statistics.xml: address \"Z0x0300\" is not hexadecimal; the item reads nothing";
    // Four lines; the third, the logo, is no picture.
    QTest::newRow("ed.dat, the logo")
        << "ed.dat" << QByteArray() << QByteArray("\n\nbm90IGEgcGljdHVyZQ==\n\n")
        << "logo picture (line 3)" << false << QString();
}

void TestHomeNotices::unusableEntryIsTold()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, entry);
    QFETCH(bool, every);
    QFETCH(QString, logged);
    if (from.isEmpty()) {
        QVERIFY(m_app->writeFile(file, to));
    } else {
        QVERIFY(replaceInFile(file, from, to, every));
    }

    ShownWindow shown;
    Home &home = shown.home;
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QLabel *notice = noticeLine(home);
    QVERIFY(notice);
    const QString expected =
        QStringLiteral("%1, %2: ").arg(QDir::toNativeSeparators(m_app->filePath(file)), entry);
    QTRY_VERIFY2(notice->isVisible() && notice->toolTip().contains(expected),
                 qPrintable(notice->toolTip()));
    if (!logged.isEmpty()) {
        QVERIFY2(logOfToday().contains(logged), qPrintable(logOfToday()));
    }
}

void TestHomeNotices::damagedSettingsFileIsToldAtStart_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("cut short") << QByteArray("<?xml version=\"1.0\"?><node><commPort>/dev/tty");
    QTest::newRow("no XML") << QByteArray("COM3 9600 8N1\n");
    QTest::newRow("far larger than serial settings")
        << "<node>" + QByteArray(70 * 1024, ' ') + "<commPort>COM3</commPort></node>";
}

// The serial settings are a file of the program's like the descriptions: one that cannot be
// read is told in the foot at start, not only in a box once the switch is pressed.
void TestHomeNotices::damagedSettingsFileIsToldAtStart()
{
    QFETCH(QByteArray, content);
    QVERIFY(m_app->writeFile(QStringLiteral("xml/communication.xml"), content));
    MessageWatcher answerer;
    ShownWindow shown;
    Home &home = shown.home;
    QVERIFY(QTest::qWaitForWindowExposed(&home));
    QLabel *notice = noticeLine(home);
    QVERIFY(notice);
    const QString expected =
        QDir::toNativeSeparators(m_app->filePath(QStringLiteral("xml/communication.xml"))) +
        QStringLiteral(" cannot be read.");
    QTRY_VERIFY2(notice->isVisible() && notice->toolTip().contains(expected),
                 qPrintable(notice->toolTip()));
    QVERIFY2(logOfToday().contains(expected), qPrintable(logOfToday()));
    QVERIFY(answerer.texts().isEmpty());

    // Put right, the next look at the file takes the notice back.
    QVERIFY(m_app->writeFile(QStringLiteral("xml/communication.xml"),
                             "<node><commPort>COM3</commPort></node>"));
    auto *portSwitch = home.findChild<QAbstractButton *>(QStringLiteral("btnOpenComm"));
    QVERIFY(portSwitch);
    portSwitch->click();
    QTRY_VERIFY2(!notice->toolTip().contains(expected), qPrintable(notice->toolTip()));
    if (ModBus::instance()->connected) {
        portSwitch->click();
    }
}

KARVEL_TEST_MAIN(TestHomeNotices)
#include "tst_home_notices.moc"
