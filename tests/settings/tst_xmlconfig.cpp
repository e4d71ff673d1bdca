/*
 * Tests XmlConfig's reading, writing and creating of settings files in an "xml" folder under the
 * application folder. Each test gets a fresh temporary directory from init. AppFolder is pointed
 * at it and an empty "xml" folder is made inside, and cleanup clears both again, so files do not
 * carry over between tests. The writeFile helper puts raw bytes under a name in that folder. The
 * tests then check what readXml returns, or what writeXml and createXml leave on disk, byte for
 * byte.
 */
#include "appfolder.h"
#include "testmessages.h"
#include "xmlconfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The six serial-line settings a complete file holds, every value given as text. writeRefuses
// shows that writeXml declines five or seven entries, or six with a badly named key.
QVariantMap serialSettings()
{
    return {{"commPort", "ttyUSB1"}, {"commBaudRate", "19200"}, {"commDataBits", "8"},
            {"commParity", "E"},     {"commStopBit", "2"},      {"commFlowControl", "0"}};
}

} // namespace

class TestXmlConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void read_data();
    void read();
    void readWithoutFolder();
    void writeSixEntries();
    void writeRefuses_data();
    void writeRefuses();
    void writeKeepsComments_data();
    void writeKeepsComments();
    void writeThenRead();
    void createOnlyWhenMissing();

private:
    void writeFile(const QString &name, const QByteArray &content);
    QString xmlPath(const QString &name) const;

    // Owned here and replaced in each init, so the directory and everything in it goes away when
    // cleanup resets it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestXmlConfig::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // AppFolder must name the new directory before any XmlConfig call, since every test expects
    // its file under that directory's xml folder.
    AppFolder::setPath(m_dir->path());
    QVERIFY(QDir(m_dir->path()).mkdir("xml"));
}

void TestXmlConfig::cleanup()
{
    // Clears the folder path before the directory is deleted, so it no longer names a directory
    // that is removed on the next line.
    AppFolder::setPath(QString());
    m_dir.reset();
}

QString TestXmlConfig::xmlPath(const QString &name) const
{
    // For example, "communication.xml" becomes <temporary dir>/xml/communication.xml.
    return m_dir->filePath("xml/" + name);
}

void TestXmlConfig::writeFile(const QString &name, const QByteArray &content)
{
    QFile file(xmlPath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file closes when it leaves scope, so the bytes are on disk before the test reads them.
    file.write(content);
}

// Each row writes content under fileName, asks readXml for requested, and states whether a map
// comes back and which one. Most requests carry no suffix, so readXml must supply ".xml" itself.
void TestXmlConfig::read_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QVariantMap>("expected");

    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    QTest::newRow("six keys") << "communication.xml"
                              << decl + "<node><commPort>COM3</commPort><commBaudRate>9600"
                                        "</commBaudRate></node>"
                              << "communication" << true
                              << QVariantMap{{"commPort", "COM3"}, {"commBaudRate", "9600"}};
    QTest::newRow("any root name")
        << "communication.xml" << decl + "<settings><commParity>O</commParity></settings>"
        << "communication" << true << QVariantMap{{"commParity", "O"}};
    // Asking for "communication.XML" finds the file of that exact name, so a request already
    // ending in the suffix in capitals gets no second ".xml".
    QTest::newRow("suffix in other case is not doubled")
        << "communication.XML" << decl + "<node><commStopBit>1.5</commStopBit></node>"
        << "communication.XML" << true << QVariantMap{{"commStopBit", "1.5"}};
    QTest::newRow("empty element reads as empty text")
        << "communication.xml" << decl + "<node><commPort/><commDataBits>7</commDataBits></node>"
        << "communication" << true << QVariantMap{{"commPort", ""}, {"commDataBits", "7"}};
    // Two elements with one name map to a single key, and the one further down the file sets its
    // value.
    QTest::newRow("later duplicate wins")
        << "communication.xml" << decl + "<node><commPort>A</commPort><commPort>B</commPort></node>"
        << "communication" << true << QVariantMap{{"commPort", "B"}};
    // A comment is not a setting: as an entry it would become a key no element can carry.
    QTest::newRow("comment under root is no setting")
        << "communication.xml" << decl + "<node><!--note--><commPort>A</commPort></node>"
        << "communication" << true << QVariantMap{{"commPort", "A"}};
    // Only the element's text counts, so a comment inside commPort before the text leaves
    // "ttyUSB0" as the value.
    QTest::newRow("comment inside a setting does not hide its value")
        << "communication.xml" << decl + "<node><commPort><!--USB-->ttyUSB0</commPort></node>"
        << "communication" << true << QVariantMap{{"commPort", "ttyUSB0"}};
    QTest::newRow("processing instruction under root is no setting")
        << "communication.xml" << decl + "<node><?editor keep?><commParity>E</commParity></node>"
        << "communication" << true << QVariantMap{{"commParity", "E"}};
    // CDATA is read as plain text, so "a<b" comes back with its angle bracket as written.
    QTest::newRow("CDATA value") << "communication.xml"
                                 << decl + "<node><commPort><![CDATA[a<b]]></commPort></node>"
                                 << "communication" << true << QVariantMap{{"commPort", "a<b"}};
    // A root with no element children yields no map at all rather than an empty one, as the "empty
    // root" row below does too.
    QTest::newRow("only comments under root")
        << "communication.xml" << decl + "<node><!--a--><!--b--></node>"
        << "communication" << false << QVariantMap();
    QTest::newRow("Chinese text") << "communication.xml"
                                  << decl + "<node><commAddress>一号机</commAddress></node>"
                                  << "communication" << true
                                  << QVariantMap{{"commAddress", QString::fromUtf8("一号机")}};
    QTest::newRow("empty root") << "communication.xml" << decl + "<node/>"
                                << "communication" << false << QVariantMap();
    QTest::newRow("not well-formed") << "communication.xml" << decl + "<node><commPort>COM3</node>"
                                     << "communication" << false << QVariantMap();
    // The length 10 is given explicitly because the literal begins with a zero byte, where the
    // plain char-pointer constructor would stop.
    QTest::newRow("garbage bytes") << "communication.xml" << QByteArray("\x00\xff\x13garbage", 10)
                                   << "communication" << false << QVariantMap();
    QTest::newRow("empty file") << "communication.xml" << QByteArray() << "communication" << false
                                << QVariantMap();
    // The file written is other.xml, so the requested communication.xml does not exist.
    QTest::newRow("missing file") << "other.xml" << decl + "<node><a>1</a></node>"
                                  << "communication" << false << QVariantMap();
}

