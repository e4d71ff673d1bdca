/*
 * Keeps one board per application, made on first use under a mutex. It lists notices by kind: tell
 * adds a kind only when absent, clear removes it, and retell and retranslate rewrite texts. Each
 * change happens under the board's mutex. Logging and the changed() signal happen after the lock
 * is released. The tellFile and tellEntry helpers build kinds from paths and entries, so one
 * trouble always maps to one kind.
 */
#include "noticeboard.h"

#include "clog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

namespace {

// `creation` serialises making the board. `board` is a QPointer, so it reads null once the
// application deletes it, and a later call with an application present makes a new board.
QMutex creation;
QPointer<NoticeBoard> board;

} // namespace

NoticeBoard::NoticeBoard(QObject *parent)
    : QObject(parent)
{
}

NoticeBoard *NoticeBoard::instance()
{
    QMutexLocker lock(&creation);
    QCoreApplication *app = QCoreApplication::instance();
    // With no application object this returns null, and every static method then does nothing.
    if (!board && app) {
        // Owned by the application so it lives in the GUI thread, wherever it was first
        // asked for, and goes with the application.
        auto *created = new NoticeBoard(nullptr);
        if (created->thread() == app->thread()) {
            created->setParent(app);
        } else {
            // Qt sets a parent only within the object's thread. So from another thread the board
            // is moved first and parented by a queued call, and until that call runs it has no
            // parent.
            created->moveToThread(app->thread());
            QMetaObject::invokeMethod(
                app, [created, app]() { created->setParent(app); }, Qt::QueuedConnection);
        }
        board = created;
    }
    return board;
}

void NoticeBoard::tell(const QString &kind, const QString &text)
{
    tell(kind, Wording([text] { return text; }));
}

void NoticeBoard::tell(const QString &kind, const Wording &wording)
{
    NoticeBoard *self = instance();
    if (!self) {
        return;
    }
    QString text;
    {
        // The check and the append share one lock, so two threads telling the same kind add one
        // notice.
        QMutexLocker lock(&self->m_mutex);
        for (const Notice &notice : qAsConst(self->m_notices)) {
            if (notice.kind == kind) {
                return;
            }
        }
        // The wording runs under the board's mutex, so it must not call back into the board.
        text = wording();
        self->m_notices.append({kind, text, wording});
    }
    // Logging and the signal happen outside the lock, so a receiver may read notices() without
    // deadlock.
    CLOG_TEXT(CLog::RERROR, text);
    emit self->changed();
}

void NoticeBoard::retranslate()
{
    NoticeBoard *self = instance();
    if (!self) {
        return;
    }
    bool changed = false;
    {
        QMutexLocker lock(&self->m_mutex);
        for (Notice &notice : self->m_notices) {
            // A notice without a wording keeps its stored text.
            const QString text = notice.wording ? notice.wording() : notice.text;
            // Only an actual change of text emits, so a switch to the same language emits nothing.
            changed = changed || text != notice.text;
            notice.text = text;
        }
    }
    if (changed) {
        emit self->changed();
    }
}

QList<NoticeBoard::Notice>::iterator NoticeBoard::find(const QString &kind)
{
    return std::find_if(m_notices.begin(), m_notices.end(),
                        [&kind](const Notice &notice) { return notice.kind == kind; });
}

void NoticeBoard::retell(const QString &kind, const QString &text)
{
    NoticeBoard *self = instance();
    if (!self) {
        return;
    }
    {
        QMutexLocker lock(&self->m_mutex);
        const auto it = self->find(kind);
        // An untold kind, or an unchanged text, changes nothing and emits nothing.
        if (it == self->m_notices.end() || it->text == text) {
            return;
        }
        it->text = text;
        // The wording is replaced too, so a later retranslate keeps this text rather than
        // reverting to the old one.
        it->wording = [text] { return text; };
    }
    emit self->changed();
}

void NoticeBoard::clear(const QString &kind)
{
    NoticeBoard *self = instance();
    if (!self) {
        return;
    }
    {
        QMutexLocker lock(&self->m_mutex);
        const auto it = self->find(kind);
        if (it == self->m_notices.end()) {
            return;
        }
        self->m_notices.erase(it);
    }
    // Logged only when a told kind is actually cleared.
    CLOG_TEXT(CLog::RINFO, QStringLiteral("works again: ") + kind);
    emit self->changed();
}

QList<NoticeBoard::Notice> NoticeBoard::notices()
{
    NoticeBoard *self = instance();
    if (!self) {
        return {};
    }
    QMutexLocker lock(&self->m_mutex);
    return self->m_notices;
}

bool NoticeBoard::isTold(const QString &kind)
{
    // Searches a copy taken under the lock through notices().
    const QList<Notice> told = notices();
    return std::any_of(told.cbegin(), told.cend(),
                       [&kind](const Notice &notice) { return notice.kind == kind; });
}

QString NoticeBoard::unreadableFile(const QString &path, bool missing)
{
    return missing ? tr("%1 is missing.").arg(path) : tr("%1 cannot be read.").arg(path);
}

void NoticeBoard::tellEntry(const QString &path, const QString &entry, const Wording &problem)
{
    tellEntry(path, Wording([entry] { return entry; }), problem);
}

void NoticeBoard::tellEntry(const QString &path, const Wording &entry, const Wording &problem)
{
    // The kind names the entry as first worded: the same entry is told once in any language.
    tell(QStringLiteral("entry:%1|%2").arg(path, entry()), Wording([path, entry, problem] {
             // entry() is called once to build the kind and again each time the notice is worded,
             // so the kind stays fixed while the text follows the language.
             return tr("%1, %2: %3").arg(QDir::toNativeSeparators(path), entry(), problem());
         }));
}

void NoticeBoard::tellUnreadableAddress(const QString &path, const QString &address)
{
    CLOG_TEXT(CLog::RWARNING,
              QStringLiteral("%1: address \"%2\" is not hexadecimal; the item reads nothing")
                  .arg(QFileInfo(path).fileName(), address));
    // The file log gets this warning here. The board's notice adds its own error entry only when
    // the entry is first told.
    tellEntry(path, QStringLiteral("address \"%1\"").arg(address),
              [] { return tr("not a hexadecimal register address; the item reads nothing"); });
}

void NoticeBoard::tellFile(const QString &path, FileState state)
{
    // The kind is keyed by the full path, so every reader of one file shares one notice, and a
    // successful read clears it.
    const QString kind = QStringLiteral("file:") + path;
    switch (state) {
    case FileState::Read:
        clear(kind);
        break;
    case FileState::Missing:
    case FileState::Unreadable:
        tell(kind,
             Wording([path, state] { return unreadableFile(path, state == FileState::Missing); }));
        break;
    case FileState::Empty:
        tell(kind, Wording([path] { return tr("%1 describes nothing.").arg(path); }));
        break;
    }
}
