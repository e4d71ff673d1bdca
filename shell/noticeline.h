#pragma once

#include <QLabel>

// The quiet line in the window's foot that tells what the notice board holds: data.db3
// failing, a description file that cannot be read. No box interrupts the user; the line
// shows the first trouble (usually the cause of the others) and how many more there are,
// and its tool tip lists them all. It is empty and hidden while everything works.
class NoticeLine : public QLabel
{
    Q_OBJECT
public:
    explicit NoticeLine(QWidget *parent = nullptr);

    // Every trouble told now, one a line.
    QString allNotices() const;

private:
    void refresh();
};
