// What the window cannot use is told in its notice line, naming the file and the entry, not
// only written to the file log: a register address that is no hexadecimal number in a
// description file, and a branding file whose logo is refused.
#include "windowfixture.h"

#include "apppages.h"
#include "home.h"
#include "karvelresources.h"
#include "modbus.h"
#include "noticeboard.h"
#include "testmessages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QtTest>

#include <memory>

namespace {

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

private:
    bool replaceInFile(const QString &relative, const QByteArray &from, const QByteArray &to);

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
}

void TestHomeNotices::cleanup()
{
    delete ModBus::instance();
    qApp->setProperty("deviceAddress", QVariant());
    m_app.reset();
    clearNotices();
}

bool TestHomeNotices::replaceInFile(const QString &relative, const QByteArray &from,
                                    const QByteArray &to)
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
    content.replace(at, from.size(), to);
    return m_app->writeFile(relative, content);
}

void TestHomeNotices::unusableEntryIsTold_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("entry");

    QTest::newRow("information.xml") << "xml/information.xml" << QByteArray("0x0211")
                                     << QByteArray("0xZ211") << "address \"0xZ211\"";
    QTest::newRow("curve.xml") << "xml/curve.xml" << QByteArray("0x0218") << QByteArray("volts")
                               << "address \"volts\"";
    QTest::newRow("app.xml, the probe register")
        << "xml/app.xml" << QByteArray("<deviceAddress>E201") << QByteArray("<deviceAddress>E2G1")
        << "deviceAddress \"E2G1\"";
    QTest::newRow("app.xml, the fault history")
        << "xml/app.xml" << QByteArray("<faultHisAddress>0800")
        << QByteArray("<faultHisAddress>08OO") << "faultHisAddress \"08OO\"";
    // Four lines; the third, the logo, is no picture.
    QTest::newRow("ed.dat, the logo")
        << "ed.dat" << QByteArray() << QByteArray("\n\nbm90IGEgcGljdHVyZQ==\n\n")
        << "logo picture (line 3)";
}

void TestHomeNotices::unusableEntryIsTold()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, entry);
    if (from.isEmpty()) {
        QVERIFY(m_app->writeFile(file, to));
    } else {
        QVERIFY(replaceInFile(file, from, to));
    }

    AppPages pages;
    Home home(pages);
    home.show();
    QVERIFY(QTest::qWaitForWindowExposed(&home));

    QLabel *notice = noticeLine(home);
    QVERIFY(notice);
    const QString expected =
        QStringLiteral("%1, %2: ").arg(QDir::toNativeSeparators(m_app->filePath(file)), entry);
    QTRY_VERIFY2(notice->isVisible() && notice->toolTip().contains(expected),
                 qPrintable(notice->toolTip()));
}

KARVEL_TEST_MAIN(TestHomeNotices)
#include "tst_home_notices.moc"
