/*
 * Draws the battery gauge as one pixmap on the picture label: the scaled outline, the fill image
 * stretched into a rectangle rising from the bottom, and the padded percentage centred over them.
 * setValue and clear store the new percentage and text and then redraw. Both skip the work when
 * that state was already drawn at the label's current size.
 */
#include "batteryprogress.h"

#include "screen.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <limits>

BatteryProgress::BatteryProgress(QWidget *parent)
    : Progress(parent)
{
    setPictureStyle(QStringLiteral("color:#ffffff;"));
    if (Screen::isSmall(this)) {
        pictureLabel()->setMinimumWidth(35);
    }
}

QString BatteryProgress::textFor(int percent)
{
    QString blanks;
    // Pads to three characters: 5 gives "  5", 42 gives " 42" and 100 gives "100".
    if (percent <= 9) {
        blanks = QStringLiteral("  ");
    } else if (percent <= 99) {
        blanks = QStringLiteral(" ");
    }
    return QStringLiteral("%1%2").arg(blanks).arg(percent);
}

QRect BatteryProgress::fillRectFor(int percent, int width, int height)
{
    // In 64 bits: the register is passed unclamped and only the picture's edge cuts it.
    qint64 fill = qint64(percent) * height / 100;
    fill = qBound<qint64>(std::numeric_limits<int>::min() / 2, fill,
                          std::numeric_limits<int>::max() / 2);
    // The rectangle is offset 2 from the left and 2 below the proportional top, and is 3 narrower
    // than the picture. Percent 50 of 40 x 80 gives fill 40 and QRect(2, 42, 37, 40). A negative
    // percent gives a negative height, which draw leaves unpainted.
    return QRect(2, height - int(fill) + 2, width - 3, int(fill));
}

void BatteryProgress::setValue(int percent)
{
    if (percent == m_percent && !m_text.isEmpty() && m_drawnSize == pictureLabel()->size()) {
        return;
    }
    m_percent = percent;
    m_text = textFor(percent);
    draw();
}

void BatteryProgress::clear()
{
    if (m_text.isEmpty() && m_drawnSize == pictureLabel()->size()) {
        return;
    }
    m_percent = 0;
    m_text.clear();
    draw();
}

void BatteryProgress::draw()
{
    const QLabel *label = pictureLabel();
    const int w = label->width();
    const int h = label->height();
    // Stored before the zero-size check, so fillRect and the skip tests in setValue and clear
    // follow the label even when nothing is painted.
    m_fill = fillRectFor(m_percent, w, h);
    m_drawnSize = label->size();
    if (w <= 0 || h <= 0) {
        setPicture(QPixmap());
        return;
    }

    if (m_outline.size() != QSize(w, h)) {
        m_outline = QPixmap(QStringLiteral(":/mainpage/pic/mainpage/x_02.png"))
                        .scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (m_outline.isNull()) {
            m_outline = QPixmap(w, h);
            m_outline.fill(Qt::transparent);
        }
    }
    if (m_fillPicture.isNull()) {
        m_fillPicture = QPixmap(QStringLiteral(":/mainpage/pic/mainpage/1_78_bb.png"));
    }
    QPixmap picture = m_outline.copy();
    const QPixmap &fill = m_fillPicture;

    QPainter painter(&picture);
    if (!fill.isNull() && m_fill.height() > 0) {
        painter.drawPixmap(m_fill, fill);
    }
    painter.setFont(captionFont());
    const QRect area = picture.rect();
    const int cx = (area.left() + area.right()) / 2;
    const int cy = (area.top() + area.bottom()) / 2;
    // For a 60 x 100 picture, cx is 29 and cy is 49. The text box then spans x 19..42 (16..42 when
    // the available height is 1000 or more) and y 40..59.
    const int left = Screen::availableHeight(this) < 1000 ? cx - 10 : cx - 13;
    painter.drawText(QRect(left, cy - 9, cx + 14 - left, 20), m_text, QTextOption());
    painter.end();

    setPicture(picture);
}
