#pragma once

#include <QCoreApplication>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

class QDateTime;
class QSqlDatabase;
class QSqlError;

// One store instance's road to data.db3, and what its failures tell. The instance's own
// connection carries the name its creator gave (the default connection for an empty name);
// the operations that belong to the GUI thread open the default connection whatever the name.
// A failure goes to the debug output, to the owner as a text, and to the notice board once
// per kind until that kind works again.
class StoreConnection
{
    // Its texts are the store's, under the store's own name.
    Q_DECLARE_TR_FUNCTIONS(LogReader)

public:
    // How long a statement of the GUI thread waits for another program's lock.
    static constexpr int GuiBusyTimeoutMs = 200;
    // The same for a worker's connection; our own writers hold the lock for milliseconds.
    static constexpr int WorkerBusyTimeoutMs = 300;

    // A read that another connection's lock keeps out is asked again, up to this many times
    // in all, each time within the connection's own lock wait. The GUI thread's reads ask
    // once: the window never waits more than its moment.
    static constexpr int ReadAttempts = 3;

    using Tell = std::function<void(const QString &text)>;
    using Binding = std::pair<const char *, QVariant>;

    // Which connection a read runs on.
    enum class Side { Own, Default };
    // How a read's failure is told: its kind for the notice board and its text.
    struct Told
    {
        QString kind;
        QString text;
    };

    // Touches no connection; `tell` hears every failure text.
    StoreConnection(const QString &name, Tell tell);
    // Closes and removes the own connection; the next operation of any instance opens it again.
    ~StoreConnection();
    StoreConnection(const StoreConnection &) = delete;
    StoreConnection &operator=(const StoreConnection &) = delete;

    QString name() const { return m_name; }
    // The connection the curve operations run on.
    QString own() const;
    static QString defaultName();

    // Opens, when needed, the own connection or the default one.
    bool openOwn();
    bool openDefault();
    QSqlDatabase ownDatabase() const;
    static QSqlDatabase defaultDatabase();

    // The statement on the own connection, prepared once and kept in `slot` for a worker's
    // connection, prepared at every call on the shared default one; *prepared false when it
    // does not prepare (the error is then the query's). A slot must go before its connection.
    QSqlQuery keptStatement(std::unique_ptr<QSqlQuery> &slot, const QString &text, bool *prepared);

    // Opens the connection, then prepares, binds and runs a read forward-only, asking again
    // while another connection's lock keeps it out; the query, stepped to before its first
    // row. None when it does not run: the failure is then told (a failed opening is told by
    // the opening) and, with `failure`, given as the text the user is told.
    std::optional<QSqlQuery> startRead(Side side, const QString &statement,
                                       std::initializer_list<Binding> bindings, const Told &told,
                                       QString *failure = nullptr);
    // After the last row a read gave: true when it went to its end, and its kind works
    // again; false when it stopped on an error, told and given as by startRead.
    bool endRead(const QSqlQuery &query, const Told &told, QString *failure = nullptr);

    void reportFailure(const QString &kind, const QString &text, const QSqlError &sqlError);
    // What the user is told of a failure: the file, what failed and, when known, why.
    static QString failureText(const QString &text, const QSqlError &sqlError);
    void worked(const QString &kind);
    // A failure with nothing to add for the notice board.
    void tell(const QString &text);

    static QString databasePath();
    // At start: a data.db3 that is missing is made anew as installed (its tables, the fault
    // texts, the stored language), told in the window's foot and the file log. False when it
    // was there, or could not be made (the opening then tells it missing).
    static bool makeAnewIfMissing();
    // Another connection holds the lock: the same change can succeed later.
    static bool lockedOut(const QSqlError &error);
    static bool inGuiThread();

    // The store's times, "yyyyMMddhhmmss".
    static const QString &timeFormat();
    static QString stamp(const QDateTime &time);

    // Prepares, binds and runs one statement. A statement that does not prepare (no such
    // table, not a database) keeps that error rather than the driver's later complaint
    // about parameters.
    static bool run(QSqlQuery &query, const QString &statement,
                    std::initializer_list<Binding> bindings);

private:
    bool open(const QString &connection);
    // True while the open connection still holds the file data.db3 names.
    static bool holdsItsFile(const QString &connection);
    static void holdFile(const QString &connection, const QString &path);
    // Before an opening: data.db3 removed while the program ran is made anew as installed,
    // one put in its place is taken up; either is told in the window's foot and the file log.
    static void followFile();
    // Writes the installed data.db3 to `path`; empty when done, else why not.
    static QString writeInstalled(const QString &path);

    QString m_name;
    Tell m_tell;
    // The statements kept on the own connection, let go when it is opened anew.
    QVector<std::unique_ptr<QSqlQuery> *> m_keptSlots;
};
