/*
 * Tracks each write of one run from its handing to the link until it has a final fate. sent and
 * dropped add entries; the constructor's connection passes each write result to onResult, which
 * settles the oldest waiting entry for that register on this ledger's server. settle runs a local
 * event loop that looks at the port every LookMs and, when the port stays gone or the line stays
 * quiet, gives every entry still waiting a fate. allAccepted, failures and entries report those
 * fates, so they are read after settle.
 */
#include "writeledger.h"

#include "linktiming.h"
#include "modbus.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <algorithm>

namespace {

// How often a settling run looks at the port: its closing by the user is not signalled.
constexpr int LookMs = 50;
// Once the port is gone, how long the link has to say of each write it held whether it went
// out: it ends them all at once as the port closes, so this is only a bound.
constexpr int PortGoneFatesMs = 1000;

} // namespace

WriteLedger::WriteLedger(int server, QObject *parent)
    : QObject(parent)
    , m_server(server)
{
    ModBus *bus = ModBus::instance();
    connect(bus, &ModBus::writeMultipleRegisterValueResult, this,
            [this](int server, int addr, const QVariant &result) {
                bool ok = false;
                const uint code = result.toUInt(&ok);
                // A result that is not an unsigned number, or is above WriteWithdrawn, is treated
                // as WriteNoValidAnswer.
                onResult(server, addr,
                         ok && code <= ModBus::WriteWithdrawn ? int(code)
                                                              : ModBus::WriteNoValidAnswer);
            });
    m_sinceProgress.start();
}

void WriteLedger::sent(int reg, const QString &label)
{
    m_entries.append({reg, label, Fate::Waiting, 0});
    // Each send restarts the quiet clock that settle measures quietMs against.
    m_sinceProgress.restart();
}

void WriteLedger::dropped(const QString &label)
{
    // With register -1 and a final fate, it never matches a result and never holds settle.
    m_entries.append({-1, label, Fate::NotSentPortClosed, 0});
}

bool WriteLedger::neverSent(Fate fate)
{
    return fate == Fate::NotSent || fate == Fate::NotSentSilent ||
           fate == Fate::NotSentPortClosed || fate == Fate::Withdrawn;
}

bool WriteLedger::settle(const QObject *guard, int quietMs)
{
    const QPointer<const QObject> watched(guard);
    // Nothing waiting: no loop runs, and the result only says whether the guard still exists.
    if (!anyWaiting()) {
        return !watched.isNull();
    }
    quietMs = std::max(quietMs, LinkTiming::current().answersWithinMs());
    QEventLoop loop;
    QTimer look;
    look.setInterval(LookMs);
    connect(&look, &QTimer::timeout, &loop, [&] {
        if (watched.isNull() || !anyWaiting()) {
            loop.quit();
            return;
        }
        if (!ModBus::instance()->connected) {
            // The link tells which of its writes never went out; only those it leaves
            // unanswered count as lost with the port.
            if (!m_sincePortGone.isValid()) {
                // The first look at a closed port starts this clock; results still arriving are
                // matched meanwhile, and only after PortGoneFatesMs are the rest marked Dropped.
                m_sincePortGone.start();
            } else if (m_sincePortGone.elapsed() > PortGoneFatesMs) {
                onPortGone();
                loop.quit();
            }
            return;
        }
        // A port that is open again cancels the wait for its fates.
        m_sincePortGone.invalidate();
        // With quietMs 500, the first look more than 500 ms after the latest send or answer turns
        // every waiting entry into NoAnswer.
        if (m_sinceProgress.elapsed() > quietMs) {
            for (Entry &entry : m_entries) {
                if (entry.fate == Fate::Waiting) {
                    entry.fate = Fate::NoAnswer;
                }
            }
            loop.quit();
        }
    });
    look.start();
    loop.exec();
    return !watched.isNull();
}

bool WriteLedger::allAccepted() const
{
    for (const Entry &entry : m_entries) {
        // An empty ledger counts as all accepted.
        if (entry.fate != Fate::Accepted) {
            return false;
        }
    }
    return true;
}

QStringList WriteLedger::failures() const
{
    QStringList lines;
    for (const Entry &entry : m_entries) {
        if (entry.fate != Fate::Accepted) {
            lines.append(tr("%1: %2").arg(entry.label, reason(entry)));
        }
    }
    return lines;
}

QString WriteLedger::reason(const Entry &entry)
{
    switch (entry.fate) {
    case Fate::Accepted:
        return QString();
    case Fate::Refused:
        return tr("refused by the device (exception code %1).").arg(entry.code);
    case Fate::NoAnswer:
    case Fate::Waiting:
        return tr("no valid answer from the device.");
    case Fate::Dropped:
        return tr("the serial port was closed or lost before its answer came: the device may have "
                  "taken the value.");
    case Fate::NotSent:
        return tr("not sent, the line stayed busy.");
    case Fate::NotSentSilent:
        return tr("not sent, the device does not answer.");
    case Fate::NotSentPortClosed:
        return tr("not sent: the port is closed.");
    case Fate::Withdrawn:
        return withdrawnReason();
    }
    return QString();
}

void WriteLedger::onResult(int server, int addr, int code)
{
    if (server != m_server) {
        return;
    }
    for (Entry &entry : m_entries) {
        // Only the first waiting entry for the register takes the answer, so two writes to one
        // register are settled in the order they were sent.
        if (entry.fate != Fate::Waiting || entry.reg != addr) {
            continue;
        }
        if (code == 0) {
            entry.fate = Fate::Accepted;
        } else if (code == ModBus::WriteNotSentPortClosed ||
                   (code == ModBus::WriteNotSent && !ModBus::instance()->connected)) {
            entry.fate = Fate::NotSentPortClosed;
        } else if (code == ModBus::WriteNotSent) {
            entry.fate = Fate::NotSent;
        } else if (code == ModBus::WriteWithdrawn) {
            entry.fate = Fate::Withdrawn;
        } else if (code == ModBus::WriteNotSentSilent) {
            entry.fate = Fate::NotSentSilent;
        } else if (code != ModBus::WriteNoValidAnswer) {
            entry.fate = Fate::Refused;
            entry.code = code;
        } else if (!ModBus::instance()->connected) {
            // The link ends the exchanges of a port that went away without an answer.
            entry.fate = Fate::Dropped;
        } else {
            entry.fate = Fate::NoAnswer;
        }
        m_sinceProgress.restart();
        return;
    }
}

QString WriteLedger::withdrawnReason()
{
    return tr("not sent, another device was selected.");
}

void WriteLedger::onPortGone()
{
    for (Entry &entry : m_entries) {
        if (entry.fate == Fate::Waiting) {
            entry.fate = Fate::Dropped;
        }
    }
}

bool WriteLedger::anyWaiting() const
{
    for (const Entry &entry : m_entries) {
        if (entry.fate == Fate::Waiting) {
            return true;
        }
    }
    return false;
}
