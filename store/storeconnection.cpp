#include "storeconnection.h"

#include "appfolder.h"
#include "clog.h"
#include "noticeboard.h"
#include "safefile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// The installed data.db3, built with the program from the same schema as the file beside it.
static QByteArray installedDatabase()
{
    Q_INIT_RESOURCE(storeschema);
    QFile file(QStringLiteral(":/store/data.db3"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

const QString openKind = QStringLiteral("store:open");
// Told for the whole session: what was stored before is gone.
const QString madeKind = QStringLiteral("store:made");
// The same, for a file taken away or put in its place while the program ran.
const QString removedKind = QStringLiteral("store:removed");
const QString replacedKind = QStringLiteral("store:replaced");

// Which file a path names. An open connection keeps the file it opened: one removed or
// renamed over goes on taking every write, and the rows are lost with it when it closes.
struct FileId
{
    bool exists = false;
    quint64 device = 0;
    quint64 node = 0;

    bool operator==(const FileId &other) const
    {
        return exists == other.exists && device == other.device && node == other.node;
    }
    bool operator!=(const FileId &other) const { return !(*this == other); }
};

FileId fileIdOf(const QString &path)
{
    FileId id;
#ifdef Q_OS_UNIX
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)) {
        id.exists = true;
        id.device = quint64(status.st_dev);
        id.node = quint64(status.st_ino);
    }
#else
    // Windows keeps an open database from being removed or renamed over: that it is there
    // says all.
    id.exists = QFileInfo(path).isFile();
#endif
    return id;
}

// The data.db3 the program works with, as it last knew it, and the file each open
// connection holds; shared by every thread's connections.
struct Files
{
    QMutex mutex;
    QString path;
    FileId known;
    QHash<QString, FileId> held;
};

Files &files()
{
    static Files instance;
    return instance;
}

} // namespace

StoreConnection::StoreConnection(const QString &name, Tell tell)
    : m_name(name)
    , m_tell(std::move(tell))
{
}

StoreConnection::~StoreConnection()
{
    const QString connection = own();
    if (!QSqlDatabase::contains(connection)) {
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (!db.isValid()) {
            // Owned by another thread (QSqlDatabase has warned): pulling it away
            // from under that thread would be worse than leaving it.
            return;
        }
        // Closing also rolls back anything a failed path might have left open.
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

QString StoreConnection::own() const
{
    return m_name.isEmpty() ? defaultName() : m_name;
}

QString StoreConnection::defaultName()
{
    return QString::fromLatin1(QSqlDatabase::defaultConnection);
}

bool StoreConnection::openOwn()
{
    return open(own());
}

bool StoreConnection::openDefault()
{
    return open(defaultName());
}

QSqlDatabase StoreConnection::ownDatabase() const
{
    return QSqlDatabase::database(own(), false);
}

QSqlDatabase StoreConnection::defaultDatabase()
{
    return QSqlDatabase::database(defaultName(), false);
}

QSqlQuery StoreConnection::keptStatement(std::unique_ptr<QSqlQuery> &slot, const QString &text,
                                         bool *prepared)
{
    *prepared = true;
    if (slot) {
        return *slot;
    }
    QSqlQuery query(ownDatabase());
    query.setForwardOnly(true);
    if (!query.prepare(text)) {
        *prepared = false;
        return query;
    }
    // Compiling a statement costs about as much as running it. Only a worker's connection
    // belongs to this instance alone: the default one is closed by whichever instance goes
    // first, and a statement kept on it would be dead.
    if (!m_name.isEmpty()) {
        slot = std::make_unique<QSqlQuery>(query);
        m_keptSlots.append(&slot);
    }
    return query;
}

bool StoreConnection::open(const QString &connection)
{
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isValid() && db.isOpen()) {
            if (holdsItsFile(connection)) {
                return true;
            }
            // The file it holds is no longer data.db3: what it stored would be lost with it.
            // Statements kept on it die with it.
            if (connection == own()) {
                for (std::unique_ptr<QSqlQuery> *slot : qAsConst(m_keptSlots)) {
                    slot->reset();
                }
                m_keptSlots.clear();
            }
            {
                // What it committed to the write-ahead log goes into the file it held, which
                // may live on under another name; the log itself goes with it below.
                QSqlQuery checkpoint(db);
                checkpoint.exec(QStringLiteral("pragma wal_checkpoint(TRUNCATE)"));
            }
            db.close();
        }
    }
    followFile();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        reportFailure(openKind, tr("QSQLITE is not available."), QSqlError());
        return false;
    }
    // A missing file is never created: SQLite then opens an empty temporary
    // database, and every statement fails for want of its tables.
    const QString path = databasePath();
    const bool exists = QFileInfo::exists(path);
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (!db.isValid()) {
            tell(tr("The database connection belongs to another thread."));
            return false;
        }
        db.setDatabaseName(exists ? path : QString());
        if (!db.open()) {
            reportFailure(openKind, tr("Open db fail."), db.lastError());
            return false;
        }
        holdFile(connection, path);
        return true;
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(exists ? path : QString());
    // The window must keep turning while another program holds the file, and a recording
    // worker must keep sampling: a lock is met after a short wait and the work kept.
    db.setConnectOptions(
        QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1")
            .arg(connection == defaultName() ? GuiBusyTimeoutMs : WorkerBusyTimeoutMs));
    if (!db.open()) {
        reportFailure(openKind, tr("Open db fail."), db.lastError());
        return false;
    }
    holdFile(connection, path);
    if (exists) {
        worked(openKind);
    } else {
        NoticeBoard::tell(openKind, NoticeBoard::unreadableFile(path, true));
    }
    return true;
}

