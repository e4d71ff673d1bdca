#pragma once

#include <QObject>
#include <QStringList>

class QLabel;
class QTimer;

// The alarm and fault lines at the window's foot: the newest two texts of each, shown in
// turn every few seconds.
class FaultTicker : public QObject
{
    Q_OBJECT
public:
    FaultTicker(QLabel *alarmLine, QLabel *faultLine, QObject *parent);

    // Keeps the newest two alarm texts (level 0 or below) and the newest two faults.
    void record(int level, const QString &text);
    // Empties both lines at once: the texts belonged to a device no longer heard.
    void clear();
    // Shows each line's next text.
    void turn();
    // After a language switch: what the pages told again is shown now, not at the next turn.
    void refresh();

private:
    static void rotate(QLabel *label, const QStringList &texts);
    // Shows the first text at once when the label shows none of them any more.
    static void refreshLine(QLabel *label, const QStringList &texts);

    QLabel *m_alarmLine;
    QLabel *m_faultLine;
    QStringList m_alarmTexts;
    QStringList m_faultTexts;
    QTimer *m_timer;
};
