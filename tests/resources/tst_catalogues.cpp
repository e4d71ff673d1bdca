// Every text the program's sources hand to tr(), as lupdate finds it, against the catalogues
// the build compiles: each has a finished translation in both languages, in the catalogue of
// its subsystem, with the same placeholders, and the Chinese one is Chinese. A text that
// lupdate cannot see (tr() given a variable) must come from texts marked for it.
#include "testmessages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The catalogue part of each folder of the program: a context no catalogue holds yet goes to
// its folder's part; one already held stays where it is.
const QMap<QString, QString> &folderParts()
{
    static const QMap<QString, QString> parts = {
        {QStringLiteral("app"), QStringLiteral("lang")},
        {QStringLiteral("settings"), QStringLiteral("lang")},
        {QStringLiteral("link"), QStringLiteral("lang")},
        {QStringLiteral("store"), QStringLiteral("lang")},
        {QStringLiteral("shell"), QStringLiteral("lang")},
        {QStringLiteral("resources"), QStringLiteral("lang")},
        {QStringLiteral("monitor"), QStringLiteral("monitor")},
        {QStringLiteral("parameters"), QStringLiteral("parameters")},
        {QStringLiteral("trends"), QStringLiteral("pages")},
    };
    return parts;
}

// Folders of the tree that are not the program.
bool notTheProgram(const QString &folder)
{
    static const QStringList others = {QStringLiteral("tests"), QStringLiteral("bench"),
                                       QStringLiteral("tools"), QStringLiteral("deploy"),
                                       QStringLiteral("cmake")};
    return others.contains(folder) || folder.startsWith(QLatin1String("build"));
}

struct Text
{
    QString context;
    QString source;
    QString comment;
    bool numerus = false;
    QString folder;
    // The translation, or every plural form of it; empty ones stand for missing.
    QStringList translations;
    bool finished = true;
};

QString keyOf(const Text &text)
{
    return text.context + QChar(0) + text.source + QChar(0) + text.comment;
}

// The messages of a .ts file; empty, with `error` set, when it cannot be read.
QList<Text> readTs(const QString &path, QString *error)
{
    QList<Text> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return texts;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Text text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
                text.context = context;
                texts.append(text);
            }
            continue;
        }
        const QStringRef name = xml.name();
        if (name == QLatin1String("context")) {
            context.clear();
        } else if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            text = Text();
            text.numerus =
                xml.attributes().value(QStringLiteral("numerus")) == QLatin1String("yes");
        } else if (name == QLatin1String("source")) {
            text.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            text.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            const QStringRef type = xml.attributes().value(QStringLiteral("type"));
            text.finished = type.isEmpty();
            if (!text.numerus) {
                text.translations = QStringList{xml.readElementText()};
            }
        } else if (name == QLatin1String("numerusform")) {
            text.translations.append(xml.readElementText());
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("%1, line %2: %3")
                     .arg(path)
                     .arg(xml.lineNumber())
                     .arg(xml.errorString());
        texts.clear();
    }
    return texts;
}

QSet<QString> placeholders(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral("%(\\d+|n)"));
    QSet<QString> found;
    auto matches = marker.globalMatch(text);
    while (matches.hasNext()) {
        found.insert(matches.next().captured());
    }
    return found;
}

bool hasChinese(const QString &text)
{
    static const QRegularExpression chinese(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"));
    return text.contains(chinese);
}

// Words a reader has to understand: a text of placeholders and punctuation alone reads the
// same in both languages.
bool hasWords(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    return text.contains(word);
}

// A failure's message is cut short by the test library: each fault goes to the output on a
// line of its own first, so every one is named.
void failNaming(const QStringList &faults, const QString &what)
{
    for (const QString &fault : faults) {
        qInfo().noquote() << fault;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 %2, each named above; the first: %3")
                                              .arg(faults.size())
                                              .arg(what, faults.value(0))));
}

QString quoted(const Text &text)
{
    QString shown = text.context + QStringLiteral(": \"") + text.source + QLatin1Char('"');
    if (!text.comment.isEmpty()) {
        shown += QStringLiteral(" (") + text.comment + QLatin1Char(')');
    }
    return shown;
}

} // namespace

class TestCatalogues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyTextTranslated_data();
    void everyTextTranslated();
    void textsHandedOnAreMarked();

