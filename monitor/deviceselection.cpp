/*
 * Tracks the device selected in the application property "device" and tells its owner when that
 * choice changes. Each instance listens to SelectionPublisher's changed signal, moves its watches
 * to the newly selected entry, then emits its own changed. It also wires the entry's own
 * "itemType" and "address" notify signals straight to changed, so a change on the selected entry
 * reaches the owner as well. The static helpers read the entry's properties leniently: a missing
 * or unusable value becomes 0 or a null QChar, never an error.
 */
#include "deviceselection.h"

#include "selectionpublisher.h"

#include <QCoreApplication>
#include <QMetaProperty>
#include <QVariant>

namespace {

const char DeviceProperty[] = "device";

} // namespace

DeviceSelection::DeviceSelection(QObject *parent)
    : QObject(parent)
{
    // The watches move to the new entry before the owner is told, so whatever the owner does in
    // response already happens under the new watches.
    connect(SelectionPublisher::instance(), &SelectionPublisher::changed, this, [this]() {
        followEntry();
        emit changed();
    });
    // The entry selected when the instance is made is watched at once; no changed is emitted for
    // it.
    followEntry();
}

void DeviceSelection::followEntry()
{
    // The old watches go first, so an entry that is no longer selected can never emit changed
    // through this object. With no entry selected the list stays empty.
    for (const QMetaObject::Connection &watch : qAsConst(m_entryWatches)) {
        QObject::disconnect(watch);
    }
    m_entryWatches.clear();
    QObject *device = current();
    if (!device) {
        return;
    }
    // The entry turning silent, or its unit given another address, is news as much as
    // another entry: the readings on screen may no longer be the selected unit's.
    const QMetaObject *meta = device->metaObject();
    // A signal-to-signal connection: the entry's notify signal fires this object's changed()
    // directly, with no slot in between.
    const QMetaMethod told = staticMetaObject.method(staticMetaObject.indexOfSignal("changed()"));
    for (const char *name : {"itemType", "address"}) {
        const int at = meta->indexOfProperty(name);
        // A property that is missing or has no notify signal is not watched. Changes to it go
        // unheard until the next selection.
        if (at < 0 || !meta->property(at).hasNotifySignal()) {
            continue;
        }
        m_entryWatches.append(
            QObject::connect(device, meta->property(at).notifySignal(), this, told));
    }
}

DeviceSelection::~DeviceSelection() = default;

bool DeviceSelection::isSet()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && app->property(DeviceProperty).isValid();
}

QObject *DeviceSelection::current()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        return nullptr;
    }
    return app->property(DeviceProperty).value<QObject *>();
}

int DeviceSelection::address(const QObject *device)
{
    if (!device) {
        return 0;
    }
    bool ok = false;
    const int value = device->property("address").toInt(&ok);
    // Text that is not a number, zero and negatives all give 0. For example, "abc" or -3 give 0,
    // while "5" gives 5.
    return ok && value > 0 ? value : 0;
}

int DeviceSelection::currentAddress()
{
    return address(current());
}

int DeviceSelection::shownAddress()
{
    const QObject *device = current();
    // A silent entry ('R') gives 0, so no page shows values for it.
    if (!device || itemType(device) == QLatin1Char('R')) {
        return 0;
    }
    return address(device);
}

QChar DeviceSelection::itemType(const QObject *device)
{
    if (!device) {
        return QChar();
    }
    const QVariant type = device->property("itemType");
    // The property may be held in any of these types; each one is turned into a single character.
    switch (type.userType()) {
    case QMetaType::Char:
        return QChar::fromLatin1(type.value<char>());
    case QMetaType::SChar:
        return QChar::fromLatin1(char(type.value<signed char>()));
    case QMetaType::UChar:
        return QChar::fromLatin1(char(type.value<uchar>()));
    case QMetaType::QChar:
        return type.toChar();
    case QMetaType::QString: {
        const QString text = type.toString();
        return text.size() == 1 ? text.at(0) : QChar();
    }
    case QMetaType::Int:
    case QMetaType::UInt: {
        const int code = type.toInt();
        // Only codes 1 to 255 map to a character. For example, 82 gives 'R', while 0 and 300 give
        // a null QChar.
        return code > 0 && code < 256 ? QChar(code) : QChar();
    }
    default:
        return QChar();
    }
}

void DeviceSelection::setItemType(QObject *device, char type)
{
    if (!device) {
        return;
    }
    // The existing type is kept so that itemType() reads the value back the same way. An unset or
    // unknown type stores a plain char.
    switch (device->property("itemType").userType()) {
    case QMetaType::QChar:
        device->setProperty("itemType", QChar::fromLatin1(type));
        break;
    case QMetaType::QString:
        device->setProperty("itemType", QString(QChar::fromLatin1(type)));
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
        device->setProperty("itemType", int(type));
        break;
    default:
        device->setProperty("itemType", QVariant::fromValue(type));
        break;
    }
}
