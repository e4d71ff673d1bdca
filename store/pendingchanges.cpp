#include "pendingchanges.h"

#include "appfolder.h"
#include "clog.h"
#include "logreader.h"
#include "noticeboard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace {

const QString busyKind = QStringLiteral("store:busy");

QString databasePath()
{
    return AppFolder::filePath(QStringLiteral("data.db3"));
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
    if (m_changes.isEmpty()) {
        return;
    }
    // The program ends: one last try, then what is left is lost and logged.
    retry();
    if (!m_changes.isEmpty()) {
        CLOG(CLog::RERROR, "%d changes not stored: data.db3 stayed locked", int(m_changes.size()));
    }
}

PendingChanges *PendingChanges::instance()
{
    static QPointer<PendingChanges> queue;
    QCoreApplication *app = QCoreApplication::instance();
    if (!queue && app && QThread::currentThread() == app->thread()) {
        queue = new PendingChanges(app);
    }
    return queue;
}

void PendingChanges::keep(const Change &change)
{
    if (m_changes.size() >= MaxChanges) {
        CLOG(CLog::RERROR, "data.db3 locked too long: the oldest kept change was dropped");
        m_changes.removeFirst();
    }
    m_changes.append(change);
    NoticeBoard::tell(busyKind,
                      tr("Database %1 is in use by another program; changes are kept and stored "
                         "when it is free.")
                          .arg(databasePath()));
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
    const QString current = databasePath();
    while (!m_changes.isEmpty()) {
        const Change change = m_changes.first();
        if (change.database != current) {
            // The program was pointed at another folder; the change belongs to a file no
            // longer in use.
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
