/*
 * Tests the Communication page, which loads and saves the serial settings in xml/communication.xml
 * and logs the Modbus traffic of the selected device in its textBrowser. Settings tests build a
 * bare page over a hand-written file and watch its combo boxes, the file's contents and the
 * reConfigDeviceComm signal. Traffic tests fix the page's clock with setNowForTesting, then feed
 * reportLog or the bus's readWriteLog signal directly and compare the log's lines. The last tests
 * run a whole ProgramWindow against a simulated line from LineFixture, with the port open and unit
 * 1 selected before the btnRecordData switch turns recording on. The device selection reaches the
 * page through SelectionPublisher.
 */
#include "appfolder.h"
#include "communication.h"
#include "deviceinformation.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "modbus.h"
#include "programfolder.h"
#include "programwindow.h"
#include "searchdevicepanel.h"
#include "selectionpublisher.h"
#include "testdatabase.h"
#include "testmessages.h"
#include "treeitem.h"
#include "xmlconfig.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

const QStringList kSettingKeys{"commBaudRate", "commDataBits", "commFlowControl",
                               "commParity",   "commPort",     "commStopBit"};

// Translator built in code. For the Communication context it gives the Chinese text in its table
// for the parity, flow control and direction words, and for any other context or word a null
// string, which leaves the source text in place.
class ChinesePage : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        if (qstrcmp(context, "Communication") != 0) {
            return QString();
        }
        static const QHash<QString, QString> texts{
            {"None", "无"},       {"Odd", "奇校验"}, {"Even", "偶校验"}, {"Hardware", "硬件"},
            {"Software", "软件"}, {"send", "发送"},  {"receive", "接收"}};
        // value() gives a null string for a word outside the table, such as a baud rate, so such
        // texts are shown as they are.
        return texts.value(QString::fromUtf8(sourceText));
    }
};

// A device entry as the tree publishes it: a QObject with an address.
class Entry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ushort address MEMBER address)

public:
    explicit Entry(ushort a)
        : address(a)
    {
    }
    // Exposed as the address property through Q_PROPERTY MEMBER, so no getter is needed.
    ushort address;
};

void selectDevice(QObject *entry)
{
    // A null entry publishes an empty QVariant, which the tests use for "no device selected".
    SelectionPublisher::publish(entry ? QVariant::fromValue(entry) : QVariant());
}

// The window's information dialog has read `unit`, the selected one, on its tick after the
// selection, and the line is quiet again.
bool informationRead(LineFixture &fixture, const ProgramWindow &window, int unit)
{
    // Looks the dialog up among the home widget's children; without one, the check fails at once
    // instead of waiting.
    const auto *dialog = window.home.findChild<DeviceInformation *>();
    // Waits up to 10 s for the dialog to have read unit, then also requires drain to succeed, so
    // the line is idle before the caller goes on.
    return dialog &&
           QTest::qWaitFor([dialog, unit] { return dialog->lastDevice() == unit; }, 10000) &&
           fixture.drain();
}

QStringList logLines(QTextBrowser *log)
{
    QStringList lines;
    // Walks every text block of the log, so the blank separator lines between exchanges count as
    // empty entries.
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        text.replace(QChar::Nbsp, QLatin1Char(' '));
        // Non-breaking spaces become plain ones and runs of whitespace collapse, so a line
        // compares against expected text written with single ordinary spaces.
        lines << text.simplified();
    }
    // The document always holds one block, even when nothing was appended.
    if (lines == QStringList{QString()}) {
        lines.clear();
    }
    return lines;
}

} // namespace

class TestCommunication : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void loading_data();
    void loading();
    void showingNeverWrites();
    void saving_data();
    void saving();
    void savingKeepsComments();
    void otherChangesKeepTheParity();
    void traffic_data();
    void traffic();
    void recordSwitch();
    void trafficKeepsTheNewestLines();
    void exchangeThroughTheLine();
    void strayBytesAreShown();
    void passwordWriteIsMasked();
    void failuresInChinese();

private:
    void writeSettings(const QVariantMap &values);
    // Whatever readXml gives now, or an empty map when the file does not read.
    QVariantMap storedSettings() const;
    QComboBox *list(Communication &page, const QString &name) const;
    // The program's window over this folder, on its communication page, with units 1 to 3 an
    // earlier search found; the port opens and the window selects unit 1, whose information
    // it reads then, before the page records anything.
    Communication *startWindow(LineFixture &fixture, std::unique_ptr<ProgramWindow> &window);

    // One directory for the whole run: initTestCase points AppFolder at it and makes its xml
    // folder and the port file there.
    QTemporaryDir m_dir;
    // Path of a plain file in m_dir, used as the serial port name.
    QString m_port;
    // Set only by tests that install the code-built translator; cleanup removes it from the
    // application and frees it.
    std::unique_ptr<ChinesePage> m_chinese;
};

void TestCommunication::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_dir.isValid());
    AppFolder::setPath(m_dir.path());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("xml")));
    qApp->setProperty("language", QStringLiteral("en"));
    // A port the system's list does not show, but whose device exists.
    m_port = m_dir.filePath(QStringLiteral("ttyVirtual0"));
    // Opening for writing creates the file, so the port path exists on disk; the file closes again
    // when device leaves scope.
    QFile device(m_port);
    QVERIFY(device.open(QIODevice::WriteOnly));
}

