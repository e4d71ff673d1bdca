#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

class QLabel;
class QTimer;

// The alarm and fault lines at the window's foot: the newest two texts of each, shown in
// turn every few seconds. The turns keep one beat from the start; while a turn would change
// nothing on either line (no texts, or one text already shown), the timer rests, and the
// next text recorded brings it back on that beat.
class FaultTicker : public QObject
{
    Q_OBJECT
public:
    static constexpr int TurnMs = 3000;

    // The turn of the tickers made from now on; 0 restores TurnMs. For tests that watch the
    // turns go by: the program itself never calls it.
    static void setTurnMs(int milliseconds);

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
    static QString nextText(const QLabel *label, const QStringList &texts);
    static void rotate(QLabel *label, const QStringList &texts);
    // Shows the first text at once when the label shows none of them any more.
    static void refreshLine(QLabel *label, const QStringList &texts);
    // Whether the next turn would show another text on either line.
    bool turnChangesSomething() const;
    // Starts the turns again at the next beat when they rested and have something to show;
    // rests them when they have nothing.
    void wake();

    QLabel *m_alarmLine;
    QLabel *m_faultLine;
    QStringList m_alarmTexts;
    QStringList m_faultTexts;
    QTimer *m_timer;
    QTimer *m_resume;
    QElapsedTimer m_beat;
    int m_turnMs;
};
