/*
 * Checks the program's built-in resources and the two build tools that produce them. Each picture
 * in the shared paths file must be in the resource tree, stored uncompressed, at its listed size
 * and mostly drawn. Named pairs of state pictures must differ visibly, and every ":/" literal in
 * the sources must match a listed picture or an existing resource. The render and help-document
 * tools are run on temporary inputs: bad input has to fail with a reason and leave no file behind,
 * and good input has to yield the expected picture or PDF. The installed help PDFs are checked for
 * their font, pictures and page count.
 */
#include "karvelresources.h"
#include "testmessages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QResource>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One line of the paths file: the resource path without its leading colon, and the pixel size,
// which is an invalid QSize when the second field is not of the form WxH.
struct PictureEntry
{
    QString path;
    QSize size;
};

// The one list of built-in pictures, shared with the build that renders them.
QVector<PictureEntry> pictureList()
{
    QVector<PictureEntry> entries;
    // An unreadable file yields an empty list, which initTestCase turns into a failure rather than
    // zero test rows.
    QFile file(QStringLiteral(KARVEL_PATHS_FILE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return entries;
    }
    const QRegularExpression sizePattern(QStringLiteral("^(\\d+)x(\\d+)$"));
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        // fields.at(0) always exists because empty lines were skipped. fields.value(1) is empty
        // when a line holds only a path, so the match fails and the size stays invalid. For
        // example, "/a/b.png 48x32" gives the path "/a/b.png" and QSize(48, 32).
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")));
        const QRegularExpressionMatch m = sizePattern.match(fields.value(1));
        entries.append({fields.at(0), m.hasMatch()
                                          ? QSize(m.captured(1).toInt(), m.captured(2).toInt())
                                          : QSize()});
    }
    return entries;
}

// Share of pixels that two equally sized pictures draw noticeably differently.
double differingShare(const QImage &a, const QImage &b)
{
    // Both pictures are converted to ARGB32 so that pixel() returns comparable 8-bit channels
    // whatever format they were stored in. y is read within x's bounds, so callers must compare
    // the sizes first.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            // The distance sums four channel differences and ranges from 0 to 1020. Only values
            // above 60 count: for example, (100,100,100,255) against (120,120,120,255) gives
            // exactly 60 and is not counted.
            const int distance = qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) +
                                 qAbs(qBlue(p) - qBlue(q)) + qAbs(qAlpha(p) - qAlpha(q));
            if (distance > 60) {
                ++differing;
            }
        }
    }
    // The result is the differing fraction, from 0 to 1.
    return double(differing) / (x.width() * x.height());
}

// exitCode stays -1 after a timeout or a crash, so the failure checks never mistake either case
// for a clean exit.
struct ToolRun
{
    int exitCode = -1;
    QString errors;
};

ToolRun runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    ToolRun run;
    // The process is given 60 seconds. It is then killed and waited for, so no process outlives
    // the run, and errors is filled in so that the "failed without saying why" checks still hold.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.errors = QStringLiteral("timed out");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Only standard error is kept, so a tool's reason for failing has to go there to be seen.
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Returns true only when every byte was written. An empty array writes 0 of 0 bytes and counts
    // as written, which the "empty file" row depends on.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A 20x20 drawing with a square filled from 2 to 18 on each axis. The centre (10,10) is coloured
// and the corner (0,0) is transparent, which is what renderTool checks.
const QByteArray kSquareSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">"
    "<rect x=\"2\" y=\"2\" width=\"16\" height=\"16\" fill=\"#1f5fae\"/></svg>";

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void pictures_data();
    void pictures();

    void statesDiffer_data();
    void statesDiffer();

    void codeReferencesResolve();

    void renderTool_data();
    void renderTool();

    void helpDocuments_data();
    void helpDocuments();

    void helpTool_data();
    void helpTool();

private:
    // Filled once in initTestCase and read by codeReferencesResolve. pictures_data reads the file
    // again on its own.
    QVector<PictureEntry> m_pictures;
};