private:
    // The program's folders, as the tree holds them.
    QStringList programFolders() const;

    QTemporaryDir m_scans;
    // What lupdate found in the sources, each with its folder.
    QList<Text> m_found;
    // Each catalogue part's messages by language ("cn", "en"), by key.
    QMap<QString, QMap<QString, QHash<QString, Text>>> m_catalogues;
};

QStringList TestCatalogues::programFolders() const
{
    const QDir tree(QStringLiteral(KARVEL_SOURCE_TREE));
    QStringList folders;
    for (const QString &folder :
         tree.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (notTheProgram(folder) || !QFile::exists(tree.filePath(folder + "/CMakeLists.txt"))) {
            continue;
        }
        folders << folder;
    }
    return folders;
}

void TestCatalogues::initTestCase()
{
    QVERIFY(m_scans.isValid());
    const QDir tree(QStringLiteral(KARVEL_SOURCE_TREE));
    const QStringList folders = programFolders();
    QVERIFY2(folders.contains(QStringLiteral("shell")), qPrintable(folders.join(' ')));
    QSet<QString> seen;
    for (const QString &folder : folders) {
        // One scan per folder, so each text is known with the folder it comes from.
        const QString scan = m_scans.filePath(folder + QStringLiteral(".ts"));
        QProcess lupdate;
        lupdate.setProcessChannelMode(QProcess::MergedChannels);
        lupdate.start(QStringLiteral(KARVEL_LUPDATE),
                      {QStringLiteral("-silent"), QStringLiteral("-no-obsolete"),
                       QStringLiteral("-locations"), QStringLiteral("none"), tree.filePath(folder),
                       QStringLiteral("-ts"), scan});
        QVERIFY2(lupdate.waitForFinished(120000), qPrintable(lupdate.errorString()));
        QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
                 qPrintable(QString::fromUtf8(lupdate.readAll())));
        if (!QFile::exists(scan)) {
            continue; // a folder without a single text
        }
        QString error;
        QList<Text> texts = readTs(scan, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (Text &text : texts) {
            // A class's texts may be written in more than one folder: once is enough.
            if (seen.contains(keyOf(text))) {
                continue;
            }
            seen.insert(keyOf(text));
            text.folder = folder;
            m_found.append(text);
        }
    }
    // Something is found: a scan that finds nothing would pass every check below.
    QVERIFY2(m_found.size() > 100, qPrintable(QString::number(m_found.size())));

    const QDir catalogues(QStringLiteral(KARVEL_SOURCE_TREE "/resources/translations"));
    const QStringList files = catalogues.entryList({QStringLiteral("*.ts")}, QDir::Files);
    const QRegularExpression named(QStringLiteral("^(\\w+)_(cn|en)\\.ts$"));
    for (const QString &file : files) {
        const QRegularExpressionMatch match = named.match(file);
        QVERIFY2(match.hasMatch(), qPrintable(file));
        QString error;
        const QList<Text> texts = readTs(catalogues.filePath(file), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QHash<QString, Text> &held = m_catalogues[match.captured(1)][match.captured(2)];
        for (const Text &text : texts) {
            held.insert(keyOf(text), text);
        }
    }
    QVERIFY(m_catalogues.contains(QStringLiteral("lang")));
}

void TestCatalogues::everyTextTranslated_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese") << "cn";
    QTest::newRow("English") << "en";
}