bool StoreConnection::holdsItsFile(const QString &connection)
{
    const QString path = databasePath();
    const FileId there = fileIdOf(path);
    Files &f = files();
    QMutexLocker locker(&f.mutex);
    const auto held = f.held.constFind(connection);
    // A connection opened on nothing (no file then) holds nothing to lose, nor one opened
    // before the folder changed or by someone else; one that opened the file there before
    // holds it still.
    return f.path != path || held == f.held.cend() || !held->exists || *held == there;
}

void StoreConnection::holdFile(const QString &connection, const QString &path)
{
    const FileId there = fileIdOf(path);
    Files &f = files();
    QMutexLocker locker(&f.mutex);
    if (f.path != path) {
        f.path = path;
        f.known = there;
        f.held.clear();
    }
    f.held.insert(connection, there);
}

void StoreConnection::followFile()
{
    const QString path = databasePath();
    Files &f = files();
    // One connection notices and acts; the others find the file as it left it.
    QMutexLocker locker(&f.mutex);
    FileId there = fileIdOf(path);
    if (f.path != path) {
        // A folder first used: what is there is what the session starts from.
        f.path = path;
        f.known = there;
        f.held.clear();
        return;
    }
    if (there == f.known) {
        return;
    }
    if (f.known.exists) {
        // The write-ahead log, its index and a rollback journal beside the name belong to the
        // file that went: opened with another file they would write its pages into that one.
        for (const char *suffix : {"-wal", "-shm", "-journal"}) {
            QFile::remove(path + QLatin1String(suffix));
        }
    }
    if (!there.exists && f.known.exists) {
        const QString cause = writeInstalled(path);
        if (cause.isEmpty()) {
            there = fileIdOf(path);
            CLOG_TEXT(CLog::RWARNING,
                      QStringLiteral("%1 was removed while the program ran: made anew as "
                                     "installed, without earlier rows")
                          .arg(path));
            NoticeBoard::tell(
                removedKind,
                tr("%1 was removed while the program ran: a new, empty one was made in its place.")
                    .arg(path));
        } else {
            CLOG_TEXT(CLog::RERROR,
                      QStringLiteral("%1 was removed while the program ran and could not be made "
                                     "anew: %2")
                          .arg(path, cause));
        }
    } else if (there.exists && f.known.exists) {
        CLOG_TEXT(CLog::RWARNING,
                  QStringLiteral("%1 was replaced while the program ran: what is stored from now "
                                 "on goes into the new file")
                      .arg(path));
        NoticeBoard::tell(replacedKind,
                          tr("%1 was replaced while the program ran: what is stored from now on "
                             "goes into the new file.")
                              .arg(path));
    }
    f.known = there;
}

