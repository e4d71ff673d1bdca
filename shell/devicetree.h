#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class OnlineProbe;
class QBoxLayout;
class QTimer;
class QWidget;
class SearchDevicePanel;
class TreeItem;

// The device column's controller: the tree of TreeItem entries, four group headings each
// followed by its devices. It loads the tree from the table Device, rebuilds it from a
// search's results, keeps it current with the online probe in rounds 5 s apart, and selects
// the device that all pages work on, keeping the stored Device rows in step.
class DeviceTree : public QObject
{
    Q_OBJECT
public:
    // The entries stand in `column`'s layout; `searchPanel` tells of a running search.
    DeviceTree(QWidget *column, SearchDevicePanel *searchPanel, QObject *parent);

    // The pause between two rounds of the online probe for the trees made from now on; 0
    // restores the default. For tests that watch many rounds: the program itself never calls it.
    static void setOnlineIntervalMs(int milliseconds);

    // Builds the headings and the stored devices. Returns false, building nothing, without a
    // layout or a published probe register.
    bool load();
    // Gives the headings and the entries their texts again after a language switch.
    void translate();

    // Starts a round of the online probe over the device entries unless one runs or a
    // search does, or the port is closed.
    void checkOnline();
    void probeResult(int server, bool online);
    // A port just opened: what was heard on the last one counts for nothing.
    void portOpened();
    // The port closed or went: the round ends, and every entry keeps what was last heard.
    void portClosed();

    // The entry the user clicked becomes the selected device.
    void select(TreeItem *entry);
    // Shows or hides the devices under the heading `group`.
    void toggle(TreeItem *group, bool expand);
    // A unit took another RS485 address: its entry and stored row go with it.
    void moveDevice(int from, int to);

    // A search starts: the device entries go and every row of Device becomes inactive.
    void rescan();
    // One search result: `result` is the ParallelMode the address reported, -1 for none.
    void refresh(int address, int result);
    // A search ended: the device entries are published as "devices".
    void rescanFinished();

signals:
    // The application property "device" was set to a newly selected entry.
    void deviceSelected();

private:
    QBoxLayout *layout() const;
    TreeItem *itemAt(int layoutIndex) const;
    TreeItem *heading(int group) const;
    QList<TreeItem *> deviceEntries() const;
    TreeItem *createDeviceEntry(const QString &text, char itemType, int address, int group);
    // Selects the first answering entry of the tree when nothing is selected.
    void selectFirstAnswering(TreeItem *candidate = nullptr);
    // The pages show `entry` from now on; what they still had waiting on the line for another
    // unit would only hold up the new one's, and is taken back.
    static void publishSelection(TreeItem *entry);

    QWidget *m_column;
    SearchDevicePanel *m_searchPanel;
    QTimer *m_onlineTimer;
    OnlineProbe *m_onlineProbe = nullptr;
    // The group and phase each unit had before a search, which a silent answer keeps.
    struct Placement
    {
        int group = 0;
        QString phase;
    };
    QHash<int, Placement> m_placements;
};