void TestCommunication::init()
{
    // Every test starts without a stored settings file, without a clock fixed by an earlier
    // traffic test, and with no device selected.
    QFile::remove(m_dir.filePath(QStringLiteral("xml/communication.xml")));
    Communication::setNowForTesting(QDateTime());
    selectDevice(nullptr);
}

void TestCommunication::cleanup()
{
    if (m_chinese) {
        // The application keeps only a pointer to an installed translator, so it must be removed
        // before the object is destroyed.
        QCoreApplication::removeTranslator(m_chinese.get());
        m_chinese.reset();
    }
}

void TestCommunication::cleanupTestCase()
{
    // Deletes the bus object that ModBus::instance() hands out, once after every test has run.
    delete ModBus::instance();
}

void TestCommunication::writeSettings(const QVariantMap &values)
{
    QFile file(m_dir.filePath(QStringLiteral("xml/communication.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<node>\n";
    // Values go in without escaping and in key order, in the same layout writeXml produces, so
    // they must hold no markup characters.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        text += "    <" + it.key().toUtf8() + ">" + it.value().toString().toUtf8() + "</" +
                it.key().toUtf8() + ">\n";
    }
    text += "</node>\n";
    file.write(text);
}

QVariantMap TestCommunication::storedSettings() const
{
    const auto map = XmlConfig().readXml(QStringLiteral("communication"));
    return map ? *map : QVariantMap();
}

QComboBox *TestCommunication::list(Communication &page, const QString &name) const
{
    return page.findChild<QComboBox *>(name);
}

// Each row stores some settings, optionally with the code-built translator installed, and lists
// the texts the six combo boxes show in order: port, baud rate, data bits, parity, stop bits, flow
// control.
void TestCommunication::loading_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QStringList>("shown");

    // QList::value gives an empty text where the system offers no port at all.
    const QString firstPort = SearchDevicePanel::offeredPorts().value(0);
    // The defaults shown when nothing stored matches an entry: the first offered port, 1200 baud,
    // 5 data bits, no parity, 2 stop bits and no flow control.
    const QStringList defaults{firstPort, "1200", "5", "None", "2", "None"};
    const QString port = QDir(m_dir.path()).filePath(QStringLiteral("ttyVirtual0"));

    // A stored port that exists on disk is offered even though the system's list lacks it, and
    // flow control 2 picks the third entry, Software.
    QTest::newRow("stored values are selected")
        << QVariantMap{{"commPort", port},  {"commBaudRate", "38400"}, {"commDataBits", "7"},
                       {"commParity", "E"}, {"commStopBit", "1.5"},    {"commFlowControl", "2"}}
        << false << QStringList{port, "38400", "7", "Even", "1.5", "Software"};
    // As the link reads it: by its letter or its name, in any case.
    QTest::newRow("parity by its name")
        << QVariantMap{{"commParity", "Odd"}, {"commStopBit", "1"}} << false
        << QStringList{firstPort, "1200", "5", "Odd", "1", "None"};
    QTest::newRow("parity by its name in small letters")
        << QVariantMap{{"commParity", "even"}} << false
        << QStringList{firstPort, "1200", "5", "Even", "2", "None"};
    QTest::newRow("parity by a small letter")
        << QVariantMap{{"commParity", "o"}} << false
        << QStringList{firstPort, "1200", "5", "Odd", "2", "None"};
    // The link opens the port with mark or space parity: the page shows it, rather than a
    // parity the port does not have.
    QTest::newRow("space parity") << QVariantMap{{"commParity", "S"}} << false
                                  << QStringList{firstPort, "1200", "5", "Space", "2", "None"};
    QTest::newRow("mark parity by its name")
        << QVariantMap{{"commParity", "mark"}} << false
        << QStringList{firstPort, "1200", "5", "Mark", "2", "None"};
    // With the translator installed, "E" shows as the table's text for Even, and flow control 1 as
    // its text for Hardware.
    QTest::newRow("Chinese page shows the stored parity in Chinese")
        << QVariantMap{{"commParity", "E"}, {"commFlowControl", "1"}} << true
        << QStringList{firstPort, "1200", "5", "偶校验", "2", "硬件"};
    // Each unknown value is ignored on its own, so every box keeps its default rather than showing
    // the stored text.
    QTest::newRow("values no entry has leave the defaults")
        << QVariantMap{{"commPort", "ttyNowhere9"}, {"commBaudRate", "12345"},
                       {"commDataBits", "9"},       {"commParity", "X"},
                       {"commStopBit", "3"},        {"commFlowControl", "abc"}}
        << false << defaults;
    // Flow control is read as an index, so 7 and -1, outside the entries' indices, leave None
    // selected.
    QTest::newRow("flow control index out of range")
        << QVariantMap{{"commFlowControl", "7"}} << false << defaults;
    QTest::newRow("negative flow control index")
        << QVariantMap{{"commFlowControl", "-1"}} << false << defaults;
    QTest::newRow("no settings file") << QVariantMap() << false << defaults;
}

void TestCommunication::loading()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, chinese);
    QFETCH(QStringList, shown);

    // An empty map stands for no file, so nothing is written and init's removal holds.
    if (!stored.isEmpty()) {
        writeSettings(stored);
    }
    // The translator goes in before the page is built, so the page's texts are translated from the
    // start.
    if (chinese) {
        m_chinese = std::make_unique<ChinesePage>();
        QCoreApplication::installTranslator(m_chinese.get());
    }
    Communication page;
    QStringList texts;
    for (const char *name : {"comValueCommPort", "comValueBaudRate", "comValueDataBit",
                             "comValueCheckBit", "comValueStopBit", "comValueFlowControl"}) {
        texts << list(page, QLatin1String(name))->currentText();
    }
    QCOMPARE(texts, shown);
}

