// The hidden curve recording page: built the same whatever "curve.xml" holds, relabelled by a
// language switch, and never a user of the store or of the device link, even when shown.
#include "appfolder.h"
#include "curve.h"
#include "karvelresources.h"
#include "modbus.h"
#include "selectionpublisher.h"
#include "testdatabase.h"
#include "testmessages.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

class Entry : public QObject
{
public:
    // Stands as a selected entry that carries only an address, published to see whether the page
    // acts on it.
    explicit Entry(int address) { setProperty("address", address); }
};

// A translator built in code with no file behind it; isEmpty answers false, and only three button
// texts of the Curve context are translated.
class ChineseCurve : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // An empty string tells Qt there is no translation here, so other texts stay as they are.
        if (qstrcmp(context, "Curve") != 0) {
            return QString();
        }
        static const QHash<QByteArray, QString> texts = {
            {"Start record", QStringLiteral("开始记录")},
            {"Stop record", QStringLiteral("停止记录")},
            {"Export data", QStringLiteral("导出数据")}};
        return texts.value(sourceText);
    }
};

QStringList buttonTexts(const QWidget &page)
{
    QStringList texts;
    for (const char *name : {"btnStart", "btnStop", "btnExport"}) {
        // A missing button shows as "<missing>" in the list, so the comparison fails with readable
        // output instead of a crash.
        const auto *button = page.findChild<QPushButton *>(QLatin1String(name));
        texts << (button ? button->text() : QStringLiteral("<missing>"));
    }
    return texts;
}

} // namespace

class TestCurvePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void builtAlike_data();
    void builtAlike();
    void translate();
    void touchesNeitherStoreNorLink();

private:
    QTemporaryDir m_dir;
};

void TestCurvePage::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_dir.isValid());
    AppFolder::setPath(m_dir.path());
    // The page runs against a temporary app folder with an xml folder and a freshly built
    // database.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("xml")));
    const QString built = TestDatabase::build(m_dir.path());
    QVERIFY2(built.isEmpty(), qPrintable(built));
    // Begins in English, the state that builtAlike and the end of translate compare against.
    qApp->setProperty("language", "en");
}

void TestCurvePage::cleanupTestCase()
{
    // Clears the published selection and the folder path so nothing outlives these tests.
    SelectionPublisher::publish(QVariant());
    AppFolder::setPath(QString());
}

void TestCurvePage::builtAlike_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file

    QTest::newRow("no curve.xml") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\xff\xfe<<< not xml");
    QTest::newRow("the program's own layout")
        << QByteArray("<curve><load><cname>负载</cname><ename>Load</ename><items><item>"
                      "<address>0x0218</address><visible>1</visible></item></items></load>"
                      "</curve>");
    // Marks the row that puts a directory where the file should be.
    QTest::newRow("a folder in its place") << QByteArray("folder");
}

void TestCurvePage::builtAlike()
{
    QFETCH(QByteArray, content);
    const QString path = AppFolder::filePath(QStringLiteral("xml/curve.xml"));
    // Removes a file or folder left by the row before, so each row starts from its own content.
    QFile::remove(path);
    QDir(path).removeRecursively();
    if (content == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    // Whatever the file holds, the page has four empty choosers, English buttons, six axis labels
    // showing 0 and a widgetCurve child.
    Curve page;
    QCOMPARE(page.objectName(), QStringLiteral("Curve"));
    QCOMPARE(page.curveChoosers().size(), 4);
    for (const QComboBox *chooser : page.curveChoosers()) {
        QCOMPARE(chooser->count(), 0);
    }
    QCOMPARE(buttonTexts(page), QStringList({"Start record", "Stop record", "Export data"}));
    for (int i = 1; i <= 6; ++i) {
        const auto *axis = page.findChild<QLabel *>(QStringLiteral("lblAxis%1").arg(i));
        QVERIFY(axis);
        QCOMPARE(axis->text(), QStringLiteral("0"));
    }
    QVERIFY(page.findChild<QWidget *>(QStringLiteral("widgetCurve")));
}

void TestCurvePage::translate()
{
    Curve page;
    // widgetCurve is also the name of a child; translate must leave the page's own object name
    // alone.
    page.setObjectName(QStringLiteral("widgetCurve"));
    ChineseCurve chinese;
    qApp->installTranslator(&chinese);
    qApp->setProperty("language", "cn");
    // Called by name, so translate must be an invokable method; it runs while the Chinese
    // translator and the cn language are set.
    QVERIFY(QMetaObject::invokeMethod(&page, "translate"));
    qApp->removeTranslator(&chinese);
    qApp->setProperty("language", "en");

    QCOMPARE(buttonTexts(page), QStringList({"开始记录", "停止记录", "导出数据"}));
    QCOMPARE(page.objectName(), QStringLiteral("widgetCurve"));
    QVERIFY(QMetaObject::invokeMethod(&page, "translate"));
    QCOMPARE(buttonTexts(page), QStringList({"Start record", "Stop record", "Export data"}));
}

void TestCurvePage::touchesNeitherStoreNorLink()
{
    const QString db = AppFolder::filePath(QStringLiteral("data.db3"));
    {
        // The braces close this connection before the page is built.
        FixtureConnection fixture(db, QStringLiteral("setup"));
        QVERIFY(fixture.exec(QStringLiteral(
            "insert into Curve (tm,address,device,cname,ename,value,format,charge,rcdtm) "
            "values ('20261201000000',536,1,'负载','Load',1.5,'%.1f','','20261201000000')")));
    }
    Entry entry(1);
    SelectionPublisher::publish(QVariant::fromValue<QObject *>(&entry));
    ModBus *bus = ModBus::instance();
    // Both read signals of the ModBus instance are counted while the page is shown and clicked.
    QSignalSpy curveReads(bus, &ModBus::readCurveValueSignal);
    QSignalSpy anyRead(bus, &ModBus::readRegisterValueSignal);

    {
        Curve page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Clicks on its buttons start no recording and no export.
        for (QPushButton *button : page.findChildren<QPushButton *>()) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // Gives any timer the page might start a second and a half to fire before anything is
        // counted.
        QTest::qWait(1500);
        page.translate();
    }

    QCOMPARE(curveReads.count(), 0);
    QCOMPARE(anyRead.count(), 0);
    FixtureConnection fixture(db, QStringLiteral("check"));
    QCOMPARE(fixture.scalar(QStringLiteral("select count(*) from Curve")).toInt(), 1);
    // status is not in the insert, so Y is what the built table gives the row; the page must not
    // change it.
    QCOMPARE(fixture.scalar(QStringLiteral("select status from Curve")).toString(),
             QStringLiteral("Y"));
    // Clears the selection before entry goes out of scope.
    SelectionPublisher::publish(QVariant());
}

KARVEL_TEST_MAIN(TestCurvePage)
#include "tst_curvepage.moc"