void TestResources::initTestCase()
{
    // Resources must be in place before the first ":" path is opened, so this runs before the
    // paths file is read.
    initKarvelResources();
    // The store carries the installed data.db3; code names it as it names a picture.
    Q_INIT_RESOURCE(storeschema);
    m_pictures = pictureList();
    // Stops here so that an empty list cannot make every data-driven test pass with no rows.
    QVERIFY2(!m_pictures.isEmpty(), "resources/paths.txt is missing or lists no picture");
}

void TestResources::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    for (const PictureEntry &entry : pictureList()) {
        // Naming each row by its path makes a failure name the picture.
        QTest::newRow(qPrintable(entry.path)) << entry.path << entry.size;
    }
}

void TestResources::pictures()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QString resource = QLatin1Char(':') + path;

    QVERIFY2(QFile::exists(resource), "not in the resource tree");
    QVERIFY2(size.isValid(), "no pixel size in paths.txt");
    // PNG data gains nothing from compression and is kept as it is.
    QCOMPARE(QResource(resource).compressionAlgorithm(), QResource::NoCompression);

    const QImage image(resource);
    QVERIFY2(!image.isNull(), "does not load as an image");
    QCOMPARE(image.size(), size);
    // Neither side may exceed 1024 pixels.
    QVERIFY(image.width() <= 1024 && image.height() <= 1024);

    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            // A pixel counts as drawn when its alpha is above 32 out of 255.
            if (qAlpha(argb.pixel(x, y)) > 32) {
                ++inked;
            }
        }
    }
    // A few stray edge pixels are not a picture.
    QVERIFY2(inked * 50 >= argb.width() * argb.height(),
             qPrintable(QStringLiteral("only %1 of %2 pixels are drawn")
                            .arg(inked)
                            .arg(argb.width() * argb.height())));
}

void TestResources::statesDiffer_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    const QString m = QStringLiteral(":/mainpage/pic/mainpage/");
    for (const char *page :
         {"main", "statistics", "history", "communication", "configure", "firmware", "help"}) {
        const QString name = QLatin1String(page);
        QTest::newRow(qPrintable(QStringLiteral("menu %1 plain/lit").arg(name)))
            << m + name + QStringLiteral(".png") << m + name + QStringLiteral("_c.png");
    }
    const QString c = QStringLiteral(":/configure/pic/configure/");
    for (const char *button : {"ga", "red", "wr", "imp", "exp"}) {
        const QString name = QLatin1String(button);
        QTest::newRow(qPrintable(QStringLiteral("parameter button %1 normal/pressed").arg(name)))
            << c + name + QStringLiteral("0.png") << c + name + QStringLiteral("1.png");
    }
    // Besides on/off pairs, rows also compare the cn and en versions of one state, because those
    // must differ too.
    QTest::newRow("port switch on/off") << m + "switch_on.png" << m + "switch_off.png";
    QTest::newRow("device switch on/off cn") << m + "switch_on_cn.png" << m + "switch_off_cn.png";
    QTest::newRow("device switch on/off en") << m + "switch_on_en.png" << m + "switch_off_en.png";
    QTest::newRow("device switch on cn/en") << m + "switch_on_cn.png" << m + "switch_on_en.png";
    QTest::newRow("device switch off cn/en") << m + "switch_off_cn.png" << m + "switch_off_en.png";
    QTest::newRow("search button normal/pressed") << m + "1_99_n.png" << m + "1_99_p.png";
    QTest::newRow("language button cn/en") << m + "1_03.png" << m + "1_03_e.png";
    QTest::newRow("device column shown/hidden") << m + "1_03_1.png" << m + "1_03_2.png";
    QTest::newRow("group expanded/collapsed") << m + "1_59.png" << m + "1_08.png";
    QTest::newRow("device answering/silent") << m + "gs.png" << m + "rs.png";
    QTest::newRow("battery fill healthy/low") << m + "1_78_bb.png" << m + "1_78.png";
    QTest::newRow("primary/secondary button") << m + "1_87.png" << m + "1_99.png";
    QTest::newRow("reset normal/hover cn") << ":/icon/pic/reset_normal_cn.png"
                                           << ":/icon/pic/reset_hover_cn.png";
    QTest::newRow("reset normal/hover en") << ":/icon/pic/reset_normal_en.png"
                                           << ":/icon/pic/reset_hover_en.png";
    QTest::newRow("charge/discharge") << ":/icon/pic/charge-battery.png"
                                      << ":/icon/pic/discharge-battery.png";
    QTest::newRow("busy frames 1/2") << ":/busy/1"
                                     << ":/busy/2";
    QTest::newRow("busy ok/ng") << ":/busy/ok"
                                << ":/busy/ng";
}

