#pragma once

#include "simulatedline.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class ModBus;
class QTemporaryDir;
class TreeItem;

// What the line tests share: the application folder laid out as the program expects it, the
// simulated line, the program's link with the line's port open, and the device tree's entries
// of the units the pages work on. Everything it set up goes with it: the selection and the
// entries, the port and the link, the line, and the folder it made.
class LineFixture
{
public:
    // A temporary application folder of its own, "app" with an empty "xml" inside a folder
    // that also takes what the program writes beside it (its logs), which AppFolder names
    // until the fixture goes.
    LineFixture();
    // The application folder another part of the test made and points AppFolder at.
    explicit LineFixture(const QString &appFolder);
    ~LineFixture();
    LineFixture(const LineFixture &) = delete;
    LineFixture &operator=(const LineFixture &) = delete;

    bool isValid() const;
    QString path() const;
    QString filePath(const QString &relative) const;
    // A path beside the application folder, for files of the user's own.
    QString besidePath(const QString &relative) const;
    // Copies the installed deploy/xml/<name> into xml/, over what is there.
    bool installXml(const QString &name) const;
    // Copies every installed description and setting, as the installer lays them out.
    bool installAllXml() const;
    // Writes xml/<name>.
    bool writeXml(const QString &name, const QByteArray &content) const;

    // Starts the line with these simulator options and names its port in
    // xml/communication.xml; the port is not opened yet.
    bool startLine(const QStringList &simulatorOptions = {});
    // Opens the port xml/communication.xml names through the link, as the search panel's
    // switch does, and waits for the link to say it is open.
    bool openPort();
    bool start(const QStringList &simulatorOptions = {})
    {
        return startLine(simulatorOptions) && openPort();
    }
    // Closes the port, names another one in xml/communication.xml and opens that.
    bool switchPort(const QString &port);
    // Probes each unit, as the window's probe round does after the port opened, and waits for
    // every answer: the link records only units it heard since. False when one did not answer.
    bool hear(const QList<int> &units);

    // From the next port opening on, the link waits about 300 ms for a reply (grown by
    // KARVEL_TEST_SLOWDOWN) instead of the installed second, with its retry and the line's
    // quiet times following, and a search is given up after as many silent exchanges as the
    // installed allowance holds; the fixture puts the installed values back as it goes. The
    // cases that keep the installed values are the ones that check them.
    void useShortTimeouts();
    // A simulator fault written for the installed reply timeout of a second, as it is at the
    // timeout the link uses now: a unit's delay and a silence after a write keep their share
    // of the timeout, so a late unit stays late within or beyond the retry as written.
    static QString atCurrentTiming(const QString &fault);

    SimulatedLine &line() { return m_line; }
    // The program's link; null until openPort(), and again once a window that made the
    // link deleted it with itself.
    ModBus *bus() const { return m_bus; }

    // The device tree's entry of the unit at `address` ('G', answering), made on first use.
    TreeItem *entry(int address);
    // Selects the unit's entry as a click in the device tree does, and returns it.
    TreeItem *select(int address);
    // Nothing selected; the entries stay.
    void deselect();
    // As a new search does: the selection and the list go, and every entry is deleted.
    void removeEntries();

    // Waits until the link says nothing waits for the line and nothing is on it, and it stays
    // so for the pause the pages keep between their requests, so a case that ends does not
    // leave its last requests to the next one; false when the line never fell idle.
    bool drain();

    // Shows what the link did not send. Queues two reads no page makes, one among the user's
    // commands and one among the periodic reads, to `unit`, and waits until the simulator has
    // received both: whatever the program had asked the link for before is then on the wire
    // ahead of them, however slow the machine. `before` gets the frames the simulator received
    // before the later of the two (since the line's last clearReceivedFrames), without them.
    // False, with a warning, when the port is closed or they never arrived.
    bool barrier(int unit, QStringList *before);

private:
    std::unique_ptr<QTemporaryDir> m_ownFolder;
    QString m_path;
    SimulatedLine m_line;
    QPointer<ModBus> m_bus;
    QList<QPointer<TreeItem>> m_entries;
    bool m_shortTimeouts = false;
};
