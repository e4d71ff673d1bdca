#include "pendingchanges.h"

#include "appfolder.h"
#include "clog.h"
#include "keptcurverows.h"
#include "logreader.h"
#include "noticeboard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

const QString busyKind = QStringLiteral("store:busy");

QPointer<PendingChanges> &existing()
{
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

PendingChanges::~PendingChanges()
{
    // The last try ran before, while the application still named the folder; whatever
    // came after it is named here.
    logUnstored();
}

void PendingChanges::lastTry()
{
    PendingChanges *queue = existing();
    if (queue) {
        queue->retry();
    }
    if (KeptCurveRows::size() > 0) {
        LogReader reader;
        QList<QVariantMap> none;
        reader.saveCurveRows(none);
    }
    const QList<KeptCurveRows::Row> rows = KeptCurveRows::take();
    if (!rows.isEmpty()) {
        CLOG_TEXT(CLog::RERROR,
                  QStringLiteral("Not stored, data.db3 stayed locked: curve rows of %1")
                      .arg(KeptCurveRows::describe(rows)));
    }
    if (queue) {
        queue->logUnstored();
    }
}

void PendingChanges::logUnstored()
{
    for (const Change &change : qAsConst(m_changes)) {
        CLOG_TEXT(CLog::RERROR,
                  QStringLiteral("Not stored, data.db3 stayed locked: %1").arg(change.what));
    }
    m_changes.clear();
}

PendingChanges *PendingChanges::instance()
{
    QPointer<PendingChanges> &queue = existing();
    QCoreApplication *app = QCoreApplication::instance();
    if (!queue && app && QThread::currentThread() == app->thread()) {
        queue = new PendingChanges(app);
        // Runs as the application goes, after the window and its workers and while the
        // application still names the folder of data.db3.
        qAddPostRoutine(&PendingChanges::lastTry);
    }
    return queue;
}

void PendingChanges::keep(const Change &change)
{
    if (m_changes.size() >= MaxChanges) {
        CLOG_TEXT(
            CLog::RERROR,
            QStringLiteral("data.db3 locked too long, not stored: %1").arg(m_changes.first().what));
        m_changes.removeFirst();
    }
    m_changes.append(change);
    NoticeBoard::tell(busyKind,
                      tr("Database %1 is in use by another program; changes are kept and stored "
                         "when it is free.")
                          .arg(LogReader::databasePath()));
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
    const QString current = LogReader::databasePath();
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
        LogReader reader;
        if (reader.applyChange(change) == LogReader::Outcome::Busy) {
            break;
        }
        m_changes.removeFirst();
    }
    m_retrying = false;
    if (m_changes.isEmpty()) {
        m_timer->stop();
        NoticeBoard::clear(busyKind);
        emit drained();
    }
}