void TestCommunication::showingNeverWrites()
{
    // Keys the link only reads, and a comment, make a file the page must leave alone
    // until the user changes a setting.
    QFile file(m_dir.filePath(QStringLiteral("xml/communication.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<node>\n"
               "    <!-- installer's note -->\n"
               "    <commPort>" +
               m_port.toUtf8() +
               "</commPort>\n    <commBaudRate>9600</commBaudRate>\n"
               "    <commDataBits>8</commDataBits>\n    <commParity>E</commParity>\n"
               "    <commStopBit>1</commStopBit>\n    <commFlowControl>0</commFlowControl>\n"
               "    <commAddress>bus A</commAddress>\n"
               "    <commStartAddress>1</commStartAddress>\n"
               "    <commEndAddress>9</commEndAddress>\n</node>\n");
    // Closed and reopened for reading so that before holds exactly the bytes now on disk.
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // Hiding and showing again repeats whatever the page does when shown, and none of it may count
    // as a user change.
    Communication page;
    QSignalSpy saved(&page, &Communication::reConfigDeviceComm);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.hide();
    page.show();
    QCOMPARE(list(page, "comValueCheckBit")->currentText(), QStringLiteral("Even"));
    QCOMPARE(list(page, "comValueCommPort")->currentText(), m_port);

    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(saved.count(), 0);
}

// Each row picks an entry in one combo box and names the key and value the file must then hold.
// Parity is stored as its letter and flow control as its index, for example Software as 2.
void TestCommunication::saving_data()
{
    QTest::addColumn<QString>("listName");
    // The entry the user picks, found by its text or, failing that, by its code.
    QTest::addColumn<QString>("choice");
    // "en", "cn", or "switched": built in English, then switched to Chinese on screen.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("baud rate") << "comValueBaudRate"
                               << "19200"
                               << "en"
                               << "commBaudRate"
                               << "19200";
    QTest::newRow("data bits") << "comValueDataBit"
                               << "7"
                               << "en"
                               << "commDataBits"
                               << "7";
    QTest::newRow("parity Odd") << "comValueCheckBit"
                                << "Odd"
                                << "en"
                                << "commParity"
                                << "O";
    QTest::newRow("parity Even on a Chinese page") << "comValueCheckBit"
                                                   << "偶校验"
                                                   << "cn"
                                                   << "commParity"
                                                   << "E";
    // After the switch, the shown texts are translated, so "E" is found through the entry's data,
    // not its text.
    QTest::newRow("parity Even after a switch to Chinese") << "comValueCheckBit"
                                                           << "E"
                                                           << "switched"
                                                           << "commParity"
                                                           << "E";
    QTest::newRow("baud rate after a switch to Chinese") << "comValueBaudRate"
                                                         << "115200"
                                                         << "switched"
                                                         << "commBaudRate"
                                                         << "115200";
    QTest::newRow("parity Space") << "comValueCheckBit"
                                  << "Space"
                                  << "en"
                                  << "commParity"
                                  << "S";
    // "M" is found through the entry's data, as in the row above.
    QTest::newRow("parity Mark on a Chinese page") << "comValueCheckBit"
                                                   << "M"
                                                   << "cn"
                                                   << "commParity"
                                                   << "M";
    QTest::newRow("stop bits 1.5") << "comValueStopBit"
                                   << "1.5"
                                   << "en"
                                   << "commStopBit"
                                   << "1.5";
    QTest::newRow("stop bits 2 on a Chinese page") << "comValueStopBit"
                                                   << "2"
                                                   << "cn"
                                                   << "commStopBit"
                                                   << "2";
    QTest::newRow("flow control Software") << "comValueFlowControl"
                                           << "Software"
                                           << "en"
                                           << "commFlowControl"
                                           << "2";
    QTest::newRow("flow control Hardware on a Chinese page") << "comValueFlowControl"
                                                             << "硬件"
                                                             << "cn"
                                                             << "commFlowControl"
                                                             << "1";
}

void TestCommunication::saving()
{
    QFETCH(QString, listName);
    QFETCH(QString, choice);
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QString, value);

    // A full, valid file is written first, so the page starts from known values and after the
    // change the file differs only in key.
    QVariantMap expected{{"commPort", m_port}, {"commBaudRate", "9600"}, {"commDataBits", "8"},
                         {"commParity", "N"},  {"commStopBit", "1"},     {"commFlowControl", "0"}};
    writeSettings(expected);
    expected.insert(key, value);

    // The translator is made for every row so cleanup can remove it. It is installed before the
    // page is built for cn, or after it for switched, where translate() retranslates the built
    // page.
    m_chinese = std::make_unique<ChinesePage>();
    if (language == QLatin1String("cn")) {
        QCoreApplication::installTranslator(m_chinese.get());
    }
    Communication page;
    if (language == QLatin1String("switched")) {
        QCoreApplication::installTranslator(m_chinese.get());
        page.translate();
    }
    QSignalSpy saved(&page, &Communication::reConfigDeviceComm);
    QComboBox *box = list(page, listName);
    int index = box->findText(choice);
    if (index < 0) {
        index = box->findData(choice);
    }
    QVERIFY(index >= 0);
    // The picked entry must differ from the current one, or setCurrentIndex would fire no change
    // signal.
    QVERIFY(index != box->currentIndex());
    box->setCurrentIndex(index);

    // One user change emits reConfigDeviceComm once, and the file then differs from the old one
    // only in key.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(storedSettings(), expected);
}

// A file set to space parity by hand keeps it when the user changes the baud rate on the page.
void TestCommunication::otherChangesKeepTheParity()
{
    QVariantMap expected{{"commPort", m_port}, {"commBaudRate", "9600"}, {"commDataBits", "8"},
                         {"commParity", "S"},  {"commStopBit", "1"},     {"commFlowControl", "0"}};
    writeSettings(expected);
    Communication page;
    QComboBox *rates = list(page, "comValueBaudRate");
    // The whole stored map must equal the old one except for the baud rate, so the hand-set S
    // survives the save.
    rates->setCurrentIndex(rates->findText(QStringLiteral("19200")));
    expected.insert(QStringLiteral("commBaudRate"), QStringLiteral("19200"));
    QCOMPARE(storedSettings(), expected);
}

void TestCommunication::savingKeepsComments()
{
    QVariantMap expected{{"commPort", m_port}, {"commBaudRate", "9600"}, {"commDataBits", "8"},
                         {"commParity", "N"},  {"commStopBit", "1"},     {"commFlowControl", "0"}};
    writeSettings(expected);
    QFile file(m_dir.filePath(QStringLiteral("xml/communication.xml")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    // Inserts the comment right after <node>, so it stands before commBaudRate, the first key in
    // order.
    text.replace("<node>\n", "<node>\n    <!-- 9600 for the old units -->\n");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();

    Communication page;
    QComboBox *box = list(page, QStringLiteral("comValueBaudRate"));
    box->setCurrentIndex(box->findText(QStringLiteral("19200")));
    expected.insert(QStringLiteral("commBaudRate"), QStringLiteral("19200"));

    QCOMPARE(storedSettings(), expected);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    // The comment must still directly precede the rewritten commBaudRate; the file's text is
    // printed if it does not.
    QVERIFY2(after.contains("    <!-- 9600 for the old units -->\n    <commBaudRate>19200<"),
             after.constData());
}

void TestCommunication::traffic_data()
{
    // One report per line: "<second> req|rep <server> <register> <text>"; "<NUL>"
    // stands for a zero byte.
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("reports");
    // Log lines; "T+n" is the time n seconds after the first report.
    QTest::addColumn<QStringList>("lines");

    // Register 26 shows as 0x001A in four hex digits and server 1 as 01. Each exchange takes four
    // log lines: the request, a blank, the reply and a blank.
    QTest::newRow("request, then its reply")
        << 1 << QStringList{"0 req 1 26 03 00 1a 00 01 a4 0d", "2 rep 1 26 03 02 00 05"}
        << QStringList{"[T+0] send(0x001A): 01 03 00 1a 00 01 a4 0d", "",
                       "[T+2] receive(0x001A): 01 03 02 00 05", ""};
    // Requests to one server and register wait in order, so r1 pairs with first and r2 with
    // second, and each pair is shown as it completes.
    QTest::newRow("two requests to one register pair oldest first")
        << 1
        << QStringList{"0 req 1 26 first", "1 req 1 26 second", "2 rep 1 26 r1", "3 rep 1 26 r2"}
        << QStringList{"[T+0] send(0x001A): 01 first",  "", "[T+2] receive(0x001A): 01 r1", "",
                       "[T+1] send(0x001A): 01 second", "", "[T+3] receive(0x001A): 01 r2", ""};
    // At second 6, "old" is 6 s old and is dropped, so r1 pairs with "fresh" and r2 finds nothing
    // and is not shown.
    QTest::newRow("a request older than 5 s is dropped unseen")
        << 1 << QStringList{"0 req 1 26 old", "4 req 1 26 fresh", "6 rep 1 26 r1", "6 rep 1 26 r2"}
        << QStringList{"[T+4] send(0x001A): 01 fresh", "", "[T+6] receive(0x001A): 01 r1", ""};
    // The bound is inclusive: an age of exactly 5 s still pairs.
    QTest::newRow("a request exactly 5 s old still pairs")
        << 1 << QStringList{"0 req 1 26 q", "5 rep 1 26 r"}
        << QStringList{"[T+0] send(0x001A): 01 q", "", "[T+5] receive(0x001A): 01 r", ""};
    QTest::newRow("a reply without its request is not shown")
        << 1 << QStringList{"0 rep 1 26 r"} << QStringList();
    // A request alone is never shown; its lines appear only once a reply pairs with it.
    QTest::newRow("a reply for another register does not pair")
        << 1 << QStringList{"0 req 1 26 q", "1 rep 1 27 r"} << QStringList();
    QTest::newRow("traffic of another device is left out")
        << 1 << QStringList{"0 req 2 26 q", "1 rep 2 26 r"} << QStringList();
    QTest::newRow("no device selected")
        << 0 << QStringList{"0 req 1 26 q", "1 rep 1 26 r"} << QStringList();
    // An empty text is not kept, so the later reply finds no request.
    QTest::newRow("an empty request is not recorded")
        << 1 << QStringList{"0 req 1 26 ", "1 rep 1 26 r"} << QStringList();
    // A server above 99 is shown in full, 247, and register 65535 as 0xFFFF.
    QTest::newRow("server 247 and the highest register")
        << 247 << QStringList{"0 req 247 65535 q", "1 rep 247 65535 r"}
        << QStringList{"[T+0] send(0xFFFF): 247 q", "", "[T+1] receive(0xFFFF): 247 r", ""};
    QTest::newRow("a translated error text arrives as UTF-8")
        << 1 << QStringList{"0 req 1 26 q", "1 rep 1 26 响应超时。"}
        << QStringList{"[T+0] send(0x001A): 01 q", "", "[T+1] receive(0x001A): 01 响应超时。", ""};
    // The markup is escaped for display, so the log shows its characters rather than bold text.
    QTest::newRow("markup in an error text is shown as text")
        << 1 << QStringList{"0 req 1 26 q", "1 rep 1 26 <b>late</b> & lost"}
        << QStringList{"[T+0] send(0x001A): 01 q", "",
                       "[T+1] receive(0x001A): 01 <b>late</b> & lost", ""};
    // The data is cut at its first zero byte before display, so "hidden" never appears.
    QTest::newRow("a text ends at its first zero byte")
        << 1 << QStringList{"0 req 1 26 q<NUL>hidden", "1 rep 1 26 r<NUL>hidden"}
        << QStringList{"[T+0] send(0x001A): 01 q", "", "[T+1] receive(0x001A): 01 r", ""};
}

void TestCommunication::traffic()
{
    QFETCH(int, selected);
    QFETCH(QStringList, reports);
    QFETCH(QStringList, lines);

    Communication page;
    auto *log = page.findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
    // Recording is switched on before any report, since reports made while it is off are not kept.
    page.findChild<QToolButton *>(QStringLiteral("btnRecordData"))->click();
    Entry entry{ushort(selected)};
    selectDevice(selected > 0 ? &entry : nullptr);

    const QDateTime start(QDate(2024, 3, 9), QTime(23, 59, 58));
    for (const QString &report : qAsConst(reports)) {
        const QStringList parts = report.split(QLatin1Char(' '));
        QVERIFY(parts.size() >= 5);
        // Each report's clock is fixed at its own second, which both stamps the log line and
        // decides the 5 s age limit.
        Communication::setNowForTesting(start.addSecs(parts[0].toInt()));
        // The tokens after the register are rejoined, so texts with spaces survive the split.
        QByteArray data = parts.mid(4).join(QLatin1Char(' ')).toUtf8();
        data.replace("<NUL>", QByteArray(1, '\0'));
        // The second field chooses the direction: "rep" is a reply and anything else a request.
        page.reportLog(parts[1] == QLatin1String("rep"), parts[2].toInt(), parts[3].toInt(), data);
    }

    QStringList expected;
    const QRegularExpression offset(QStringLiteral("T\\+(\\d+)"));
    // Each T+n becomes the start time plus n seconds as yyyy-MM-dd hh:mm:ss. The start is two
    // seconds before midnight, so T+2 already falls on the next day.
    for (QString line : qAsConst(lines)) {
        const auto match = offset.match(line);
        if (match.hasMatch()) {
            line.replace(match.capturedStart(), match.capturedLength(),
                         start.addSecs(match.captured(1).toInt())
                             .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        }
        expected << line;
    }
    QCOMPARE(logLines(log), expected);
}

void TestCommunication::recordSwitch()
{
    Communication page;
    auto *log = page.findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
    auto *button = page.findChild<QToolButton *>(QStringLiteral("btnRecordData"));
    Entry entry(3);
    selectDevice(&entry);
    // The button shows its state through the image in its style sheet, and recording starts
    // switched off.
    QVERIFY(button->styleSheet().contains(QLatin1String("switch_off.png")));

    // While off nothing is remembered: the reply finds no request once recording is on.
    page.reportLog(false, 3, 0x10, "request while off");
    button->click();
    QVERIFY(button->styleSheet().contains(QLatin1String("switch_on.png")));
    page.reportLog(true, 3, 0x10, "reply");
    QCOMPARE(logLines(log), QStringList());

    page.reportLog(false, 3, 0x10, "q");
    page.reportLog(true, 3, 0x10, "r");
    QCOMPARE(logLines(log).size(), 4);

    // A request made just before switching off still pairs after switching on again.
    page.reportLog(false, 3, 0x11, "kept");
    button->click();
    QVERIFY(button->styleSheet().contains(QLatin1String("switch_off.png")));
    // Switching off clears the log.
    QCOMPARE(logLines(log), QStringList());
    button->click();
    // Switching on again also starts with an empty log.
    QCOMPARE(logLines(log), QStringList());
    page.reportLog(true, 3, 0x11, "r");
    QCOMPARE(logLines(log).size(), 4);
    QVERIFY(logLines(log).first().endsWith(QLatin1String("03 kept")));
}

void TestCommunication::trafficKeepsTheNewestLines()
{
    Communication page;
    auto *log = page.findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
    page.findChild<QToolButton *>(QStringLiteral("btnRecordData"))->click();
    Entry entry(1);
    selectDevice(&entry);
    ModBus *bus = ModBus::instance();

    // Each exchange is four lines: request, blank, reply, blank.
    const int kept = Communication::TrafficLines / 4;
    const auto record = [bus](int exchange) {
        const QByteArray number = QByteArray::number(exchange);
        // Emitting the bus's own signal checks the page's connection to it, not just reportLog.
        emit bus->readWriteLog(false, 1, 0x0210, "request " + number);
        emit bus->readWriteLog(true, 1, 0x0210, "reply " + number);
    };
    for (int exchange = 0; exchange < kept + 100; ++exchange) {
        record(exchange);
    }
    QStringList lines = logLines(log);
    QCOMPARE(lines.size(), Communication::TrafficLines);
    // With kept + 100 exchanges recorded, the oldest 100, numbered 0 to 99, were dropped, so
    // request 100 opens the log.
    QVERIFY2(lines.first().endsWith(QLatin1String("01 request 100")), qPrintable(lines.first()));
    // The second-to-last line is the newest reply; the last is its blank.
    QVERIFY2(lines.at(lines.size() - 2).endsWith(QStringLiteral("01 reply %1").arg(kept + 99)),
             qPrintable(lines.at(lines.size() - 2)));

    // Switching off and on again starts afresh under the same bound.
    page.findChild<QToolButton *>(QStringLiteral("btnRecordData"))->click();
    page.findChild<QToolButton *>(QStringLiteral("btnRecordData"))->click();
    // After a fresh start, kept + 1 exchanges push out exactly exchange 0.
    for (int exchange = 0; exchange < kept + 1; ++exchange) {
        record(exchange);
    }
    lines = logLines(log);
    QCOMPARE(lines.size(), Communication::TrafficLines);
    QVERIFY2(lines.first().endsWith(QLatin1String("01 request 1")), qPrintable(lines.first()));
}

Communication *TestCommunication::startWindow(LineFixture &fixture,
                                              std::unique_ptr<ProgramWindow> &window)
{
    const QString built = TestDatabase::build(m_dir.path());
    // stored ends empty only when build yields no text and storeStandAloneUnits then yields none
    // either. Any other text aborts the setup with a warning that prints it.
    const QString stored = built.isEmpty() ? storeStandAloneUnits(fixture, {1, 2, 3}) : built;
    if (!stored.isEmpty() || !fixture.installXml(QStringLiteral("app.xml")) ||
        !fixture.installXml(QStringLiteral("information.xml"))) {
        qWarning() << "the program folder could not be laid out:" << stored;
        return nullptr;
    }
    window = std::make_unique<ProgramWindow>();
    auto *page = window->page<Communication>();
    // The steps short-circuit: the home window must be exposed, the page must exist and be shown,
    // the port must open, unit 1 must be selected within 20 s and its information must be read. On
    // any failure null comes back and the caller's QVERIFY stops the test.
    if (!QTest::qWaitForWindowExposed(&window->home) || !page ||
        !window->showPage("btnCommunication") || !fixture.openPort() ||
        !QTest::qWaitFor([] { return ProgramWindow::selectedAddress() == 1; }, 20000) ||
        !informationRead(fixture, *window, 1)) {
        qWarning("the window did not come up on its communication page with unit 1 selected");
        return nullptr;
    }
    return page;
}

// A unit, not the selected one, answers a read and its retry late: the second answer comes
// while nothing is out. The traffic page says, once, that bytes came that answered no request.
void TestCommunication::strayBytesAreShown()
{
    LineFixture fixture(m_dir.path());
    fixture.useShortTimeouts();
    QVERIFY(fixture.startLine());
    std::unique_ptr<ProgramWindow> window;
    Communication *shown = startWindow(fixture, window);
    QVERIFY(shown);
    ModBus *bus = fixture.bus();
    // The line is drained before recording starts, so no exchange from the window's start-up
    // reaches the log.
    QVERIFY(fixture.drain());
    auto *log = shown->findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
    shown->findChild<QToolButton *>(QStringLiteral("btnRecordData"))->click();

    // Qt's client hears the late answer with nothing of its own open and says so.
    TestMessages::allow(QStringLiteral("Cannot match response with open request"));
    const QString late = LineFixture::atCurrentTiming(QStringLiteral("delay 2 1500"));
    QVERIFY(fixture.line().command(late).startsWith(QLatin1String("ok")));
    QSignalSpy parameters(bus, &ModBus::readRegisterOfParmValueResult);
    // The read goes to unit 2 while unit 1 stays selected, so its ordinary lines are left out and
    // only the stray-bytes line can appear.
    bus->readRegisterOfParmValue(2, 0x3000, 1);
    QTRY_COMPARE_WITH_TIMEOUT(parameters.count(), 1, 10000);
    const auto strayLines = [log] {
        return logLines(log).filter(QStringLiteral("Bytes came that answered no request"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(strayLines().size(), 1, 10000);
    // The delay is set back to zero, and drain lets any further late bytes arrive before the count
    // is checked again, so a second report would be caught.
    QVERIFY(fixture.line().command(QStringLiteral("delay 2 0")).startsWith(QLatin1String("ok")));
    QVERIFY(fixture.drain());
    // The line carries only a bracketed time stamp and the message, with no direction, register or
    // server.
    const QRegularExpression shape(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] Bytes came that answered "
                       "no request\\.$"));
    QVERIFY2(strayLines().size() == 1 && shape.match(strayLines().first()).hasMatch(),
             qPrintable(strayLines().join(QLatin1Char('\n'))));
}

void TestCommunication::exchangeThroughTheLine()
{
    LineFixture fixture(m_dir.path());
    QVERIFY(fixture.startLine());
    SimulatedLine &line = fixture.line();

    std::unique_ptr<ProgramWindow> window;
    Communication *shown = startWindow(fixture, window);
    QVERIFY(shown);
    Communication &page = *shown;
    ModBus *bus = fixture.bus();

    // Every probe result of a search reaches the tree through the page.
    QSignalSpy results(&page, &Communication::scanResult);
    // Units 1 and 2 are probed at 0xE201. Each probe result must come out of the page's scanResult
    // with the unit and the value the line holds there.
    bus->searchDevice(1, 2, 0xE201);
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 2, 10000);
    QCOMPARE(results.at(0), QList<QVariant>({1, line.registerValue(1, 0xE201)}));
    QCOMPARE(results.at(1), QList<QVariant>({2, line.registerValue(2, 0xE201)}));

    QVERIFY(fixture.drain());
    auto *log = page.findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
    page.findChild<QToolButton *>(QStringLiteral("btnRecordData"))->click();
    // Earlier frames are cleared so receivedFrames holds only this read.
    line.clearReceivedFrames();
    QSignalSpy values(bus, &ModBus::readRegisterValueResult);
    bus->readRegisterValue(1, 0x0210, 1);
    QTRY_COMPARE_WITH_TIMEOUT(values.count(), 1, 5000);
    // Four lines: request, blank, reply, blank.
    QTRY_COMPARE(logLines(log).size(), 4);

    const QStringList lines = logLines(log);
    const QRegularExpression shape(QStringLiteral(
        "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] (send|receive)\\(0x0210\\): 01 (.*)$"));
    const auto request = shape.match(lines[0]);
    const auto reply = shape.match(lines[2]);
    QVERIFY2(request.hasMatch(), qPrintable(lines[0]));
    QVERIFY2(reply.hasMatch(), qPrintable(lines[2]));
    QCOMPARE(request.captured(1), QStringLiteral("send"));
    QCOMPARE(reply.captured(1), QStringLiteral("receive"));
    // The request line is the frame on the wire without its server byte.
    QCOMPARE(withoutProbes(line.receivedFrames()),
             QStringList{QStringLiteral("01 ") + request.captured(2)});
    // The result's third argument is a list whose first element is the register value read.
    const int state = values.at(0).at(2).toList().value(0).toInt();
    // The reply line is function 03, byte count 02, then the value high byte first; for example, 5
    // gives 03 02 00 05, with no CRC shown.
    QCOMPARE(reply.captured(2),
             SimulatedLine::toHex(QByteArray::fromHex("0302") + QByteArray(1, char(state >> 8)) +
                                  QByteArray(1, char(state))));

    // Switched off and on again, the page shows each exchange of the line once: neither lost
    // nor twice.
    const auto exchangeShown = [&](int reads) {
        bus->readRegisterValue(1, 0x0210, 1);
        return QTest::qWaitFor([&] { return values.count() == reads; }, 5000) && fixture.drain();
    };
    const auto shownLines = [&](const QString &kind) {
        return logLines(log).filter(QStringLiteral("] %1(0x0210): 01 ").arg(kind)).size();
    };
    auto *button = page.findChild<QToolButton *>(QStringLiteral("btnRecordData"));
    // Off: the second exchange is not shown.
    button->click();
    QVERIFY(exchangeShown(2));
    QCOMPARE(shownLines(QStringLiteral("send")), 0);
    // On again: the third exchange is shown exactly once, with nothing left over from the one made
    // while off.
    button->click();
    QVERIFY(exchangeShown(3));
    QCOMPARE(shownLines(QStringLiteral("receive")), 1);
    QCOMPARE(shownLines(QStringLiteral("send")), 1);
    // Off and on in a row clear the log, and the fourth exchange again appears once.
    button->click();
    button->click();
    QVERIFY(exchangeShown(4));
    QCOMPARE(shownLines(QStringLiteral("receive")), 1);
    QCOMPARE(shownLines(QStringLiteral("send")), 1);

    // Leaves the bus disconnected for the following test.
    bus->disconnectDevice();
}

void TestCommunication::passwordWriteIsMasked()
{
    LineFixture fixture(m_dir.path());
    // parameter.xml is installed before the line starts, alongside the files startWindow installs.
    QVERIFY(fixture.installXml(QStringLiteral("parameter.xml")));
    QVERIFY(fixture.startLine());
    SimulatedLine &line = fixture.line();

    std::unique_ptr<ProgramWindow> window;
    Communication *shown = startWindow(fixture, window);
    QVERIFY(shown);
    Communication &page = *shown;
    ModBus *bus = fixture.bus();
    auto *log = page.findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
    page.findChild<QToolButton *>(QStringLiteral("btnRecordData"))->click();
    line.clearReceivedFrames();

    // The input password 1234 (04 d2), then a setting that is no password (5).
    QSignalSpy written(bus, &ModBus::writeMultipleRegisterValueResult);
    // The frame carries 1234 as 04 d2 after the head 10 e1 00 00 01 02. With the reply, it makes
    // four log lines.
    bus->writeMultipleRegisterValue(1, 0xE100, {1234});
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 5000);
    QTRY_COMPARE(logLines(log).size(), 4);
    bus->writeMultipleRegisterValue(1, 0xE204, {5});
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, 5000);
    QTRY_COMPARE(logLines(log).size(), 8);

    const QStringList lines = logLines(log);
    const QRegularExpression shape(
        QStringLiteral("^\\[[^\\]]*\\] send\\(0x(E100|E204)\\): 01 (.*)$"));
    const auto password = shape.match(lines[0]);
    const auto setting = shape.match(lines[4]);
    QVERIFY2(password.hasMatch(), qPrintable(lines[0]));
    QVERIFY2(setting.hasMatch(), qPrintable(lines[4]));
    // The head of the frame stays; the value and both CRCs after it, which would give it
    // back, are hidden.
    QVERIFY2(QRegularExpression(QStringLiteral("^10 e1 00 00 01 02 \\*\\* \\*\\*( \\*\\*){2,}$"))
                 .match(password.captured(2))
                 .hasMatch(),
             qPrintable(lines[0]));
    QVERIFY2(!password.captured(2).contains(QStringLiteral("04 d2")), qPrintable(lines[0]));
    QVERIFY2(setting.captured(2).startsWith(QStringLiteral("10 e2 04 00 01 02 00 05 ")),
             qPrintable(lines[4]));
    // The line itself carries the password.
    const QStringList frames = withoutProbes(line.receivedFrames());
    QCOMPARE(frames.size(), 2);
    QVERIFY2(frames.first().startsWith(QStringLiteral("01 10 e1 00 00 01 02 04 d2 ")),
             qPrintable(frames.first()));
    // The frame's own CRC, which covers the password, does not show on the page; every byte
    // the page shows after the value is hidden, the line's CRC with them wherever it shows.
    const QString ownCrc = frames.first().mid(27, 5);
    QVERIFY2(!lines[0].contains(ownCrc), qPrintable(lines[0] + " / " + frames.first()));
    // A write of no password keeps its CRCs on the page.
    QVERIFY2(QRegularExpression(QStringLiteral("^10 e2 04 00 01 02 00 05( [0-9a-f]{2}){2,}$"))
                 .match(setting.captured(2))
                 .hasMatch(),
             qPrintable(lines[4]));

    bus->disconnectDevice();
}

void TestCommunication::failuresInChinese()
{
    LineFixture fixture(m_dir.path());
    // The --exception option makes unit 2 answer at 0x1000 with an exception, as the comment below
    // relies on.
    QVERIFY(fixture.startLine({QStringLiteral("--exception"), QStringLiteral("2:0x1000:2")}));
    SimulatedLine &line = fixture.line();
    QTranslator program;
    // The program's Chinese catalogue, loaded from the build's translations folder, so the page's
    // failure texts come out in Chinese.
    QVERIFY(program.load(QStringLiteral(KARVEL_TRANSLATIONS_DIR "/lang_cn.qm")));
    QCoreApplication::installTranslator(&program);

    // Unit 3 keeps silent from the start: the window's first probe marks it so, and the
    // window reads no information of it once it is selected.
    QVERIFY(line.command(QStringLiteral("silent 3 on")).startsWith(QLatin1String("ok")));
    std::unique_ptr<ProgramWindow> window;
    Communication *shown = startWindow(fixture, window);
    QVERIFY(shown);
    Communication &page = *shown;
    // Waits up to 20 s for unit 3's tree entry to take type 'R' after its unanswered probe.
    QTRY_COMPARE_WITH_TIMEOUT(window->entry(3)->itemType(), 'R', 20000);
    ModBus *bus = fixture.bus();
    auto *log = page.findChild<QTextBrowser *>(QStringLiteral("textBrowser"));

    // Unit 2 has no registers at 0x1000: it answers with an exception. The window reads its
    // information as it is selected, before the page records.
    QVERIFY(window->select(2));
    // Waiting for unit 2's information read keeps that exchange out of the log, since recording
    // starts only after it.
    QVERIFY(informationRead(fixture, *window, 2));
    page.findChild<QToolButton *>(QStringLiteral("btnRecordData"))->click();
    QSignalSpy values(bus, &ModBus::readRegisterOfParmValueResult);
    // Qt's own texts for these failures have no Chinese catalogue of Qt's.
    bus->readRegisterOfParmValue(2, 0x1000, 2);
    QTRY_COMPARE_WITH_TIMEOUT(values.count(), 1, 5000);
    // The exception read shows as four lines.
    QTRY_COMPARE(logLines(log).size(), 4);
    // A unit that keeps silent times out.
    QVERIFY(window->select(3));
    bus->readRegisterOfParmValue(3, 0x0210, 1);
    QTRY_COMPARE_WITH_TIMEOUT(values.count(), 2, 10000);
    // Unit 3 answers again and the catalogue is removed only after the second result, when both
    // replies are already written.
    QVERIFY(line.command(QStringLiteral("silent 3 off")).startsWith(QLatin1String("ok")));
    QCoreApplication::removeTranslator(&program);

    // Eight lines for the two exchanges; entries 2 and 6 of the list are their replies, carrying
    // the catalogue's texts for the exception and the timeout.
    QTRY_COMPARE(logLines(log).size(), 8);
    const QStringList lines = logLines(log);
    QVERIFY2(lines[2].endsWith(QStringLiteral("(0x1000): 02 Modbus 异常应答：设备拒绝了请求。")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines[6].endsWith(QStringLiteral("(0x0210): 03 请求超时。")),
             qPrintable(lines.join(QLatin1Char('\n'))));

    bus->disconnectDevice();
}

KARVEL_TEST_MAIN(TestCommunication)
#include "tst_communication.moc"