void TestResources::statesDiffer()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    const QImage a(first);
    const QImage b(second);
    QVERIFY(!a.isNull());
    QVERIFY(!b.isNull());
    // Sizes are compared before differingShare runs, because it reads the second picture within
    // the first one's bounds.
    QCOMPARE(a.size(), b.size());
    // A recolouring that silently failed leaves two identical pictures.
    const double share = differingShare(a, b);
    // At least 3% of the pixels must differ. For example, a 48x48 picture needs 70 differing
    // pixels out of 2304.
    QVERIFY2(
        share >= 0.03,
        qPrintable(QStringLiteral("only %1% of the pixels differ").arg(share * 100, 0, 'f', 2)));
}

void TestResources::codeReferencesResolve()
{
    QStringList known;
    // Entries get a ":" prefix so they have the same form as the literals found in the sources.
    for (const PictureEntry &entry : qAsConst(m_pictures)) {
        known.append(QLatin1Char(':') + entry.path);
    }

    // Literals as code, forms and style sheets write them: "…", >…< and url(…).
    const QRegularExpression literal(QStringLiteral("[\">(](:/[A-Za-z0-9_%./-]*)"));
    const QDir top(QStringLiteral(KARVEL_SOURCE_TREE));
    QStringList unresolved;
    int checked = 0;
    QDirIterator it(top.path(),
                    {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui"),
                     QStringLiteral("*.qss")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString rel = top.relativeFilePath(file);
        // Top-level build folders and hidden entries such as ".git" are left out.
        if (rel.startsWith(QLatin1String("build")) || rel.startsWith(QLatin1Char('.'))) {
            continue;
        }
        QFile source(file);
        // A file that cannot be opened is skipped without a fault.
        if (!source.open(QIODevice::ReadOnly | QIODevice::Text)) {
            continue;
        }
        int lineNo = 0;
        while (!source.atEnd()) {
            const QString line = QString::fromUtf8(source.readLine());
            ++lineNo;
            auto matches = literal.globalMatch(line);
            while (matches.hasNext()) {
                const QString ref = matches.next().captured(1);
                // A bare ":/" names nothing, and ":/qt-project.org" paths are Qt's own resources,
                // which are not in the list.
                if (ref.size() <= 2 || ref.startsWith(QLatin1String(":/qt-project.org"))) {
                    continue;
                }
                // %1, %2 stand for names filled in at run time; a trailing / for a folder.
                QStringList pieces = ref.split(QRegularExpression(QStringLiteral("%\\d")));
                for (QString &piece : pieces) {
                    piece = QRegularExpression::escape(piece);
                }
                QString pattern = pieces.join(QStringLiteral("[^/]+"));
                if (ref.endsWith(QLatin1Char('/'))) {
                    pattern += QStringLiteral(".+");
                }
                const QRegularExpression wanted(QLatin1Char('^') + pattern + QLatin1Char('$'));
                ++checked;
                // known.filter keeps the entries that match. The QFileInfo fallback accepts
                // resources that exist but are not in the paths file, such as the store's
                // data.db3.
                if (known.filter(wanted).isEmpty() && !QFileInfo(ref).isFile()) {
                    unresolved.append(QStringLiteral("%1:%2 %3").arg(rel).arg(lineNo).arg(ref));
                }
            }
        }
    }
    // With no reference found, the test is skipped through the project macro instead of passing on
    // nothing.
    if (checked == 0) {
        KARVEL_SKIP_ON_PURPOSE("no code refers to a built-in picture yet");
    }
    QVERIFY2(unresolved.isEmpty(), qPrintable(QStringLiteral("no such built-in picture:\n") +
                                              unresolved.join(QLatin1Char('\n'))));
}

void TestResources::renderTool_data()
{
    // svg is written as a.svg, size is a WxH string, and layer names a file under --svg-root, with
    // an optional @x,y,w,h placement.
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("layer");
    QTest::addColumn<bool>("succeeds");

    const QByteArray &good = kSquareSvg;
    QTest::newRow("valid drawing") << good << "20x20"
                                   << "a.svg" << true;
    // The canvas is 40x20 and the square's layer is placed in its right half, from x 20 with width
    // 20.
    QTest::newRow("placed layer") << good << "40x20"
                                  << "a.svg@20,0,20,20" << true;
    QTest::newRow("not xml") << QByteArray("this is not a drawing") << "20x20"
                             << "a.svg" << false;
    QTest::newRow("truncated") << good.left(good.size() / 2) << "20x20"
                               << "a.svg" << false;
    QTest::newRow("empty file") << QByteArray() << "20x20"
                                << "a.svg" << false;
    // The length is given explicitly because the bytes contain NULs, which would cut a C string
    // short.
    QTest::newRow("binary garbage") << QByteArray("\x89PNG\r\n\x1a\n\0\0\xff\xfe", 12) << "20x20"
                                    << "a.svg" << false;
    QTest::newRow("draws nothing")
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"/>")
        << "20x20"
        << "a.svg" << false;
    QTest::newRow("dangling gradient")
        << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
                      "<rect width=\"20\" height=\"20\" fill=\"url(#gone)\"/></svg>")
        << "20x20"
        << "a.svg" << false;
    QTest::newRow("missing layer") << good << "20x20"
                                   << "absent.svg" << false;
    QTest::newRow("zero size") << good << "0x20"
                               << "a.svg" << false;
    QTest::newRow("oversized") << good << "5000x5000"
                               << "a.svg" << false;
    QTest::newRow("size garbage") << good << "large"
                                  << "a.svg" << false;
    QTest::newRow("placement incomplete") << good << "20x20"
                                          << "a.svg@1,2,3" << false;
    QTest::newRow("placement empty") << good << "20x20"
                                     << "a.svg@0,0,0,20" << false;
}

