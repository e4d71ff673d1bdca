// The branding file "ed.dat": the logo dialog that writes it and the header that reads it.
#include "messagewatcher.h"
#include "windowfixture.h"

#include "appfolder.h"
#include "apppages.h"
#include "home.h"
#include "karvelresources.h"
#include "languageswitch.h"
#include "logoinfodialog.h"
#include "readonlyfolder.h"
#include "testmessages.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The files of the application folder but the database's, which the program keeps open.
QStringList filesBesideTheDatabase(const QString &folder)
{
    // Hidden is included so that a dot-named file left behind by a save still appears in the
    // folder listings that save and saveFailure compare.
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // Every name that starts with data.db3 is dropped, so files that extend the database's name
    // are left out as well.
    files.erase(std::remove_if(
                    files.begin(), files.end(),
                    [](const QString &name) { return name.startsWith(QLatin1String("data.db3")); }),
                files.end());
    return files;
}

// Makes a solid-colour picture of the given size and encodes it as PNG in memory. The tests use it
// both as the content of files they write and as the picture they expect.
QByteArray pngOf(const QColor &color, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Both overloads convert to ARGB32, so a label's pixmap and a decoded file compare by their pixels
// in one format. Undecodable bytes give a null image.
QImage comparable(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage comparable(const QByteArray &pictureFile)
{
    return QImage::fromData(pictureFile).convertToFormat(QImage::Format_ARGB32);
}

// Takes the header label's pixmap by value. A label without a picture yields a null image, which
// the "none" rows expect.
QImage headerLogo(Home &home)
{
    return comparable(
        home.findChild<QLabel *>(QStringLiteral("lblLogo"))->pixmap(Qt::ReturnByValue));
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    // An unreadable or absent file gives a marker that no expected content equals. Expected
    // contents always end with a line feed, so they are never empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A binary PPM picture whose file size is a multiple of three, so its Base64 has no
// padding and its last character carries picture bytes.
QByteArray ppmWithoutPadding()
{
    // The header "P6\n10 1\n255\n" is 12 bytes and the ten pixels add 30, so the file is 42 bytes.
    // That gives 14 groups of three, 56 Base64 characters and no '='.
    QByteArray bytes("P6\n10 1\n255\n");
    for (int i = 0; i < 10; ++i) {
        // Each pixel is red 20*i, green 255-20*i and blue 100. For i=9 that is 180, 75 and 100,
        // all within one byte.
        bytes.append(char(20 * i)).append(char(255 - 20 * i)).append(char(100));
    }
    return bytes;
}

// The head of a PNG file that claims the given size: signature, header chunk with a
// correct checksum and the start of a data chunk, then nothing. Its size can be read; decoding it
// would need the whole picture in memory.
QByteArray pngHeaderClaiming(quint32 width, quint32 height)
{
    // The chunk starts with its type because the PNG checksum covers the type and the data but not
    // the length field.
    QByteArray chunk("IHDR");
    for (const quint32 value : {width, height}) {
        // Big-endian, as PNG stores numbers: 4096 becomes the bytes 00 00 10 00.
        for (int shift = 24; shift >= 0; shift -= 8) {
            chunk.append(char((value >> shift) & 0xff));
        }
    }
    // Per the PNG header layout this is bit depth 8, colour type 6 (RGBA), and compression, filter
    // and interlace 0. With the two 4-byte sizes that makes 13 data bytes, the 0x0d in the length
    // field that follows the signature.
    chunk.append("\x08\x06\x00\x00\x00", 5);
    // This is the standard CRC-32: the register starts at all ones and is inverted again at the
    // end.
    quint32 crc = 0xffffffffu;
    for (const char byte : chunk) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // reflected polynomial is XORed in without a branch.
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    crc ^= 0xffffffffu;
    // The 8-byte PNG signature, then the 4-byte big-endian length of the header chunk.
    QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12);
    png.append(chunk);
    for (int shift = 24; shift >= 0; shift -= 8) {
        png.append(char((crc >> shift) & 0xff));
    }
    // The first data chunk announced: a reader knows the header is complete.
    png.append(QByteArray("\x00\x01\x00\x00IDAT", 8));
    return png;
}

} // namespace

// Every row starts from a fresh application folder that holds logo.png and product.png. The three
// pictures made once in initTestCase serve both as file contents and as expected images.
class TestLogoInfoDialog : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase once, and init and cleanup around every row of every test function.
    void initTestCase();
    void init();
    void cleanup();

    void save_data();
    void save();
    void saveFailure_data();
    void saveFailure();
    void headerReadsTheLogo_data();
    void headerReadsTheLogo();
    void brandingLogoReplacesThePicLogo_data();
    void brandingLogoReplacesThePicLogo();
    void choosers_data();
    void choosers();
    void choosersRefuseOversizedPictures_data();
    void choosersRefuseOversizedPictures();
    void headerBoundsThePicture();
    void captionsFollowTheLanguage();

private:
    std::unique_ptr<AppFolderFixture> m_app;
    // The three pictures differ in both colour and size, so a wrong one can never compare equal.
    // m_oldLogo only ever appears as Base64 inside ed.dat, never as a file of its own.
    QByteArray m_logo;
    QByteArray m_product;
    QByteArray m_oldLogo;
};

