// Typesets one help document: a UTF-8 Markdown file becomes an A4 PDF with page numbers.
//
//   karvel-helpdoc --in FILE.md --out FILE.pdf --font FAMILY --title TEXT [--images DIR]
//
// Pictures named in the text are looked up below DIR. The run fails, and writes nothing,
// when the font is not installed, when a character of the text has no glyph in any
// installed font (it would print as an empty box), when the text is not valid UTF-8, or
// when a picture is missing.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSet>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <QVector>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "karvel-helpdoc: %s\n", qPrintable(message));
    return 1;
}

void quietStartup(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.startsWith(QLatin1String("QStandardPaths:"))) {
        qt_message_output(type, context, message);
    }
}

// Headings in the house colour with some air above them; the Markdown reader gives only sizes.
void styleHeadings(QTextDocument *doc)
{
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        const int level = blockFormat.headingLevel();
        if (level <= 0) {
            continue;
        }
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QTextCharFormat charFormat;
        charFormat.setForeground(QColor(level == 1 ? "#1f5fae" : "#24507f"));
        charFormat.setFontWeight(QFont::Bold);
        cursor.mergeCharFormat(charFormat);
        blockFormat.setTopMargin(level == 1 ? 0 : 16);
        blockFormat.setBottomMargin(6);
        cursor.setBlockFormat(blockFormat);
    }
}

QStringList missingGlyphs(const QString &text, const QFont &font)
{
    const QFontMetrics metrics(font);
    QSet<uint> seen;
    QStringList missing;
    const QVector<uint> codes = text.toUcs4();
    for (uint code : codes) {
        if (seen.contains(code) || QChar::isSpace(code) ||
            QChar::category(code) == QChar::Other_Control ||
            code == 0xfffc /* object replacement: an image */) {
            continue;
        }
        seen.insert(code);
        if (!metrics.inFontUcs4(code)) {
            missing.append(QStringLiteral("U+%1").arg(code, 4, 16, QLatin1Char('0')).toUpper());
        }
    }
    return missing;
}

// Pictures are attached to the document as resources rather than resolved through a base URL:
// QTextDocument::print typesets a clone, and the clone keeps resources but not the base URL.
QStringList attachImages(QTextDocument *doc, const QString &imageRoot, int *attached)
{
    QStringList missing;
    *attached = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) {
                continue;
            }
            const QString name = format.toImageFormat().name();
            const QImage image =
                imageRoot.isEmpty() ? QImage() : QImage(QDir(imageRoot).filePath(name));
            if (image.isNull()) {
                missing.append(name);
            } else {
                doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
                ++*attached;
            }
        }
    }
    return missing;
}

} // namespace

int main(int argc, char *argv[])
{
    // A build step never has a display; fonts still come from fontconfig.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietStartup);
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(nullptr);

    QString inFile;
    QString outFile;
    QString family;
    QString title;
    QString imageRoot;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (i + 1 >= args.size()) {
            return fail(QStringLiteral("%1 needs a value").arg(arg));
        }
        const QString value = args.at(++i);
        if (arg == QLatin1String("--in")) {
            inFile = value;
        } else if (arg == QLatin1String("--out")) {
            outFile = value;
        } else if (arg == QLatin1String("--font")) {
            family = value;
        } else if (arg == QLatin1String("--title")) {
            title = value;
        } else if (arg == QLatin1String("--images")) {
            imageRoot = value;
        } else {
            return fail(QStringLiteral("unknown option %1").arg(arg));
        }
    }
    if (inFile.isEmpty() || outFile.isEmpty() || family.isEmpty()) {
        return fail(
            QStringLiteral("usage: karvel-helpdoc --in FILE.md --out FILE.pdf --font FAMILY "
                           "--title TEXT [--images DIR]"));
    }

    QFile source(inFile);
    if (!source.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("cannot read %1").arg(inFile));
    }
    const QByteArray bytes = source.readAll();
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0) {
        return fail(QStringLiteral("%1 is not valid UTF-8").arg(inFile));
    }
    if (text.trimmed().isEmpty()) {
        return fail(QStringLiteral("%1 is empty").arg(inFile));
    }

    QFont font(family, 11);
    if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) != 0) {
        return fail(QStringLiteral("font '%1' is not installed (got '%2')")
                        .arg(family, QFontInfo(font).family()));
    }

    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
    styleHeadings(&doc);

    const QStringList glyphs = missingGlyphs(doc.toPlainText(), font);
    if (!glyphs.isEmpty()) {
        return fail(QStringLiteral("no installed font has a glyph for %1 (in %2)")
                        .arg(glyphs.join(QStringLiteral(", ")), inFile));
    }
    int attached = 0;
    const QStringList images = attachImages(&doc, imageRoot, &attached);
    if (!images.isEmpty()) {
        return fail(QStringLiteral("missing pictures: %1").arg(images.join(QStringLiteral(", "))));
    }
    // The Markdown reader silently drops a picture whose alternative text is empty.
    const int written = text.count(QLatin1String("!["));
    if (attached != written) {
        return fail(QStringLiteral("%1 names %2 pictures but only %3 made it into the document; "
                                   "every picture needs an alternative text")
                        .arg(inFile)
                        .arg(written)
                        .arg(attached));
    }

    // Written aside and renamed, so a failed run never leaves a truncated document behind.
    if (!QDir().mkpath(QFileInfo(outFile).absolutePath())) {
        return fail(QStringLiteral("cannot create the folder of %1").arg(outFile));
    }
    QSaveFile target(outFile);
    if (!target.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("cannot write %1").arg(outFile));
    }
    {
        QPdfWriter writer(&target);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Karvel"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        // QTextDocument::print adds its own 2 cm margins and the page numbers.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        doc.print(&writer);
    }
    if (!target.commit()) {
        return fail(QStringLiteral("cannot write %1").arg(outFile));
    }
    return 0;
}
