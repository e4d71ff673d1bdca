/*
 * Gives every gauge its caption and its framed picture. It keeps both caption texts, so
 * `translate` can choose again by the application's "language" property. It also lets subclasses
 * reach the picture label, its pixmap and style, the caption font and the two strips. On resize
 * the picture is capped, and more tightly on a small screen, where the caption also drops to 8
 * points and the whole gauge to 70 x 90.
 */
#include "progress.h"

#include "screen.h"
#include "ui_progress.h"

#include <QCoreApplication>
#include <QPixmap>

Progress::Progress(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Progress)
{
    ui->setupUi(this);
}

Progress::~Progress()
{
    delete ui;
}

void Progress::setCaption(const QString &cn, const QString &en)
{
    // Both texts are stored, so `translate` can re-run this after the language property changes.
    m_captionCn = cn;
    m_captionEn = en;
    const QString language = qApp->property("language").toString();
    // Any language other than "cn" shows the English text.
    ui->lblText->setText(language == QLatin1String("cn") ? cn : en);

    QFont font = ui->lblText->font();
    // The size is reset to 9 points on each call, so a caption shrunk for an earlier language
    // grows back.
    font.setPointSize(9);
    // A long English caption does not fit under the small gauge at 9 points.
    if (language == QLatin1String("en") && Screen::isSmall(this) && en.size() > 10) {
        font.setPointSize(7);
    }
    ui->lblText->setFont(font);
}

void Progress::translate()
{
    setCaption(m_captionCn, m_captionEn);
}

QString Progress::captionText() const
{
    return ui->lblText->text();
}

void Progress::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!Screen::isSmall(this)) {
        ui->widgetPicP->setMaximumSize(48, 81);
        return;
    }
    QFont font = ui->lblText->font();
    font.setPointSize(8);
    ui->lblText->setFont(font);
    ui->widgetPicP->setMaximumSize(40, 60);
    setMaximumSize(70, 90);
}

QLabel *Progress::pictureLabel() const
{
    return ui->lblPic;
}

void Progress::setPicture(const QPixmap &picture)
{
    ui->lblPic->setPixmap(picture);
}

void Progress::setPictureStyle(const QString &styleSheet)
{
    ui->lblPic->setStyleSheet(styleSheet);
}

QFont Progress::captionFont() const
{
    return ui->lblText->font();
}

void Progress::hideStrips()
{
    ui->lblTop->hide();
    ui->lblBottom->hide();
}
