/*
 * Keeps database changes that met a lock and retries them in the order they were made. store runs
 * a change at once unless the GUI-thread queue already holds some; a Busy outcome in the GUI
 * thread queues it instead. keep appends the change, posts a busy notice and starts the timer, and
 * each timer tick runs retry. retry applies the oldest changes first and stops at one that is
 * still Busy; once the queue is empty it stops the timer, clears the notice and emits drained. One
 * queue lives behind a guarded static pointer, and the quit hooks and the destructor log whatever
 * was never stored.
 */
#include "pendingchanges.h"

#include "clog.h"
#include "keptcurverows.h"
#include "noticeboard.h"
#include "storeconnection.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

// keep posts the notice under this kind and retry clears the same kind, so the notice goes away
// once the queue drains.
const QString busyKind = QStringLiteral("store:busy");

QPointer<PendingChanges> &existing()
{
    // The QPointer becomes null when the application deletes the queue, so the quit hooks skip it
    // and instance can create a new one.
    static QPointer<PendingChanges> queue;
    return queue;
}

} // namespace

PendingChanges::PendingChanges(QObject *parent)
    : QObject(parent)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(RetryMs);
    connect(m_timer, &QTimer::timeout, this, &PendingChanges::retry);
}

void PendingChanges::setRetryMs(int milliseconds)
{
    // Zero or a negative value falls back to the default, so setRetryMs(-5) gives 1000 ms.
    m_timer->setInterval(milliseconds > 0 ? milliseconds : RetryMs);
}

PendingChanges::~PendingChanges()
{
    // The last try ran before, while the application still named the folder; whatever
    // came after it is named here.
    logUnstored();
}

void PendingChanges::retryAtQuit()
{
    if (PendingChanges *queue = existing()) {
        queue->retry();
    }
}

void PendingChanges::logUnstoredAtQuit()
{
    if (PendingChanges *queue = existing()) {
        queue->logUnstored();
    }
}

void PendingChanges::logUnstored()
{
    for (const Change &change : qAsConst(m_changes)) {
        CLOG_TEXT(CLog::RERROR,
                  QStringLiteral("Not stored, data.db3 stayed locked: %1").arg(change.what));
    }
    // Clearing the list means that logUnstoredAtQuit followed by the destructor names each change
    // only once.
    m_changes.clear();
}

PendingChanges *PendingChanges::instance()
{
    QPointer<PendingChanges> &queue = existing();
    QCoreApplication *app = QCoreApplication::instance();
    // The queue is only created in the application's thread. Elsewhere, or before the application
    // exists, this returns null and store runs the change directly.
    if (!queue && app && QThread::currentThread() == app->thread()) {
        queue = new PendingChanges(app);
    }
    return queue;
}

bool PendingChanges::store(StoreConnection &connection, const QString &kind,
                           const StoreConnection::Wording &failure, const QString &what,
                           const Statements &statements)
{
    const Change change{StoreConnection::databasePath(), kind, failure, what, statements};
    PendingChanges *pending = StoreConnection::inGuiThread() ? instance() : nullptr;
    // A new change goes behind the waiting ones without being tried, so it cannot land before
    // them.
    if (pending && !pending->isEmpty()) {
        pending->keep(change);
        return true;
    }
    const ChangeRunner::Outcome outcome = ChangeRunner(connection).apply(change);
    // Outside the GUI thread pending is null, so a Busy outcome returns false.
    if (outcome == ChangeRunner::Outcome::Busy && pending) {
        pending->keep(change);
        return true;
    }
    return outcome == ChangeRunner::Outcome::Done;
}

void PendingChanges::keep(const Change &change)
{
    // With 2000 changes already kept, the oldest is logged and dropped before the append, so the
    // size never exceeds MaxChanges.
    if (m_changes.size() >= MaxChanges) {
        CLOG_TEXT(
            CLog::RERROR,
            QStringLiteral("data.db3 locked too long, not stored: %1").arg(m_changes.first().what));
        m_changes.removeFirst();
    }
    m_changes.append(change);
    KeptCurveRows::holdUntilQuit();
    const QString path = StoreConnection::databasePath();
    NoticeBoard::tell(busyKind, NoticeBoard::Wording([path] {
                          return tr("Database %1 is in use by another program; changes are kept "
                                    "and stored when it is free.")
                              .arg(path);
                      }));
    // The timer is only started when idle, because restarting an active timer would push the next
    // try back.
    if (!m_timer->isActive()) {
        m_timer->start();
    }
}

void PendingChanges::retry()
{
    // A change that waits for the lock must not be overtaken by one run from its own wait.
    if (m_retrying) {
        return;
    }
    m_retrying = true;
    const QString current = StoreConnection::databasePath();
    while (!m_changes.isEmpty()) {
        const Change change = m_changes.first();
        if (change.database != current) {
            // The program was pointed at another folder; the change belongs to a file no
            // longer in use.
            CLOG_TEXT(CLog::RERROR, QStringLiteral("Not stored, %1 is no longer in use: %2")
                                        .arg(change.database, change.what));
            m_changes.removeFirst();
            continue;
        }
        // A connection of its own for each change, closed behind it, as every GUI-thread
        // operation of the store has.
        StoreConnection connection(QString(), nullptr);
        if (ChangeRunner(connection).apply(change) == ChangeRunner::Outcome::Busy) {
            // The Busy change stays at the front, keeping the order intact, and the running timer
            // tries it again.
            break;
        }
        // A change that ended in anything other than Busy is removed too, so a failed change is
        // not retried.
        m_changes.removeFirst();
    }
    m_retrying = false;
    // After a break the queue is not empty, so the timer keeps running and drained is not emitted.
    if (m_changes.isEmpty()) {
        m_timer->stop();
        NoticeBoard::clear(busyKind);
        emit drained();
    }
}
