/*
 * Runs one Change in a transaction of its own on the default connection and sorts the result into
 * Done, Busy or Failed. It begins with begin immediate, runs the change's statements, then
 * commits; any failure after the begin rolls back. On success the kind goes to worked(); a failure
 * that lockedOut() recognises returns Busy without a report, and any other failure is reported
 * under the change's kind and wording.
 */
#include "changerunner.h"

#include "storeconnection.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

ChangeRunner::ChangeRunner(StoreConnection &connection)
    : m_connection(connection)
{
}

ChangeRunner::Outcome ChangeRunner::apply(const Change &change)
{
    if (!m_connection.openDefault()) {
        return Outcome::Failed;
    }
    QSqlDatabase db = StoreConnection::defaultDatabase();
    QSqlQuery control(db);
    QSqlError failure;
    // Immediate: a lock held elsewhere shows at once, before any statement ran.
    if (!control.exec(QStringLiteral("begin immediate"))) {
        failure = control.lastError();
    } else {
        {
            QSqlQuery query(db);
            if (!change.statements(query)) {
                failure = query.lastError();
            }
        }
        if (!failure.isValid() && !control.exec(QStringLiteral("commit"))) {
            failure = control.lastError();
        }
        if (failure.isValid()) {
            control.exec(QStringLiteral("rollback"));
        }
    }
    if (!failure.isValid()) {
        m_connection.worked(change.kind);
        return Outcome::Done;
    }
    if (StoreConnection::lockedOut(failure)) {
        return Outcome::Busy;
    }
    m_connection.reportFailure(change.kind, change.failure, failure);
    return Outcome::Failed;
}
