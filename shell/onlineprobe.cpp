#include "onlineprobe.h"

#include "linktiming.h"
#include "modbus.h"
#include "treeitem.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace {

// Far beyond what one probe can take (two reply timeouts) even behind a long queue of
// reads; only an answer that will never come (the program is quitting) runs into it.
constexpr int kLostAnswerMs = 60000;

// A probe that fails with the port closed or closing was failed by the closing, not by its unit.
bool lineOpen()
{
    const ModBus *bus = ModBus::instance();
    return bus->connected && !bus->closing;
}

// What a silent unit's probe holds the line for: the request and each retry, a reply timeout
// each.
int silentProbeMs()
{
    const LinkTiming timing = LinkTiming::current();
    return (timing.retries + 1) * timing.replyTimeoutMs;
}

TreeItem *selectedEntry()
{
    return qobject_cast<TreeItem *>(qApp->property("device").value<QObject *>());
}

} // namespace

OnlineProbe::OnlineProbe(QObject *parent)
    : QObject(parent)
{
    m_answerTimer = new QTimer(this);
    m_answerTimer->setSingleShot(true);
    m_answerTimer->setInterval(kLostAnswerMs);
    connect(m_answerTimer, &QTimer::timeout, this, &OnlineProbe::finishRound);
    m_holdTimer = new QTimer(this);
    m_holdTimer->setSingleShot(true);
    connect(m_holdTimer, &QTimer::timeout, this, &OnlineProbe::holdEnded);
    connect(ModBus::instance(), &ModBus::readRegisterValueResult, this, &OnlineProbe::pageAnswered);
    connect(ModBus::instance(), &ModBus::checkDeviceOnlineResult, this,
            &OnlineProbe::probeAnswered);
    connect(ModBus::instance(), &ModBus::checkDeviceOnlineCancelled, this,
            &OnlineProbe::probeCancelled);
    m_clock.start();
}

bool OnlineProbe::startRound(const QList<Target> &targets, int probeRegister)
{
    if (isRunning() || !lineOpen()) {
        return false;
    }
    ++m_round;
    m_register = probeRegister;
    m_pending = chooseRound(targets);
    m_failedSinceSelected = 0;
    if (m_pending.isEmpty()) {
        emit roundFinished();
        return true;
    }
    probeNext();
    return true;
}

QList<int> OnlineProbe::chooseRound(const QList<Target> &targets)
{
    QList<int> chosen;
    QSet<int> seen;
    // Silent addresses due for a probe, with the round each was last heard in, apart by when
    // their units last answered.
    QList<QPair<int, int>> dueRecent;
    QList<QPair<int, int>> dueLong;
    for (const Target &target : targets) {
        if (seen.contains(target.address)) {
            continue;
        }
        seen.insert(target.address);
        const auto heard = m_heard.constFind(target.address);
        if (heard == m_heard.cend() || heard->answering || target.selected) {
            continue;
        }
        const bool recent = answeredRecently(*heard);
        if (m_round - heard->round >= (recent ? RecentProbeEvery : SilentProbeEvery)) {
            (recent ? dueRecent : dueLong).append({target.address, heard->round});
        }
    }
    const auto longestWaiting = [](const QPair<int, int> &a, const QPair<int, int> &b) {
        return a.second < b.second;
    };
    std::stable_sort(dueRecent.begin(), dueRecent.end(), longestWaiting);
    std::stable_sort(dueLong.begin(), dueLong.end(), longestWaiting);
    // The round's silent turn: one that answered recently goes first, but a long-silent one
    // that is due takes every other turn.
    const bool recentTurn = !dueRecent.isEmpty() && (dueLong.isEmpty() || !m_recentHadTurn);
    const QList<QPair<int, int>> &due = recentTurn ? dueRecent : dueLong;
    if (!due.isEmpty()) {
        m_recentHadTurn = recentTurn;
    }
    QSet<int> silentChosen;
    for (int i = 0; i < due.size() && i < SilentPerRound; ++i) {
        silentChosen.insert(due.at(i).first);
    }

    // The round keeps the tree's order, but for the selected unit, which the user watches: it
    // is asked first; and for the units likely to answer, which go before those that are not:
    // the silent ones hold the line two timeouts each, and the units the user expects back
    // would wait behind them all.
    QList<int> unlikely;
    seen.clear();
    for (const Target &target : targets) {
        if (target.selected && !seen.contains(target.address)) {
            seen.insert(target.address);
            chosen.append(target.address);
        }
    }
    for (const Target &target : targets) {
        if (seen.contains(target.address)) {
            continue;
        }
        seen.insert(target.address);
        const auto heard = m_heard.constFind(target.address);
        const bool unheard = heard == m_heard.cend();
        if ((unheard && target.shownAnswering) || (!unheard && heard->answering)) {
            chosen.append(target.address);
        } else if (unheard || silentChosen.contains(target.address)) {
            unlikely.append(target.address);
        }
    }
    return chosen + unlikely;
}

void OnlineProbe::stop()
{
    m_pending.clear();
    if (m_outstanding == 0 && m_holdTimer->isActive()) {
        // Held for the pages: nothing is on the link, so the round ends here.
        finishRound();
        return;
    }
    if (m_outstanding == 0) {
        m_answerTimer->stop();
    }
}

