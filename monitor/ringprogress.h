#pragma once

#include "progress.h"

#include <QRect>

// The load-ratio gauge: a grey ring with a blue arc from twelve o'clock whose length is the
// percentage, and the number with a percent sign in the middle.
class RingProgress : public Progress
{
    Q_OBJECT

public:
    explicit RingProgress(QWidget *parent = nullptr);

    void setValue(int percent) override;
    // The grey ring without arc or number.
    void clear() override;

    int value() const { return m_value; }
    // What the last drawing used: the arc in sixteenths of a degree and the text, both
    // nothing once cleared.
    int arcSpan() const { return m_span; }
    QString valueText() const { return m_text; }
    QRect textRect() const { return m_textRect; }

    // Positive spans run counter-clockwise, as QPainter draws arcs.
    static int spanFor(int percent);
    static QString textFor(int percent);
    // Where the number goes inside a ring of side x side pixels.
    static QRect textRectFor(int side, int percent, bool smallScreen);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void drawRing();

    int m_value = 0;
    bool m_blank = false;
    int m_span = 0;
    QString m_text;
    QRect m_textRect;
};
