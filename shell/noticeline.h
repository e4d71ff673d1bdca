#pragma once

#include <QLabel>

// The quiet line in the window's foot that tells what the notice board holds: data.db3
// failing, a description file that cannot be read, a port that went away. No box interrupts
// the user; the line shows the first trouble (usually the cause of the others) and how many
// more there are, and its tool tip lists them all. It is empty and hidden while everything
// works.
class NoticeLine : public QLabel
{
    Q_OBJECT
public:
    explicit NoticeLine(QWidget *parent = nullptr);

    // Every trouble told now, one a line.
    QString allNotices() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    // Shows the first trouble in the room the line has, shortened at its end with a mark
    // when it does not fit; the count of the others stays whole.
    void showFitting();

    QString m_first;
    QString m_more;
};