void TestLogoInfoDialog::initTestCase()
{
    initKarvelResources();
    m_logo = pngOf(Qt::darkGreen, QSize(40, 20));
    m_product = pngOf(Qt::blue, QSize(14, 18));
    m_oldLogo = pngOf(Qt::red, QSize(30, 10));
}

void TestLogoInfoDialog::init()
{
    // The database as installed, which the program reads beside the branding file.
    m_app = std::make_unique<AppFolderFixture>();
    // A failed QVERIFY in init fails the row before the test body runs.
    QVERIFY(m_app->isValid());
    QVERIFY(m_app->writeFile(QStringLiteral("logo.png"), m_logo));
    QVERIFY(m_app->writeFile(QStringLiteral("product.png"), m_product));
}

void TestLogoInfoDialog::cleanup()
{
    // Gives the owner read, write and execute rights again before the fixture is released, in case
    // a row left the folder without write permission.
    QFile::setPermissions(m_app->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_app.reset();
}

void TestLogoInfoDialog::save_data()
{
    QTest::addColumn<QStringList>("previous"); // lines of the file before; none: no file
    QTest::addColumn<QString>("logo");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QStringList>("expected"); // LOGO, PRODUCT, OLDLOGO stand for their Base64
    QTest::addColumn<QString>("header");       // the logo the header shows after saving

    // The third line, index 2, is the logo line and the fourth is the product line. The first two
    // are kept as they stand in every row that has them.
    const QStringList full{"VGl0bGU=", "KGMp", "OLDLOGO", "cHJvZHVjdA=="};
    QTest::newRow("logo only, no file before") << QStringList() << "logo.png"
                                               << "" << QStringList{"", "", "LOGO", ""} << "LOGO";
    QTest::newRow("new logo keeps the other lines")
        << full << "logo.png"
        << "" << QStringList{"VGl0bGU=", "KGMp", "LOGO", "cHJvZHVjdA=="} << "LOGO";
    // With both fields left empty the file is unchanged, and the header still shows the logo it
    // already held.
    QTest::newRow("nothing chosen keeps the file") << full << ""
                                                   << "" << full << "OLDLOGO";
    QTest::newRow("product only") << full << ""
                                  << "product.png"
                                  << QStringList{"VGl0bGU=", "KGMp", "OLDLOGO", "PRODUCT"}
                                  << "OLDLOGO";
    QTest::newRow("both pictures")
        << full << "logo.png"
        << "product.png" << QStringList{"VGl0bGU=", "KGMp", "LOGO", "PRODUCT"} << "LOGO";
    // No missing.png exists in the folder, so the logo line keeps its old Base64 instead of being
    // emptied.
    QTest::newRow("unreadable picture keeps the old line") << full << "missing.png"
                                                           << "" << full << "OLDLOGO";
    // A one-line file is padded on saving: the missing lines come back empty, and the logo fills
    // the third.
    QTest::newRow("short file before") << QStringList{"VGl0bGU="} << "logo.png"
                                       << "" << QStringList{"VGl0bGU=", "", "LOGO", ""} << "LOGO";
}

void TestLogoInfoDialog::save()
{
    QFETCH(QStringList, previous);
    QFETCH(QString, logo);
    QFETCH(QString, product);
    QFETCH(QStringList, expected);
    QFETCH(QString, header);

    const QMap<QString, QByteArray> pictures{
        {"LOGO", m_logo}, {"PRODUCT", m_product}, {"OLDLOGO", m_oldLogo}};
    // Takes the list by value and turns each placeholder line into the Base64 of its picture. The
    // same lambda builds both the file written before and the file expected after.
    auto expand = [&](QStringList lines) {
        for (QString &line : lines) {
            if (pictures.contains(line)) {
                line = QString::fromLatin1(pictures.value(line).toBase64());
            }
        }
        return lines;
    };
    if (!previous.isEmpty()) {
        // Lines are joined with '\n' and end with one more, so the four-line "full" file is four
        // lines each ending in a line feed.
        QVERIFY(m_app->writeFile(QStringLiteral("ed.dat"),
                                 expand(previous).join(QLatin1Char('\n')).toLatin1() + '\n'));
    }

    AppPages pages;

    Home home(pages);
    // The watcher is set up before the dialog opens. The checks after showChangeLogInfoDlg rely on
    // the dialog having been filled and confirmed by then.
    MessageWatcher fill("LogoInfoDialog", [&](QWidget *dialog) {
        // An empty column leaves the field as the dialog shows it.
        if (!logo.isEmpty()) {
            dialog->findChild<QLineEdit *>(QStringLiteral("txtLogoImage"))
                ->setText(m_app->filePath(logo));
        }
        if (!product.isEmpty()) {
            dialog->findChild<QLineEdit *>(QStringLiteral("txtProductImage"))
                ->setText(m_app->filePath(product));
        }
        dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    });
    home.showChangeLogInfoDlg();

    // Without this check, a dialog that never appeared would still pass the rows whose expected
    // file is the old one.
    QVERIFY(fill.seen());
    QCOMPARE(fileContent(m_app->filePath(QStringLiteral("ed.dat"))),
             expand(expected).join(QLatin1Char('\n')).toLatin1() + '\n');
    // The header is read again after the save. The "header" column picks which of the three
    // pictures it must show.
    QCOMPARE(headerLogo(home), comparable(pictures.value(header)));
    // Written beside and renamed: nothing else is left in the folder.
    QCOMPARE(filesBesideTheDatabase(m_app->path()),
             (QStringList{"ed.dat", "logo.png", "product.png"}));
}

void TestLogoInfoDialog::saveFailure_data()
{
    QTest::addColumn<QString>("cause");

    QTest::newRow("read-only folder") << "read-only";
    QTest::newRow("ed.dat is a folder") << "folder";
    QTest::newRow("application folder gone") << "gone";
}

void TestLogoInfoDialog::saveFailure()
{
    QFETCH(QString, cause);

    // The content has an empty first and second line, the old logo's Base64 in the third and an
    // empty fourth, so the header starts out showing m_oldLogo.
    const QByteArray before = "\n\n" + m_oldLogo.toBase64() + "\n\n";
    if (cause == QLatin1String("folder")) {
        // A directory named ed.dat cannot be written over as a file.
        QVERIFY(QDir(m_app->path()).mkdir(QStringLiteral("ed.dat")));
    } else {
        QVERIFY(m_app->writeFile(QStringLiteral("ed.dat"), before));
    }

    AppPages pages;

    Home home(pages);
    // The header's picture is captured before the save, so the save's failure can be shown to
    // leave it unchanged.
    const QImage shown = headerLogo(home);
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (cause == QLatin1String("read-only")) {
        readOnly = std::make_unique<ReadOnlyFolder>(m_app->path());
        // If the folder cannot be made read-only, refusal() gives the reason in the failure
        // message.
        QVERIFY2(readOnly->isValid(), qPrintable(readOnly->refusal()));
    } else if (cause == QLatin1String("gone")) {
        // Points the program at a subfolder of the fixture that no step of the test creates. The
        // expected path in the message below then lies under it, because it is built from
        // AppFolder after this call.
        AppFolder::setPath(m_app->filePath(QStringLiteral("gone")));
    }

    // Made without a class name, it records the titles and texts of the messages shown while it
    // exists.
    MessageWatcher answerer;
    MessageWatcher fill("LogoInfoDialog", [&](QWidget *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("txtLogoImage"))
            ->setText(m_app->filePath(QStringLiteral("logo.png")));
        dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    });
    // Home already owns its LogoInfoDialog, so the spy can be attached before the dialog is
    // opened.
    auto *dialog = home.findChild<LogoInfoDialog *>();
    QVERIFY(dialog);
    QSignalSpy finished(dialog, &QDialog::finished);
    home.showChangeLogInfoDlg();

    QCOMPARE(finished.count(), 1);
    // A result of 0 is QDialog::Rejected: a failed save does not accept the dialog.
    QCOMPARE(finished.first().first().toInt(), 0);
    QCOMPARE(answerer.titles(), QStringList{"save"});
    // The failure, then the file and the system's cause.
    QCOMPARE(answerer.texts().size(), 1);
    const QStringList told = answerer.texts().first().split(QLatin1Char('\n'));
    QCOMPARE(told.size(), 2);
    QCOMPARE(told.first(), QStringLiteral("Save information fail."));
    // Only the prefix is checked, because the text after ": " is the system's cause and varies
    // with the cause and the platform.
    QVERIFY2(told.last().startsWith(
                 QStringLiteral("Cannot save %1: ")
                     .arg(QDir::toNativeSeparators(AppFolder::filePath(QStringLiteral("ed.dat"))))),
             qPrintable(told.last()));
    QCOMPARE(headerLogo(home), shown);
    // In the folder case ed.dat is a directory, and in the gone case the program looked elsewhere,
    // so only the read-only case reads the old file back.
    if (cause == QLatin1String("read-only")) {
        QCOMPARE(fileContent(m_app->filePath(QStringLiteral("ed.dat"))), before);
    }
    // Write and execute rights are restored first so the folder can be listed.
    QFile::setPermissions(m_app->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList left = filesBesideTheDatabase(m_app->path());
    // At most ed.dat, logo.png and product.png may be present. In the folder case ed.dat is a
    // directory and is not counted, so two are expected. Any extra file was left by the failed
    // write.
    QVERIFY2(left.size() <= 3, qPrintable(left.join(' ')));
}

void TestLogoInfoDialog::headerReadsTheLogo_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    // The rows show that the form's logo stays only when the third line is missing or empty. A
    // non-empty third line that does not decode leaves the label without a picture.
    QTest::addColumn<QString>("expected"); // "logo", "ppm", "form" (unchanged), "none"

    // Decoded, it gives the same pixels as m_logo, which the "logo" rows compare against.
    const QByteArray logo = pngOf(Qt::darkGreen, QSize(40, 20)).toBase64();
    // 6 MiB of random bytes, 6291456 in all, whose Base64 is exactly 8388608 characters. The fixed
    // seed 7 gives the same bytes on every run.
    QByteArray garbage(6 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &byte : garbage) {
        byte = char(generator.bounded(256));
    }

    QTest::newRow("no file") << false << QByteArray() << "form";
    QTest::newRow("logo in the third line") << true << "VA==\nKGMp\n" + logo + "\n\n"
                                            << "logo";
    QTest::newRow("three lines only") << true << "\n\n" + logo + "\n"
                                      << "logo";
    // Here the logo stands in the second line, so no third line exists.
    QTest::newRow("two lines only") << true << "VA==\n" + logo + "\n"
                                    << "form";
    QTest::newRow("empty third line") << true << "VA==\nKGMp\n\n" + logo + "\n"
                                      << "form";
    QTest::newRow("empty file") << true << QByteArray() << "form";
    QTest::newRow("text that is not a picture")
        << true << QByteArray("\n\naGVsbG8gd29ybGQ=\n\n") << "none";
    QTest::newRow("not Base64") << true << QByteArray("\n\n!!!*** no picture ***!!!\n\n") << "none";
    QTest::newRow("truncated picture")
        << true << "\n\n" + pngOf(Qt::darkGreen, QSize(40, 20)).left(60).toBase64() + "\n\n"
        << "none";
    QTest::newRow("oversized garbage line") << true << "\n\n" + garbage.toBase64() + "\n"
                                            << "none";
    QTest::newRow("raw garbage") << true << garbage << "none";
    // The explicit length of 9 keeps the zero byte in the array. Everything from it to the line
    // feed is ignored.
    QTest::newRow("zero byte ends the line")
        << true << "\n\n" + logo + QByteArray("\0trailing", 9) + "\n\n"
        << "logo";
    QTest::newRow("carriage return line ends") << true << "\r\n\r\n" + logo + "\r\n\r\n"
                                               << "logo";
    // A real picture past the bound, small as a file: not decoded, so not shown.
    QImage grey(4200, 4200, QImage::Format_Grayscale8);
    grey.fill(128);
    QByteArray greyPng;
    {
        QBuffer buffer(&greyPng);
        buffer.open(QIODevice::WriteOnly);
        grey.save(&buffer, "PNG");
    }
    QTest::newRow("picture past the decode bound") << true << "\n\n" + greyPng.toBase64() + "\n\n"
                                                   << "none";
    // Claims 23000 x 23000 pixels: refused from its header, never decoded.
    QTest::newRow("picture too large to decode")
        << true << "\n\n" + pngHeaderClaiming(23000, 23000).toBase64() + "\n\n"
        << "none";
    // Without a final line feed, the last Base64 character is the last of the file. Dropping it
    // would cut picture bytes, since there is no padding to lose instead.
    QTest::newRow("last line without line feed keeps its last character")
        << true << "\n\n" + ppmWithoutPadding().toBase64() << "ppm";
}

