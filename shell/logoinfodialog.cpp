#include "logoinfodialog.h"
#include "ui_logoinfodialog.h"

#include "appfolder.h"
#include "logopicture.h"
#include "msgbox.h"
#include "safefile.h"

#include <QFile>
#include <QFileDialog>

namespace {

// Reading the old file stops after this many lines, and merging covers at most this many.
const int kLineCount = 4;

QString base64OfText(const QString &text)
{
    if (text.isEmpty()) {
        return QString();
    }
    // toLatin1 turns characters outside Latin-1 into '?'; for example "ab" becomes "YWI=".
    return QString::fromLatin1(text.toLatin1().toBase64());
}

QString base64OfFile(const QString &path)
{
    if (path.isEmpty()) {
        return QString();
    }
    QFile file(path);
    // An unreadable picture gives an empty line, which OK then fills from the previous file.
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromLatin1(file.readAll().toBase64());
}

QStringList existingLines(const QString &path)
{
    QStringList lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return lines;
    }
    while (!file.atEnd() && lines.size() < kLineCount) {
        QByteArray line = file.readLine();
        // Strips LF and CR alike, so a kept line is written back without a stray line end.
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        lines.append(QString::fromLatin1(line));
    }
    return lines;
}

} // namespace

LogoInfoDialog::LogoInfoDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::LogoInfoDialog)
{
    ui->setupUi(this);
    ui->lblTitle->hide();
    ui->txtTitle->hide();
    ui->lblCopyright->hide();
    ui->txtCopyright->hide();

    connect(ui->btnOk, &QPushButton::clicked, this, &LogoInfoDialog::onBtnOkClicked);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnLogoImage, &QToolButton::clicked, this, &LogoInfoDialog::onBtnLogoImageClicked);
    connect(ui->btnProductImage, &QToolButton::clicked, this,
            &LogoInfoDialog::onBtnProductImageClicked);
}

LogoInfoDialog::~LogoInfoDialog()
{
    delete ui;
}

QString LogoInfoDialog::brandingFile()
{
    return AppFolder::filePath(QStringLiteral("ed.dat"));
}

int LogoInfoDialog::exec()
{
    // Retranslated on every opening, so it follows a language switch made since it was built.
    ui->retranslateUi(this);
    ui->txtCopyright->clear();
    ui->txtLogoImage->clear();
    ui->txtProductImage->clear();
    ui->txtTitle->clear();
    return QDialog::exec();
}

void LogoInfoDialog::onBtnOkClicked()
{
    QStringList lines{base64OfText(ui->txtTitle->text()), base64OfText(ui->txtCopyright->text()),
                      base64OfFile(ui->txtLogoImage->text()),
                      base64OfFile(ui->txtProductImage->text())};

    const QString path = brandingFile();
    const QStringList previous = existingLines(path);
    for (int i = 0; i < kLineCount && i < previous.size(); ++i) {
        if (lines.at(i).isEmpty()) {
            lines[i] = previous.at(i);
        }
    }

    // Written beside and renamed into place, so a full disk or a crash never leaves a
    // branding file with the old content gone and the new one half written.
    QByteArray content;
    for (const QString &line : qAsConst(lines)) {
        // Every line ends with '\n', so all four are written even when some are empty.
        content += line.toLatin1() + '\n';
    }
    const QString cause = SafeFile::write(path, content);
    if (!cause.isEmpty()) {
        MsgBox::instance();
        MsgBox::error(tr("save"), tr("Save information fail.") + QLatin1Char('\n') +
                                      SafeFile::failure(path, cause));
        // A failed save closes the dialog as rejected, so a caller acting only on acceptance keeps
        // the shown logo.
        reject();
        return;
    }
    accept();
}

void LogoInfoDialog::onBtnLogoImageClicked()
{
    choosePicture(ui->txtLogoImage);
}

void LogoInfoDialog::onBtnProductImageClicked()
{
    choosePicture(ui->txtProductImage);
}

void LogoInfoDialog::choosePicture(QLineEdit *target)
{
    // Opens in the application folder with Qt's own dialog rather than the platform's.
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), AppFolder::path(),
                                                        QStringLiteral("Image (*.jpg *.png)"),
                                                        nullptr, QFileDialog::DontUseNativeDialog);
    // Cancelling leaves the field as it was.
    if (chosen.isEmpty()) {
        return;
    }
    // The header decodes whatever the file holds; a picture beyond the bound never gets in.
    const QString refusal = LogoPicture::refusal(chosen);
    if (!refusal.isEmpty()) {
        MsgBox::instance();
        MsgBox::error(windowTitle(), refusal);
        return;
    }
    // Only the path is kept; the bytes are read when OK is pressed.
    target->setText(chosen);
}
