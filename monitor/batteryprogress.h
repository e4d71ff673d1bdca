#pragma once

#include "progress.h"

#include <QPixmap>
#include <QRect>
#include <QSize>

// The battery state-of-charge gauge: a battery outline filled from the bottom in proportion
// to the percentage, with the number written inside.
class BatteryProgress : public Progress
{
    Q_OBJECT

public:
    explicit BatteryProgress(QWidget *parent = nullptr);

    void setValue(int percent) override;
    // The empty outline without a number.
    void clear() override;

    int percentValue() const { return m_percent; }
    // What the last setValue wrote into the picture; empty once cleared.
    QString valueText() const { return m_text; }
    QRect fillRect() const { return m_fill; }

    // The number with its leading blanks, so one to three digits sit in the same place.
    static QString textFor(int percent);
    // The filled part of an outline w x h: from the bottom, percent of the height.
    static QRect fillRectFor(int percent, int width, int height);

private:
    void draw();

    int m_percent = 0;
    QString m_text;
    QRect m_fill;
    // The size the shown picture was drawn for; a reading that repeats at that size is
    // already on screen.
    QSize m_drawnSize;
    // The outline scaled to the picture's size, and the fill, each loaded once.
    QPixmap m_outline;
    QPixmap m_fillPicture;
};
