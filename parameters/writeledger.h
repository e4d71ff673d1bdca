#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Follows one run of parameter writes to one unit until each has its answer, and says which
// did not land and why. The device link answers every write it sends, but drops those it
// cannot send and ends the exchanges of a port that vanishes; a write is counted as done
// only when the unit itself answered that it took it.
class WriteLedger : public QObject
{
    Q_OBJECT

public:
    enum class Fate {
        Waiting,       // handed to the link, no answer yet
        Accepted,      // the unit answered that it took the value
        Refused,       // the unit answered with an exception code
        NoAnswer,      // no valid answer came
        Dropped,       // the port closed or was lost while the write was on the line, unanswered
        NotSent,       // the line stayed busy past the write's deadline; it never goes out
        NotSentSilent, // the unit had just failed its probe; it never goes out
        NotSentPortClosed, // the port was closed when it reached the line; it never went out
        Withdrawn,         // another unit was selected before it went out; the page took it back
    };

    struct Entry
    {
        int reg = -1; // -1 for a write that was never handed to the link
        QString label;
        Fate fate = Fate::Waiting;
        int code = 0; // the exception code of a refusal
    };

    explicit WriteLedger(int server, QObject *parent = nullptr);

    // A write just handed to the link; its answer is matched by the register.
    void sent(int reg, const QString &label);
    // A write that was not handed to the link because the port was closed or lost.
    void dropped(const QString &label);
    // Whether the write can no longer have reached the unit: it is still to be done.
    static bool neverSent(Fate fate);

    // Runs the event loop until every write has its fate: an answer, the port going away,
    // or a line that stays silent for quietMs after the last answer. The link answers every
    // write within its deadline and two exchanges, so a shorter quietMs is lengthened to
    // that: a write the ledger gave up on could otherwise still go out. False when `guard`
    // (the page that started the run) was destroyed meanwhile.
    bool settle(const QObject *guard, int quietMs);

    const QList<Entry> &entries() const { return m_entries; }
    bool allAccepted() const;
    // One line per write that did not land: "label: why".
    QStringList failures() const;
    // Why a write that did not land did not, as the failure lines say it.
    static QString reason(const Entry &entry);
    // The reason of a write another selection kept from the line, handed to the link or not.
    static QString withdrawnReason();

private:
    void onResult(int server, int addr, int code);
    void onPortGone();
    bool anyWaiting() const;

    int m_server = 0;
    QList<Entry> m_entries;
    QElapsedTimer m_sinceProgress;
    // Since the port went away: the link then ends each write it holds with its fate.
    QElapsedTimer m_sincePortGone;
};
