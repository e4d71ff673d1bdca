#pragma once

#include <QChar>
#include <QList>
#include <QObject>

// The device the user works on: the application property "device", a QObject pointer to a
// device tree entry with the properties "address" (server address) and "itemType" ('G'
// answering, 'R' silent or being reset). An instance tells its owner at once when the
// property changes (every write goes through SelectionPublisher), or the selected entry's
// "itemType" does (when the entry announces it), so nothing of one device stays on screen while the
// next is selected or it is silent.
class DeviceSelection : public QObject
{
    Q_OBJECT

public:
    explicit DeviceSelection(QObject *parent);
    ~DeviceSelection() override;

    // Whether "device" holds a value at all (it may still hold no object).
    static bool isSet();
    // The selected entry, or null.
    static QObject *current();
    // The entry's server address, 0 when there is no entry or it has no usable address.
    static int address(const QObject *device);
    static int currentAddress();
    // The selected entry's address while its values may be shown: 0 when none is selected,
    // it is marked silent ('R') or it has no usable address.
    static int shownAddress();
    // The entry's "itemType" as a character; a null QChar when it cannot be read as one.
    static QChar itemType(const QObject *device);
    // Writes "itemType" in the type the entry already uses for it.
    static void setItemType(QObject *device, char type);

signals:
    // "device" was set to another value, or the selected entry turned silent or answering;
    // the selected address may or may not differ.
    void changed();

private:
    void followEntry();

    QList<QMetaObject::Connection> m_entryWatches;
};
