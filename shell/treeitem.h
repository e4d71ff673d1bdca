#pragma once

#include <QVector>
#include <QWidget>

namespace Ui {
class TreeItem;
}

// One line of the device column: a group heading (type 'M') or a device entry ('G' the
// device answers, 'R' it is silent or resetting). Other parts read and write the
// properties by name; the selected entry is the application property "device", all
// device entries the application property "devices".
//
// Lifetime. Device entries are deleted when the next search starts, and a search can
// start inside any local event loop (the user clicks "Search device" while a page waits
// for a reply). So:
//  - Code that waits in a local event loop never keeps a raw pointer to an entry across
//    the wait. Hold a QPointer<QObject> and check it after the wait, or read "device"
//    again; the search clears "device" and "devices" before it deletes any entry, and an
//    entry that is deleted by any other road takes itself out of both.
//  - Code that emits or calls out while handling an entry (a click, a selection) does not
//    touch the entry afterwards: the receiver may have waited, and the entry may be gone.
//  - A thread other than the GUI thread never reads "device", "devices" or an entry: it
//    calls listedDevices(), which returns a copy taken under a lock, so a worker can never
//    reach an entry that the GUI thread deletes meanwhile.
class TreeItem : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool checked READ isChecked WRITE setChecked)
    Q_PROPERTY(int id READ id WRITE setId)
    Q_PROPERTY(char itemType READ itemType WRITE setItemType NOTIFY itemTypeChanged)
    Q_PROPERTY(ushort address READ address WRITE setAddress NOTIFY addressChanged)

public:
    // One listed device as a worker thread sees it.
    struct Listed
    {
        ushort address = 0;
        char itemType = 0;
        // The device is the application property "device".
        bool selected = false;
    };

    TreeItem(const QString &text, char itemType, QWidget *parent = nullptr);
    ~TreeItem() override;

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);
    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    char itemType() const { return m_itemType; }
    void setItemType(char itemType);
    ushort address() const { return m_address; }
    void setAddress(ushort address);
    // The group heading's id that a device entry stands under.
    int group() const { return m_group; }
    void setGroup(int group) { m_group = group; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool isDevice() const { return m_itemType == 'G' || m_itemType == 'R'; }

    void setIcon(const QString &path);
    void setText(const QString &text);
    QString text() const;

    // Publish the device entries as "devices" and the selected entry as "device", and
    // the same as the listing for other threads. A null selection clears "device".
    static void publishDevices(const QList<TreeItem *> &entries);
    static void publishSelection(TreeItem *entry);
    // Clears "device" and "devices" and empties the listing.
    static void clearPublished();
    // The devices last published, in their order, with their current address and type.
    // Safe to call from any thread.
    static QVector<Listed> listedDevices();

signals:
    void clicked();
    void toggleChildren(bool expanded);
    // The entry turned silent ('R') or answering ('G') again.
    void itemTypeChanged();
    // The unit behind the entry was given another server address.
    void addressChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTypeLook();
    void applySelectionLook();
    void updateListing();
    void forgetPublished();

    Ui::TreeItem *ui;
    bool m_checked = false;
    int m_id = 0;
    char m_itemType = 0;
    ushort m_address = 0;
    int m_group = -1;
    bool m_expanded = true;
};
