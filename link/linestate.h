#pragma once

#include <QList>
#include <QMetaType>

// What the line is doing at one moment, as the scheduler last published it: how much waits in
// each class, how long the oldest has waited, and which units are held back. Tests and
// benchmarks read it through ModBus::lineState().
struct LineState
{
    int waitingCommands = 0;
    // Probes, with a running search counting as one.
    int waitingProbes = 0;
    int waitingPeriodic = 0;
    // The most requests that ever waited at once since the port was opened.
    int longestQueue = 0;
    // How long the request that has waited longest so far has waited, now.
    qint64 oldestWaitMs = 0;
    // The longest a user command waited before it went on the wire, since the port opened,
    // its own unit's earlier commands included.
    qint64 longestCommandWaitMs = 0;
    // The longest other work kept a user command off the line (what its deadline measures).
    qint64 longestCommandHeldMs = 0;
    // User commands given up at their deadline or refused for want of room.
    int commandsNotSent = 0;
    // Requests put on the wire since the port was opened.
    int sent = 0;
    // Units whose next request waits for the answers they owe, or for the quiet after them.
    QList<int> lateUnits;
    // Units that may still send an answer to an exchange that ended without it.
    QList<int> owingUnits;
    // Units the last probe found silent; their periodic reads are not queued.
    QList<int> silentUnits;
    bool exchangeOut = false;
    // Times the link's thread read bytes from the line since it started: a few for each answer
    // while their bytes gather, one for each byte where they cannot.
    int inputReads = 0;

    int waiting() const { return waitingCommands + waitingProbes + waitingPeriodic; }
};

Q_DECLARE_METATYPE(LineState)
