#include "headerlogo.h"

#include "clog.h"
#include "logoinfodialog.h"
#include "logopicture.h"
#include "noticeboard.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>

HeaderLogo::HeaderLogo(QLabel *label, QWidget *head, QWidget *window)
    : QObject(window)
    , m_label(label)
    , m_head(head)
    , m_logo(label->pixmap(Qt::ReturnByValue))
    , m_dialog(new LogoInfoDialog(window))
{
}

void HeaderLogo::editBranding()
{
    if (m_dialog->exec() != 0) {
        loadBranding();
    }
}

// The texts are translated in the main window's context, where the translations hold them.
void HeaderLogo::loadBranding()
{
    QFile file(LogoInfoDialog::brandingFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return;
    }
    // Four Base64 lines of pictures within the dialog's bound are far less than this.
    constexpr qint64 maxBrandingBytes = 8 * LogoPicture::MaxFileBytes;
    if (file.size() > maxBrandingBytes) {
        CLOG(CLog::RWARNING, "ed.dat of %lld bytes not read", file.size());
        const qint64 size = file.size();
        NoticeBoard::tellEntry(
            file.fileName(), [] { return QCoreApplication::translate("Home", "the whole file"); },
            [size] {
                return QCoreApplication::translate(
                           "Home", "%1 bytes, more than the %2 it may hold; not read")
                    .arg(size)
                    .arg(maxBrandingBytes);
            });
        show(QPixmap());
        return;
    }
    QList<QByteArray> lines;
    while (!file.atEnd() && lines.size() < 4) {
        QByteArray line = file.readLine();
        const int zero = line.indexOf('\0');
        if (zero >= 0) {
            line.truncate(zero);
        }
        // Only the line end goes: a last line without one keeps its last character.
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        lines.append(line);
    }
    if (lines.size() < 3 || lines.at(2).isEmpty()) {
        return;
    }
    const QImage logo = LogoPicture::decode(QByteArray::fromBase64(lines.at(2)));
    if (logo.isNull()) {
        NoticeBoard::tellEntry(
            file.fileName(),
            [] { return QCoreApplication::translate("Home", "logo picture (line 3)"); },
            [] {
                return QCoreApplication::translate(
                           "Home", "not a picture, or more than %1 x %1 pixels; not shown")
                    .arg(LogoPicture::MaxSide);
            });
    }
    show(QPixmap::fromImage(logo));
}

void HeaderLogo::show(const QPixmap &logo)
{
    m_logo = logo;
    fit();
}

void HeaderLogo::fit()
{
    // A logo larger than the head is shrunk to fit it rather than cut off; smaller ones
    // are shown as they are.
    const int width = qMin(m_label->maximumWidth(), qMax(m_label->minimumWidth(), 1));
    const QSize box(width, m_head->maximumHeight());
    QPixmap shown = m_logo;
    if (!shown.isNull() && (shown.width() > box.width() || shown.height() > box.height())) {
        shown = shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    m_label->setPixmap(shown);
}