void TestResources::renderTool()
{
    QFETCH(QByteArray, svg);
    QFETCH(QString, size);
    QFETCH(QString, layer);
    QFETCH(bool, succeeds);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The drawing is always saved as a.svg, so the "absent.svg" row names a layer that does not
    // exist.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.svg")), svg));
    // The "out" folder is never created here, so a successful run has to create it itself.
    const QString out = dir.filePath(QStringLiteral("out/picture.png"));

    const ToolRun run = runTool(QStringLiteral(KARVEL_RENDER_TOOL),
                                {QStringLiteral("--svg-root"), dir.path(), QStringLiteral("--out"),
                                 out, QStringLiteral("--size"), size, layer});
    // A rejected input must give a nonzero exit, a reason on standard error, and no output file.
    if (!succeeds) {
        QVERIFY2(run.exitCode != 0, "accepted bad input");
        QVERIFY2(!run.errors.isEmpty(), "failed without saying why");
        QVERIFY2(!QFile::exists(out), "left a picture behind");
        return;
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const QImage image(out);
    QVERIFY(!image.isNull());
    const QStringList wh = size.split(QLatin1Char('x'));
    // Only succeeding rows reach this point, and their sizes ("20x20", "40x20") parse cleanly.
    QCOMPARE(image.size(), QSize(wh.at(0).toInt(), wh.at(1).toInt()));
    // The square lands where the layer was placed, the rest stays transparent.
    const QRect inked =
        layer.contains(QLatin1Char('@')) ? QRect(20, 0, 20, 20) : QRect(0, 0, 20, 20);
    QCOMPARE(image.pixelColor(inked.center()), QColor(QStringLiteral("#1f5fae")));
    QCOMPARE(qAlpha(image.pixel(inked.left(), inked.top())), 0);
    if (image.width() > 20) {
        QCOMPARE(qAlpha(image.pixel(10, 10)), 0);
    }
}

void TestResources::helpDocuments_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("font");
    // The font is matched as its /BaseFont entry appears in the PDF bytes.
    QTest::newRow("english") << "en" << QByteArray("/BaseFont /DejaVuSans");
    // Without a CJK font the Chinese text would print as empty boxes.
    QTest::newRow("chinese") << "cn" << QByteArray("/BaseFont /WenQuanYiMicroHei");
}