// Lists each text of the program a reader of the language would see untranslated, or
// translated wrongly, by the catalogue it belongs to.
void TestCatalogues::everyTextTranslated()
{
    QFETCH(QString, language);

    // Which parts hold each context in this language.
    QHash<QString, QStringList> partsOfContext;
    for (auto part = m_catalogues.cbegin(); part != m_catalogues.cend(); ++part) {
        QSet<QString> contexts;
        for (const Text &text : part.value().value(language)) {
            contexts.insert(text.context);
        }
        for (const QString &context : contexts) {
            partsOfContext[context].append(part.key());
        }
    }

    QStringList faults;
    for (auto it = partsOfContext.cbegin(); it != partsOfContext.cend(); ++it) {
        if (it.value().size() > 1) {
            faults << QStringLiteral("context %1 is split over %2")
                          .arg(it.key(), it.value().join(QStringLiteral(", ")));
        }
    }
    for (const Text &text : qAsConst(m_found)) {
        const QString part = partsOfContext.contains(text.context)
                                 ? partsOfContext.value(text.context).first()
                                 : folderParts().value(text.folder);
        if (part.isEmpty()) {
            faults << QStringLiteral("%1 (folder %2): no catalogue for the folder")
                          .arg(quoted(text), text.folder);
            continue;
        }
        const QString catalogue = QStringLiteral("%1_%2.ts").arg(part, language);
        const QHash<QString, Text> &held = m_catalogues.value(part).value(language);
        const auto entry = held.constFind(keyOf(text));
        if (entry == held.cend()) {
            faults << catalogue + QStringLiteral(": missing ") + quoted(text);
            continue;
        }
        const QStringList translations = entry->translations;
        if (!entry->finished || translations.isEmpty() || translations.contains(QString())) {
            faults << catalogue + QStringLiteral(": not translated ") + quoted(text);
            continue;
        }
        for (const QString &translation : translations) {
            QSet<QString> wanted = placeholders(text.source);
            if (text.numerus) {
                wanted.remove(QStringLiteral("%n"));
            }
            QSet<QString> given = placeholders(translation);
            given.remove(QStringLiteral("%n"));
            if (given != wanted) {
                faults << QStringLiteral("%1: other placeholders in \"%2\" for %3")
                              .arg(catalogue, translation, quoted(text));
            }
            if (language == QLatin1String("cn") && hasWords(text.source) &&
                !hasChinese(translation)) {
                faults << QStringLiteral("%1: \"%2\" is no Chinese for %3")
                              .arg(catalogue, translation, quoted(text));
            }
            if (language == QLatin1String("en") && hasChinese(translation)) {
                faults << QStringLiteral("%1: \"%2\" is Chinese for %3")
                              .arg(catalogue, translation, quoted(text));
            }
        }
    }
    failNaming(faults, QStringLiteral("faults in the catalogues"));
}

// lupdate sees only a text written where tr() is called. A call given a variable is fine
// when the texts it can be given are marked with QT_TRANSLATE_NOOP or QT_TR_NOOP in its file
// (lupdate reads the marks), or when it is a forwarder of tr() for code outside a class.
void TestCatalogues::textsHandedOnAreMarked()
{
    const QRegularExpression forwarder(QStringLiteral(
        "QString\\s+tr\\(\\s*const\\s+char\\s*\\*\\s*(\\w+)\\s*\\)\\s*\\{\\s*return\\s+"
        "QCoreApplication::translate\\(\\s*\"[^\"]*\"\\s*,\\s*\\1\\s*\\);\\s*\\}"));
    const QRegularExpression unseen(QStringLiteral(
        "\\btr\\(\\s*(?![\\s\")])|\\btranslate\\(\\s*\"[^\"]*\"\\s*,\\s*(?![\\s\"])"));
    const QRegularExpression marks(QStringLiteral("\\bQT_(TRANSLATE|TR)_NOOP\\w*\\("));
    const QDir tree(QStringLiteral(KARVEL_SOURCE_TREE));

    QStringList unmarked;
    int files = 0;
    for (const QString &folder : programFolders()) {
        QDirIterator it(tree.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            ++files;
            QString content = QString::fromUtf8(file.readAll());
            // The forwarder's own call, blanked to keep the lines where they are.
            auto forwarders = forwarder.globalMatch(content);
            while (forwarders.hasNext()) {
                const QRegularExpressionMatch match = forwarders.next();
                content.replace(match.capturedStart(), match.capturedLength(),
                                QString(match.capturedLength(), QLatin1Char(' ')));
            }
            if (content.contains(marks)) {
                continue;
            }
            auto calls = unseen.globalMatch(content);
            while (calls.hasNext()) {
                const QRegularExpressionMatch call = calls.next();
                const int line = content.leftRef(call.capturedStart()).count(QLatin1Char('\n'));
                const QString shown =
                    content.mid(call.capturedStart(), 60).section(QLatin1Char('\n'), 0, 0);
                unmarked << QStringLiteral("%1:%2: %3")
                                .arg(tree.relativeFilePath(file.fileName()))
                                .arg(line + 1)
                                .arg(shown.trimmed());
            }
        }
    }
    QVERIFY2(files > 50, qPrintable(QString::number(files)));
    failNaming(unmarked, QStringLiteral("texts lupdate cannot see"));
}

KARVEL_TEST_GUILESS_MAIN(TestCatalogues)
#include "tst_catalogues.moc"
