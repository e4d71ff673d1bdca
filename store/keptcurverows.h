#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Curve rows that a lock on data.db3 kept out, from every connection that records curves
// (the polling worker, the save worker). They wait here, oldest first, and go in ahead of
// the next batch that finds the database free. A day of one unit's curves at the usual
// pace fits; past that the oldest go, and the file log says so.
//
// The keeper owns the store's one quit hook: whatever was kept for a lock, rows here or the
// window's changes (PendingChanges), gets a last try as the program ends, and the file log
// names what is still not stored. The hook is set up by the first thing kept, whichever
// thread keeps it, so a session whose window stored nothing loses nothing either.
class KeptCurveRows
{
public:
    // Twelve curves every five seconds for a day.
    static constexpr int MaxRows = 12 * 24 * 3600 / 5;

    // A row as the table takes it, kept small: a day of rows is a few hundred thousand.
    struct Row
    {
        QVariant tm;
        QVariant address;
        QVariant device;
        QVariant cname;
        QVariant ename;
        QVariant value;
        QVariant format;
        QVariant charge;
        QVariant rcdtm;

        static Row fromMap(const QVariantMap &map);
        QVariantMap toMap() const;
    };

    // Appends the rows behind those kept before.
    static void keep(const QList<QVariantMap> &rows);
    // Everything kept, oldest first; the keeper is then empty.
    static QList<Row> take();
    // Puts rows taken and not stored back in front of any kept meanwhile.
    static void giveBack(const QList<Row> &rows);
    static int size();
    // What is kept, for the file log: rows per device and the times they span.
    static QString describe(const QList<Row> &rows);

    // Sets up the quit hook once for the running application; from any thread.
    static void holdUntilQuit();
    // The quit hook: the window's kept changes, then the kept rows, each stored while the
    // application still names the folder of data.db3, or named in the file log.
    static void lastTry();
};