void TestXmlConfig::read()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, requested);
    QFETCH(bool, readable);
    QFETCH(QVariantMap, expected);

    writeFile(fileName, content);
    const auto map = XmlConfig().readXml(requested);
    // The result is tested for presence first, and only a present result is dereferenced and
    // compared.
    QCOMPARE(bool(map), readable);
    if (map) {
        QCOMPARE(*map, expected);
    }
}

void TestXmlConfig::readWithoutFolder()
{
    // With the whole xml folder gone, the read yields no map.
    QVERIFY(QDir(m_dir->filePath("xml")).removeRecursively());
    QVERIFY(!XmlConfig().readXml("communication"));
}

void TestXmlConfig::writeSixEntries()
{
    // Removing the folder first shows that writeXml creates a missing xml folder itself.
    QVERIFY(QDir(m_dir->filePath("xml")).removeRecursively());
    XmlConfig().writeXml("communication", serialSettings());

    QFile file(xmlPath("communication.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Elements come out in key order, as a QVariantMap iterates, not in the order serialSettings
    // lists them. Each sits on its own line indented by four spaces, after a UTF-8 declaration.
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<node>\n"
                                "    <commBaudRate>19200</commBaudRate>\n"
                                "    <commDataBits>8</commDataBits>\n"
                                "    <commFlowControl>0</commFlowControl>\n"
                                "    <commParity>E</commParity>\n"
                                "    <commPort>ttyUSB1</commPort>\n"
                                "    <commStopBit>2</commStopBit>\n"
                                "</node>\n";
    QCOMPARE(file.readAll(), expected);
}

// Every row is a map writeXml must decline: five or seven entries, an empty map, or six entries
// where one key cannot be an XML element name.
void TestXmlConfig::writeRefuses_data()
{
    QTest::addColumn<QVariantMap>("map");
    QVariantMap five = serialSettings();
    five.remove("commFlowControl");
    QVariantMap seven = serialSettings();
    seven.insert("commStartAddress", "1");
    QTest::newRow("five entries") << five;
    QTest::newRow("seven entries") << seven;
    QTest::newRow("empty") << QVariantMap();
    // Six entries, but one key no element can carry: written, it would make a file no
    // reader accepts, and the port would never open again.
    for (const char *key : {"#comment", "", "1commPort", "comm Port", "comm<Port", "-commPort"}) {
        // Removing commFlowControl before adding the bad key keeps the count at six, so only the
        // key's name is under test.
        QVariantMap map = serialSettings();
        map.remove("commFlowControl");
        map.insert(QString::fromLatin1(key), QString());
        QTest::addRow("key \"%s\"", key) << map;
    }
}

void TestXmlConfig::writeRefuses()
{
    QFETCH(QVariantMap, map);
    // The old file has a different declaration and no line breaks, so any rewrite at all, even of
    // the same content, would change its bytes.
    const QByteArray old = "<?xml version=\"1.0\"?><node><commPort>KEEP</commPort></node>";
    writeFile("communication.xml", old);
    XmlConfig().writeXml("communication", map);
    QFile file(xmlPath("communication.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A refused write leaves the old file exactly as it was, neither replaced nor emptied.
    QCOMPARE(file.readAll(), old);
}

// Each row pairs an old file with what writing serialSettings over it must leave. Settings are
// rewritten in key order and reindented, while comments keep their place before the root, before a
// setting, or at the end.
void TestXmlConfig::writeKeepsComments_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The settings as written, with "%1" where comments stand before commPort.
    const QByteArray written = "<node>\n"
                               "    <commBaudRate>19200</commBaudRate>\n"
                               "    <commDataBits>8</commDataBits>\n"
                               "    <commFlowControl>0</commFlowControl>\n"
                               "    <commParity>E</commParity>\n"
                               "%1"
                               "    <commPort>ttyUSB1</commPort>\n"
                               "    <commStopBit>2</commStopBit>\n"
                               "%2"
                               "</node>\n";
    // Builds an expected file. beforeRoot goes between the declaration and <node>, and arg fills
    // %1 with the comments before commPort and %2 with those at the end. For example, expected("",
    // "", "    <!--end-->\n") puts that one comment line just before </node>.
    auto expected = [&](const QByteArray &beforeRoot, const QByteArray &beforePort,
                        const QByteArray &atEnd) {
        return decl + beforeRoot +
               QString::fromLatin1(written)
                   .arg(QString::fromUtf8(beforePort), QString::fromUtf8(atEnd))
                   .toUtf8();
    };

    QTest::newRow("comment before a setting stays before it")
        << decl + "<node><!-- the adapter on the roof --><commPort>X</commPort></node>"
        << expected("", "    <!-- the adapter on the roof -->\n", "");
    QTest::newRow("comment before the root stays there")
        << decl + "<!-- installer: bus A -->\n<node><commPort>X</commPort></node>"
        << expected("<!-- installer: bus A -->\n", "", "");
    QTest::newRow("comment after the last setting stays at the end")
        << decl + "<node><commPort>X</commPort><!--end--></node>"
        << expected("", "", "    <!--end-->\n");
    // commAddress is not among the settings written, so comment A, which preceded it, joins C at
    // the end in document order. B still precedes commPort, and the root named settings comes out
    // as node.
    QTest::newRow("comment before a setting no longer written goes to the end")
        << decl + "<settings><!--A--><commAddress>bus</commAddress><!--B--><commPort>X</commPort>"
                  "<!--C--></settings>"
        << expected("", "    <!--B-->\n", "    <!--A-->\n    <!--C-->\n");
    // The old file is not well-formed, so its comment is dropped and the output is the bare
    // settings.
    QTest::newRow("unreadable old file is simply replaced")
        << decl + "<node><!--x--><commPort>X</node>" << expected("", "", "");
}

void TestXmlConfig::writeKeepsComments()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    writeFile("communication.xml", before);
    XmlConfig().writeXml("communication", serialSettings());
    QFile file(xmlPath("communication.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), after);
    // Reading back after each rewrite proves that the kept comments never turn into settings.
    const auto map = XmlConfig().readXml("communication");
    QVERIFY(map);
    QCOMPARE(*map, serialSettings());
}

void TestXmlConfig::writeThenRead()
{
    QVariantMap settings = serialSettings();
    // The port holds angle brackets, an ampersand, quotes and non-Latin text, so the round trip
    // matches only if what writeXml escapes, readXml restores.
    settings["commPort"] = QString::fromUtf8("/tmp/<串口> & \"x\"");
    XmlConfig().writeXml("communication", settings);
    const auto map = XmlConfig().readXml("communication");
    QVERIFY(map);
    QCOMPARE(*map, settings);
}

void TestXmlConfig::createOnlyWhenMissing()
{
    // createXml on a missing file makes one whose single setting is an empty id.
    XmlConfig().createXml("fresh");
    auto map = XmlConfig().readXml("fresh");
    QVERIFY(map);
    QCOMPARE(*map, (QVariantMap{{"id", ""}}));

    // An existing file, here without even a declaration, is left as it is by createXml and reads
    // as before.
    writeFile("kept.xml", "<node><a>1</a></node>");
    XmlConfig().createXml("kept");
    map = XmlConfig().readXml("kept");
    QVERIFY(map);
    QCOMPARE(*map, (QVariantMap{{"a", "1"}}));
}

KARVEL_TEST_GUILESS_MAIN(TestXmlConfig)
#include "tst_xmlconfig.moc"