void TestLogoInfoDialog::headerReadsTheLogo()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);

    // The form's own logo is taken from a Home built while init has written no ed.dat. The scope
    // destroys that Home before the one under test is made.
    QImage form;
    {
        AppPages pages;
        Home plain(pages);
        form = headerLogo(plain);
    }
    // A null form would let a "form" row pass against a header that shows nothing.
    QVERIFY(!form.isNull());
    if (exists) {
        QVERIFY(m_app->writeFile(QStringLiteral("ed.dat"), content));
    }
    AppPages pages;
    Home home(pages);
    const QImage shown = headerLogo(home);
    if (expected == QLatin1String("logo")) {
        QCOMPARE(shown, comparable(m_logo));
    } else if (expected == QLatin1String("ppm")) {
        // Guards against the PPM failing to decode, which would make the comparison of two null
        // images pass.
        QVERIFY(!comparable(ppmWithoutPadding()).isNull());
        QCOMPARE(shown, comparable(ppmWithoutPadding()));
    } else if (expected == QLatin1String("form")) {
        QCOMPARE(shown, form);
    } else {
        QVERIFY(shown.isNull());
    }
}

void TestLogoInfoDialog::brandingLogoReplacesThePicLogo_data()
{
    QTest::addColumn<bool>("branding");
    QTest::newRow("pic/logo.png alone") << false;
    QTest::newRow("with ed.dat") << true;
}

