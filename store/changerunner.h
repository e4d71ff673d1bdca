#pragma once

#include "storeconnection.h"

#include <QString>

#include <functional>

class QSqlQuery;

// Writes one change of the GUI thread (a setting, a device row, a log text, a fault record,
// a curve row of the recording page) in a transaction of its own on the default connection.
class ChangeRunner
{
public:
    // Runs the change's statements on the query's connection, inside a transaction that
    // the runner opens and commits; false leaves the failure in query.lastError().
    using Statements = std::function<bool(QSqlQuery &query)>;

    struct Change
    {
        QString database;                 // the file the change belongs to
        QString kind;                     // the notice kind its failure is told under
        StoreConnection::Wording failure; // the text told when it fails for good
        QString what; // the change itself, for the file log when it is never stored
        Statements statements;
    };

    enum class Outcome { Done, Busy, Failed };

    explicit ChangeRunner(StoreConnection &connection);

    // Busy when another connection holds the lock, told when it fails else.
    Outcome apply(const Change &change);

private:
    StoreConnection &m_connection;
};