bool OnlineProbe::isRunning() const
{
    return m_outstanding != 0 || !m_pending.isEmpty();
}

bool OnlineProbe::answeredRecently(const Heard &heard) const
{
    return heard.answeredAt >= 0 && m_clock.elapsed() - heard.answeredAt < RecentlyAnsweredMs;
}

void OnlineProbe::note(int address, bool answering)
{
    Heard &heard = m_heard[address];
    heard.answering = answering;
    heard.round = m_round;
    if (answering) {
        heard.answeredAt = m_clock.elapsed();
    }
}

void OnlineProbe::forget()
{
    m_heard.clear();
    m_recentHadTurn = false;
}

void OnlineProbe::abandon()
{
    if (isRunning()) {
        finishRound();
    }
}

bool OnlineProbe::selectedSilent()
{
    const TreeItem *entry = selectedEntry();
    m_selected = entry ? entry->address() : 0;
    if (!entry) {
        return false;
    }
    const auto heard = m_heard.find(m_selected);
    if (heard == m_heard.end()) {
        return false;
    }
    if (heard->answering && entry->itemType() == 'R') {
        // Only a reset marks a unit silent that its probe heard answering: it restarts and
        // will be back in moments, so it is asked at the next turn.
        heard->answering = false;
        m_failedSinceSelected = SilentBeforeSelected;
    }
    return !heard->answering;
}

bool OnlineProbe::holdForPages(int next, bool watching)
{
    if (m_failedAt < 0 || !watching) {
        // No page reads a unit: the selected one is silent or there is none.
        return false;
    }
    const auto heard = m_heard.constFind(next);
    if (heard != m_heard.cend() && heard->answering) {
        // An answering unit holds the line for a few milliseconds only.
        return false;
    }
    const qint64 since = m_clock.elapsed() - m_failedAt;
    const int pause = silentProbeMs();
    if (since < pause) {
        m_holdTimer->start(int(pause - since));
        return true;
    }
    if (!m_awaitingPage && m_pageAnsweredAt > m_failedAt && since < 2 * pause) {
        // The watched unit's page is read: sent just after one of its answers, this probe
        // delays the page's next read by its own length, not by that and a wait for it.
        m_awaitingPage = true;
        m_holdTimer->start(int(2 * pause - since));
        return true;
    }
    m_failedAt = -1;
    m_awaitingPage = false;
    return false;
}

void OnlineProbe::holdEnded()
{
    if (m_awaitingPage) {
        m_awaitingPage = false;
        m_failedAt = -1;
    }
    probeNext();
}

void OnlineProbe::pageAnswered(int server, int address, const QVariant &registers)
{
    Q_UNUSED(address)
    const TreeItem *entry = selectedEntry();
    if (!entry || server != entry->address() || registers.toList().isEmpty()) {
        return;
    }
    m_pageAnsweredAt = m_clock.elapsed();
    if (m_awaitingPage && m_outstanding == 0) {
        m_holdTimer->stop();
        holdEnded();
    }
}

void OnlineProbe::probeNext()
{
    // A port closed meanwhile would fail every probe at once and paint the whole tree
    // silent; the next round sees the closed port instead.
    if (m_pending.isEmpty() || !lineOpen()) {
        finishRound();
        return;
    }
    // The selection may have come or changed since the round began (the port just opened).
    const bool silent = selectedSilent();
    const auto selected = m_heard.constFind(m_selected);
    const int before =
        selected != m_heard.cend() && answeredRecently(*selected) ? 1 : SilentBeforeSelected;
    if (silent && m_failedSinceSelected >= before) {
        m_pending.removeAll(m_selected);
        m_pending.prepend(m_selected);
    }
    if (holdForPages(m_pending.first(), m_selected != 0 && !silent)) {
        return;
    }
    m_outstanding = m_pending.takeFirst();
    if (m_outstanding == m_selected) {
        m_failedSinceSelected = 0;
    }
    m_answerTimer->start();
    ModBus::instance()->checkDeviceOnline(m_outstanding, m_register);
}

void OnlineProbe::finishRound()
{
    m_pending.clear();
    m_outstanding = 0;
    m_answerTimer->stop();
    m_holdTimer->stop();
    m_failedAt = -1;
    m_awaitingPage = false;
    emit roundFinished();
}

void OnlineProbe::probeAnswered(int server, bool online)
{
    if (!online && !lineOpen()) {
        // Failed by the closing, not by its unit.
        probeCancelled(server);
        return;
    }
    note(server, online);
    if (m_outstanding == 0 || server != m_outstanding) {
        return;
    }
    if (!online && server != m_selected) {
        ++m_failedSinceSelected;
    }
    if (!online) {
        m_failedAt = m_clock.elapsed();
    }
    m_outstanding = 0;
    m_answerTimer->stop();
    probeNext();
}

void OnlineProbe::probeCancelled(int server)
{
    // Nothing was heard of the unit; the round ends so that the next opening, or the next
    // tick, starts a new one at once.
    if (m_outstanding != 0 && server == m_outstanding) {
        finishRound();
    }
}