void TestLogoInfoDialog::brandingLogoReplacesThePicLogo()
{
    QFETCH(bool, branding);

    // pic/logo.png holds the product picture so that the two possible sources look different.
    QVERIFY(m_app->writeFile(QStringLiteral("pic/logo.png"), m_product));
    if (branding) {
        QVERIFY(m_app->writeFile(QStringLiteral("ed.dat"), "\n\n" + m_logo.toBase64() + "\n\n"));
    }
    AppPages pages;
    Home home(pages);
    QCOMPARE(headerLogo(home), comparable(branding ? m_logo : m_product));
}

void TestLogoInfoDialog::choosers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("choose");

    QTest::newRow("logo chosen") << "btnLogoImage"
                                 << "txtLogoImage" << true;
    QTest::newRow("logo chooser cancelled") << "btnLogoImage"
                                            << "txtLogoImage" << false;
    QTest::newRow("product chosen") << "btnProductImage"
                                    << "txtProductImage" << true;
    QTest::newRow("product chooser cancelled") << "btnProductImage"
                                               << "txtProductImage" << false;
}

void TestLogoInfoDialog::choosers()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(bool, choose);

    LogoInfoDialog dialog;
    // The dialog is made on its own here, not through Home.
    auto *edit = dialog.findChild<QLineEdit *>(field);
    // A prior value shows that cancelling the chooser keeps it.
    edit->setText(QStringLiteral("earlier choice"));
    QString directory;
    QStringList filters;
    bool nonNative = false;
    MessageWatcher answer("QFileDialog", [&](QWidget *window) {
        auto *chooser = qobject_cast<QFileDialog *>(window);
        directory = chooser->directory().absolutePath();
        filters = chooser->nameFilters();
        // fileNameEdit belongs to Qt's own file dialog widget. The name can only be typed because
        // DontUseNativeDialog is set.
        nonNative = chooser->testOption(QFileDialog::DontUseNativeDialog);
        if (choose) {
            // Typed, as a user would: a selection in the view depends on the folder
            // having been read in the background already.
            auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(m_app->filePath(QStringLiteral("product.png")));
            // Queued, so accept runs from the chooser's event loop after this callback has
            // returned.
            QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
        } else {
            chooser->reject();
        }
    });
    dialog.findChild<QAbstractButton *>(button)->click();

    QVERIFY(answer.seen());
    QCOMPARE(directory, m_app->path());
    QCOMPARE(filters, QStringList{"Image (*.jpg *.png)"});
    QVERIFY(nonNative);
    QCOMPARE(edit->text(), choose ? m_app->filePath(QStringLiteral("product.png"))
                                  : QStringLiteral("earlier choice"));
}

