#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

// Lasting troubles the user must know of: data.db3 that cannot be read or written, a
// description file that cannot be read. Each trouble has a kind; a kind is told once and
// stays told until the same kind works again, so a failure that repeats every second is
// not a stream of messages. The main window shows what is told in a quiet line of its own.
//
// Any thread may tell or clear; changed() reaches the GUI thread queued.
class NoticeBoard : public QObject
{
    Q_OBJECT
public:
    // Makes a notice's text in the language shown when it is called: a notice told before the
    // language was installed, or before a switch, is worded anew in it (retranslate()).
    using Wording = std::function<QString()>;

    struct Notice
    {
        QString kind;
        QString text;
        Wording wording;
    };

    static NoticeBoard *instance();

    // Tells `text` unless `kind` is told already; a text of no language, or one that stays.
    static void tell(const QString &kind, const QString &text);
    // Tells what `wording` makes unless `kind` is told already.
    static void tell(const QString &kind, const Wording &wording);
    // Words every notice anew in the language now installed.
    static void retranslate();
    // `kind` works again.
    static void clear(const QString &kind);
    // Words a told `kind` anew where it stands, as after a language switch; one not told
    // stays untold.
    static void retell(const QString &kind, const QString &text);
    // What is told now, oldest first.
    static QList<Notice> notices();
    static bool isTold(const QString &kind);

    // Text for a file that cannot be read, naming it by its path.
    static QString unreadableFile(const QString &path, bool missing);

    enum class FileState { Read, Missing, Unreadable, Empty };
    // Tells a description file that is missing, unreadable or empty, naming it; a file
    // read again clears it. Several readers of one file tell it once.
    static void tellFile(const QString &path, FileState state);

    // Tells an entry of a file that cannot be used, naming the file, the entry and why;
    // the same entry is told once.
    static void tellEntry(const QString &path, const QString &entry, const Wording &problem);
    // The same, the entry itself worded in the language shown.
    static void tellEntry(const QString &path, const Wording &entry, const Wording &problem);
    // Tells, and writes to the file log, an item's "address" in a description file that is
    // no hexadecimal register address: the item reads nothing. Read as 0 it would ask the
    // unit for register 0; left unsaid, a file whose every address is so leaves a page
    // reading nothing without a word.
    static void tellUnreadableAddress(const QString &path, const QString &address);

signals:
    void changed();

private:
    explicit NoticeBoard(QObject *parent);
    // The told notice of `kind`, or the end; under the mutex.
    QList<Notice>::iterator find(const QString &kind);

    mutable QMutex m_mutex;
    QList<Notice> m_notices;
};
