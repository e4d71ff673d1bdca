#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>

class QTimer;

// Asks the devices of the tree in rounds whether they still answer, sharing the line with
// everything else that reads it. One probe is on the link at a time: the next address
// goes out only when the previous one was answered or failed, so a read queued meanwhile
// waits for one probe at most. A silent address costs the line two reply timeouts, an
// answering one a few milliseconds, so silent addresses take turns: one of them at most in any
// one round. Beside the pause between rounds that keeps them to about a third of the line's
// time, so the watched unit's reads keep their pace however many entries are silent.
// A unit that answered within the last RecentlyAnsweredMs and fell silent is likelier to be
// back soon than one silent for long (a restart, a loose plug): it is asked every
// RecentProbeEvery rounds and takes the round's silent turn ahead of the long-silent entries,
// though not in two rounds running while one of them is due, so they keep a turn. A long-silent
// address is asked at most in one round out of SilentProbeEvery, the one that waited longest
// first.
// An address not heard since the port opened, and the selected unit, are asked in every round.
// A round asks the selected unit first, then the units likely to answer (heard answering, or
// shown answering as the tree was stored), then the rest: the units the user expects are
// known within a second of the port opening.
// A round can be long (every entry, after the port opened): while the selected unit answers, a
// probe that may fail waits until the line has had, since the last one that failed, as long as
// that one held it, and then, if the unit's page is being read, for its next answer: the page's
// next read waits for one probe at most, never for one that went out just before it. A silent
// selected unit is asked again after every SilentBeforeSelected failed probes of the round, one
// that answered recently (a reset it took, a restart) after every one, so the user sees it back
// within seconds. A probe the port's closing ends tells nothing of its unit, and ends the round:
// the next opening starts a new one at once.
class OnlineProbe : public QObject
{
    Q_OBJECT
public:
    static constexpr int SilentProbeEvery = 4;
    static constexpr int SilentPerRound = 1;
    static constexpr int SilentBeforeSelected = 2;
    static constexpr int RecentProbeEvery = 2;
    static constexpr qint64 RecentlyAnsweredMs = 3 * 60 * 1000;

    struct Target
    {
        int address = 0;
        // The selected unit is asked every round, silent or not: the user watches it.
        bool selected = false;
        // The tree shows it answering: as the tree was stored, or as last heard.
        bool shownAnswering = false;
    };

    explicit OnlineProbe(QObject *parent = nullptr);

    // Starts a round over `targets`, in their order, asking register `probeRegister`.
    // Does nothing and returns false while a round runs or the port is closed.
    bool startRound(const QList<Target> &targets, int probeRegister);
    // Sends nothing more in this round. A probe already on the link is still awaited,
    // so the round ends with its answer.
    void stop();
    bool isRunning() const;
    // What a search heard of an address counts as a probe of this round.
    void note(int address, bool answering);
    // A freshly opened port: nothing heard before counts, so the next round asks every entry.
    void forget();
    // The port closed: the round ends now. What the link still tells of its probe says nothing
    // of the unit.
    void abandon();

signals:
    // The last probe of the round was answered or failed, or the round was stopped or the port
    // closed under it.
    void roundFinished();

private:
    struct Heard
    {
        bool answering = false;
        int round = 0;
        // When the unit last answered, on m_clock; -1 when it never did.
        qint64 answeredAt = -1;
    };

    QList<int> chooseRound(const QList<Target> &targets);
    bool answeredRecently(const Heard &heard) const;
    // Whether the selected unit is silent: heard so, or marked so by a reset it took.
    bool selectedSilent();
    // Whether the probe of `next` waits for the pages' reads of the selected unit, which they
    // read while `watching`; arms the wait when it does.
    bool holdForPages(int next, bool watching);
    void holdEnded();
    void pageAnswered(int server, int address, const QVariant &registers);
    void probeNext();
    void finishRound();
    void probeAnswered(int server, bool online);
    void probeCancelled(int server);

    QList<int> m_pending;
    // The unit selected when the last probe went out, and the silent probes of this round that
    // failed since it was asked. The round's targets tell which unit was selected when the round
    // began; a round after the port opened is long and the selection comes during it (the first
    // unit to answer, or a click), so it is read again for every probe instead.
    int m_selected = 0;
    int m_failedSinceSelected = 0;
    int m_outstanding = 0;
    int m_register = 0;
    int m_round = 0;
    QHash<int, Heard> m_heard;
    QElapsedTimer m_clock;
    // Whether the last round's silent turn went to a unit that answered recently.
    bool m_recentHadTurn = false;
    QTimer *m_answerTimer = nullptr;
    // The pages' share of the line after a failed probe: when that probe ended, on m_clock
    // (-1: the next probe may go at once), and when the watched unit's page was last answered.
    QTimer *m_holdTimer = nullptr;
    qint64 m_failedAt = -1;
    qint64 m_pageAnsweredAt = -1;
    bool m_awaitingPage = false;
};