void TestLogoInfoDialog::choosersRefuseOversizedPictures_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QString>("message"); // empty when the picture is taken

    QTest::newRow("a logo of the usual size") << pngOf(Qt::blue, QSize(172, 58)) << QString();
    // A picture of exactly 4096 by 4096 is accepted while 4097 wide is refused, so the side limit
    // includes 4096.
    QTest::newRow("at the limit") << pngHeaderClaiming(4096, 4096) << QString();
    QTest::newRow("too wide") << pngHeaderClaiming(4097, 50) << "too large";
    QTest::newRow("huge") << pngHeaderClaiming(23000, 23000) << "too large";
    // A 10-by-10 PNG followed by 5242880 zero bytes: small in pixels, refused for the size of its
    // file.
    QTest::newRow("file over the limit")
        << pngOf(Qt::blue, QSize(10, 10)) + QByteArray(5 * 1024 * 1024, '\0') << "too large";
    QTest::newRow("not a picture") << QByteArray("just text, named .png") << "not a picture";
}

void TestLogoInfoDialog::choosersRefuseOversizedPictures()
{
    QFETCH(QByteArray, picture);
    QFETCH(QString, message);

    // Written into the application folder, which the chooser opens in.
    QVERIFY(m_app->writeFile(QStringLiteral("chosen.png"), picture));
    LogoInfoDialog dialog;
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("txtLogoImage"));
    edit->setText(QStringLiteral("earlier choice"));
    MessageWatcher answer("QFileDialog", [&](QWidget *window) {
        auto *chooser = qobject_cast<QFileDialog *>(window);
        auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(m_app->filePath(QStringLiteral("chosen.png")));
        QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
    });
    // Made before the click, so it catches any refusal message the chooser's answer raises.
    MessageWatcher answerer;
    dialog.findChild<QAbstractButton *>(QStringLiteral("btnLogoImage"))->click();
    QVERIFY(answer.seen());

    if (message.isEmpty()) {
        // A taken picture raises no message at all.
        QVERIFY2(answerer.texts().isEmpty(), qPrintable(answerer.texts().join(QLatin1Char('\n'))));
        QCOMPARE(edit->text(), m_app->filePath(QStringLiteral("chosen.png")));
        return;
    }
    QCOMPARE(answerer.texts().size(), 1);
    QVERIFY2(answerer.texts().first().contains(message), qPrintable(answerer.texts().first()));
    // The refusal must say both what is wrong and which file it concerns.
    QVERIFY2(answerer.texts().first().contains(QStringLiteral("chosen.png")),
             qPrintable(answerer.texts().first()));
    // A refused picture leaves the field's earlier text in place.
    QCOMPARE(edit->text(), QStringLiteral("earlier choice"));
}