void TestResources::helpDocuments()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, font);
    QFile file(QStringLiteral(KARVEL_HELP_DIR "/help-%1.pdf").arg(language));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName() + " is missing"));
    const QByteArray pdf = file.readAll();
    QVERIFY(pdf.startsWith("%PDF-"));
    // Only the last 64 bytes are searched for the end marker.
    QVERIFY2(pdf.right(64).contains("%%EOF"), "the document is truncated");
    QVERIFY2(pdf.contains(font), "the document is not set in its font");
    QVERIFY2(pdf.contains("/Subtype /Image"), "the pictures of the guide are missing");
    // More than one page: the guide is a real document, not a stub.
    QVERIFY(pdf.count("/Type /Page\n") >= 2);
}

void TestResources::helpTool_data()
{
    QTest::addColumn<QByteArray>("markdown");
    QTest::addColumn<QString>("font");
    QTest::addColumn<bool>("succeeds");

    // This is the only succeeding row, so the fixed WenQuanYi and image checks at the end of
    // helpTool apply to it alone.
    QTest::newRow("chinese with picture")
        << QByteArray("# 帮助\n\n正文 text ![pic](a.png)\n") << "WenQuanYi Micro Hei" << true;
    QTest::newRow("empty") << QByteArray() << "DejaVu Sans" << false;
    QTest::newRow("blank") << QByteArray(" \n\n\t\n") << "DejaVu Sans" << false;
    // The bytes after "# Help" are not valid UTF-8.
    QTest::newRow("not utf-8") << QByteArray("# Help\n\xff\xfe\xc3(\n") << "DejaVu Sans" << false;
    QTest::newRow("font not installed") << QByteArray("# Help\n") << "No Such Family 9" << false;
    QTest::newRow("glyph nowhere")
        << QByteArray("# Help \xf4\x8f\xbf\xbd\n") << "DejaVu Sans" << false;
    QTest::newRow("picture without alt text")
        << QByteArray("# Help\n\n![](a.png)\n") << "DejaVu Sans" << false;
    QTest::newRow("missing picture")
        << QByteArray("# Help\n\n![gone](gone.png)\n") << "DejaVu Sans" << false;
}

void TestResources::helpTool()
{
    QFETCH(QByteArray, markdown);
    QFETCH(QString, font);
    QFETCH(bool, succeeds);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("guide.md"));
    // The PDF goes into a "help" subfolder that the tool has to create.
    const QString out = dir.filePath(QStringLiteral("help/guide.pdf"));
    QVERIFY(writeFile(in, markdown));
    // A solid 24x24 a.png is saved next to the markdown and passed through --images, so
    // "![pic](a.png)" resolves and "missing picture" fails only because of gone.png.
    QImage picture(24, 24, QImage::Format_ARGB32);
    picture.fill(QColor(QStringLiteral("#2bb673")));
    QVERIFY(picture.save(dir.filePath(QStringLiteral("a.png"))));

    const ToolRun run = runTool(QStringLiteral(KARVEL_HELPDOC_TOOL),
                                {QStringLiteral("--in"), in, QStringLiteral("--out"), out,
                                 QStringLiteral("--font"), font, QStringLiteral("--title"),
                                 QStringLiteral("Guide"), QStringLiteral("--images"), dir.path()});
    if (!succeeds) {
        QVERIFY2(run.exitCode != 0, "accepted bad input");
        QVERIFY2(!run.errors.isEmpty(), "failed without saying why");
        QVERIFY2(!QFile::exists(out), "left a document behind");
        return;
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QFile pdf(out);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    QVERIFY(bytes.contains("/BaseFont /WenQuanYiMicroHei"));
    QVERIFY(bytes.contains("/Subtype /Image"));
}

KARVEL_TEST_MAIN(TestResources)
#include "tst_resources.moc"