std::optional<QSqlQuery> StoreConnection::startRead(Side side, const QString &statement,
                                                    std::initializer_list<Binding> bindings,
                                                    const Told &told, QString *failure)
{
    if (!(side == Side::Own ? openOwn() : openDefault())) {
        if (failure) {
            *failure = failureText(told.text, QSqlError());
        }
        return std::nullopt;
    }
    const int attempts = inGuiThread() ? 1 : ReadAttempts;
    QSqlError error;
    for (int attempt = 1;; ++attempt) {
        QSqlQuery query(side == Side::Own ? ownDatabase() : defaultDatabase());
        query.setForwardOnly(true);
        if (run(query, statement, bindings)) {
            return query;
        }
        error = query.lastError();
        // Each attempt has waited the connection's lock wait; a writer of ours is done by then,
        // another program's lock may be too by the next.
        if (attempt >= attempts || !lockedOut(error) ||
            QThread::currentThread()->isInterruptionRequested()) {
            break;
        }
    }
    reportFailure(told.kind, told.text, error);
    if (failure) {
        *failure = failureText(told.text, error);
    }
    return std::nullopt;
}

bool StoreConnection::endRead(const QSqlQuery &query, const Told &told, QString *failure)
{
    const QSqlError error = query.lastError();
    if (!error.isValid()) {
        worked(told.kind);
        return true;
    }
    reportFailure(told.kind, told.text, error);
    if (failure) {
        *failure = failureText(told.text, error);
    }
    return false;
}

void StoreConnection::reportFailure(const QString &kind, const QString &text,
                                    const QSqlError &sqlError)
{
    qWarning().noquote() << "LogReader:" << text << sqlError.text();
    tell(text);
    NoticeBoard::tell(kind, failureText(text, sqlError));
}

QString StoreConnection::failureText(const QString &text, const QSqlError &sqlError)
{
    const QString cause =
        sqlError.databaseText().isEmpty() ? sqlError.text().trimmed() : sqlError.databaseText();
    const QString told = tr("Database %1: %2").arg(databasePath(), text);
    return cause.isEmpty() ? told : told + QStringLiteral(" (%1)").arg(cause);
}

void StoreConnection::worked(const QString &kind)
{
    NoticeBoard::clear(kind);
}

void StoreConnection::tell(const QString &text)
{
    if (m_tell) {
        m_tell(text);
    }
}

QString StoreConnection::databasePath()
{
    return AppFolder::filePath(QStringLiteral("data.db3"));
}

bool StoreConnection::makeAnewIfMissing()
{
    const QString path = databasePath();
    const QFileInfo info(path);
    // Only a file that is simply not there: anything else in its place is the user's, and is
    // told as it is.
    if (info.exists() || info.isSymLink() || !info.dir().exists()) {
        return false;
    }
    const QString cause = writeInstalled(path);
    if (!cause.isEmpty()) {
        CLOG_TEXT(CLog::RERROR,
                  QStringLiteral("%1 is missing and could not be made anew: %2").arg(path, cause));
        return false;
    }
    CLOG_TEXT(
        CLog::RWARNING,
        QStringLiteral("%1 was missing: made anew as installed, without earlier rows").arg(path));
    NoticeBoard::tell(madeKind,
                      tr("%1 was missing: a new, empty one was made in its place.").arg(path));
    return true;
}

QString StoreConnection::writeInstalled(const QString &path)
{
    const QByteArray installed = installedDatabase();
    return installed.isEmpty() ? QStringLiteral("the installed database is not in the program")
                               : SafeFile::write(path, installed);
}

bool StoreConnection::lockedOut(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    constexpr int sqliteBusy = 5;
    constexpr int sqliteLocked = 6;
    return ok && (code == sqliteBusy || code == sqliteLocked);
}

bool StoreConnection::inGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

const QString &StoreConnection::timeFormat()
{
    static const QString format = QStringLiteral("yyyyMMddhhmmss");
    return format;
}

QString StoreConnection::stamp(const QDateTime &time)
{
    return time.toString(timeFormat());
}

bool StoreConnection::run(QSqlQuery &query, const QString &statement,
                          std::initializer_list<Binding> bindings)
{
    if (!query.prepare(statement)) {
        return false;
    }
    for (const Binding &binding : bindings) {
        query.bindValue(QString::fromLatin1(binding.first), binding.second);
    }
    return query.exec();
}
