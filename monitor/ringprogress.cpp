/*
 * Draws the ring gauge into its picture label. `setValue` and `clear` store the value and the
 * blank flag, then `drawRing` paints a new pixmap sized to the label. A resize redraws at the new
 * size. `drawRing` records the arc, text and text rectangle it used, and the accessors read them
 * back.
 */
#include "ringprogress.h"

#include "screen.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <limits>

RingProgress::RingProgress(QWidget *parent)
    : Progress(parent)
{
    QLabel *label = pictureLabel();
    setPictureStyle(QStringLiteral("color:#000000;"));
    // A screen with more than 1000 available pixels of height gets the larger ring.
    if (Screen::availableHeight(this) > 1000) {
        label->setMinimumSize(80, 80);
    } else {
        label->setMinimumSize(60, 60);
    }
    // The pixmap is drawn at the label's own size, so it is not stretched.
    label->setScaledContents(false);
    hideStrips();
}

void RingProgress::setValue(int percent)
{
    // The ring is redrawn on resize, so a repeated reading is on screen already.
    if (!m_blank && percent == m_value && !pictureLabel()->pixmap(Qt::ReturnByValue).isNull()) {
        return;
    }
    m_value = percent;
    m_blank = false;
    drawRing();
}

void RingProgress::clear()
{
    if (m_blank && !pictureLabel()->pixmap(Qt::ReturnByValue).isNull()) {
        return;
    }
    m_value = 0;
    m_blank = true;
    drawRing();
}

void RingProgress::resizeEvent(QResizeEvent *event)
{
    // The ring has its own sizing; the base class's limits are for the battery picture.
    QWidget::resizeEvent(event);
    drawRing();
}

int RingProgress::spanFor(int percent)
{
    // 5760 is a full turn in sixteenths of a degree: 50 gives 2880 and 150 gives 8640. The 64-bit
    // product cannot overflow, and the result is clamped to the int range.
    const qint64 span = qint64(percent) * 5760 / 100;
    return int(
        qBound<qint64>(std::numeric_limits<int>::min(), span, std::numeric_limits<int>::max()));
}

QString RingProgress::textFor(int percent)
{
    // Values below 10, negatives included, get a leading space: 5 gives " 5%".
    return QStringLiteral("%1%2%").arg(percent < 10 ? QStringLiteral(" ") : QString()).arg(percent);
}

QRect RingProgress::textRectFor(int side, int percent, bool smallScreen)
{
    // The rectangle is 20 pixels tall, from c-9 to c+10 inclusive. On a side of 80 with 50% on a
    // large screen, c is 39, so left is 24, right 59, top 30 and bottom 49.
    const int c = (side - 1) / 2;
    int left = 0;
    int right = 0;
    if (smallScreen) {
        left = percent <= 9 ? c - 14 : (percent <= 99 ? c - 12 : c - 15);
        right = c + 20;
    } else if (percent <= 99) {
        left = c - 15;
        right = c + 20;
    } else {
        left = c - 19;
        right = c + 25;
    }
    return QRect(QPoint(left, c - 9), QPoint(right, c - 9 + 19));
}

void RingProgress::drawRing()
{
    const QLabel *label = pictureLabel();
    const int side = qMin(label->width(), label->height());
    m_span = m_blank ? 0 : spanFor(m_value);
    m_text = m_blank ? QString() : textFor(m_value);
    // These values are stored before the size check, so the accessors follow the value even when
    // nothing can be drawn.
    m_textRect = textRectFor(side, m_value, Screen::isSmall(this));
    if (side <= 0) {
        setPicture(QPixmap());
        return;
    }

    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    // The 4-pixel inset is half the 8-pixel pen, which keeps the stroke inside the pixmap.
    const QRect ring(4, 4, side - 8, side - 8);
    QPen pen(QBrush(QColor(233, 234, 236)), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawEllipse(ring);
    if (!m_blank) {
        pen.setBrush(QColor(49, 126, 178));
        painter.setPen(pen);
        // 1440 is 90 degrees, which is twelve o'clock. Positive spans run counter-clockwise from
        // there.
        painter.drawArc(ring, 1440, m_span);
    }

    painter.setFont(captionFont());
    painter.setPen(Qt::black);
    painter.drawText(m_textRect, m_text, QTextOption());
    painter.end();

    setPicture(picture);
}