void TestLogoInfoDialog::headerBoundsThePicture()
{
    // Wider than anything the head shows: scaled down while it is read, not kept whole.
    const QByteArray wide = pngOf(Qt::darkRed, QSize(3000, 600));
    QVERIFY(m_app->writeFile(QStringLiteral("ed.dat"), "\n\n" + wide.toBase64() + "\n\n"));
    AppPages pages;
    Home home(pages);
    const QImage shown = headerLogo(home);
    // The picture must be shown, not dropped, while neither side exceeds 1024.
    QVERIFY(!shown.isNull());
    QVERIFY2(shown.width() <= 1024 && shown.height() <= 1024,
             qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
    // The centre pixel still being dark red shows that scaling kept the picture's content.
    QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::darkRed));
}

void TestLogoInfoDialog::captionsFollowTheLanguage()
{
    QVERIFY(m_app->installTranslations({QStringLiteral("lang_cn.qm")}));
    LogoInfoDialog dialog;
    dialog.findChild<QLineEdit *>(QStringLiteral("txtLogoImage"))->setText(QStringLiteral("old"));
    // The language changes after the dialog already exists, so its caption must follow the switch
    // rather than its construction.
    LanguageSwitch::installAtStartup({{QStringLiteral("LANGUAGE"), QStringLiteral("cn")}});

    QString caption;
    QString field = QStringLiteral("unset");
    MessageWatcher look("LogoInfoDialog", [&](QWidget *window) {
        caption = window->findChild<QLabel *>(QStringLiteral("lblLogoImage"))->text();
        field = window->findChild<QLineEdit *>(QStringLiteral("txtLogoImage"))->text();
        window->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
    });
    const int result = dialog.exec();
    // Switched back before the comparisons, because a failing QCOMPARE returns at once and would
    // otherwise leave the Chinese language in place for later tests.
    LanguageSwitch::installAtStartup({{QStringLiteral("LANGUAGE"), QStringLiteral("none")}});

    // btnClose ends the dialog with result 0.
    QCOMPARE(result, 0);
    QCOMPARE(caption, QStringLiteral("标志图片"));
    // "old" was set before exec, so an empty field shows the dialog clears its logo field when it
    // is opened.
    QCOMPARE(field, QString());
}

KARVEL_TEST_MAIN(TestLogoInfoDialog)
#include "tst_logoinfodialog.moc"
