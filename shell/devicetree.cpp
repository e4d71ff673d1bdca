#include "devicetree.h"

#include "logreader.h"
#include "mainpagepictures.h"
#include "modbus.h"
#include "onlineprobe.h"
#include "searchdevicepanel.h"
#include "treeitem.h"

#include <QApplication>
#include <QBoxLayout>
#include <QTimer>
#include <QVariant>

namespace {

constexpr int kOnlineIntervalMs = 5000;
int onlineIntervalMs = kOnlineIntervalMs;

// The group headings of the device tree; the index is the group id stored in Device. The
// texts are translated in the main window's context, where the translations hold them.
const struct
{
    const char *text;
    const char *picture;
} kDeviceGroups[] = {
    {QT_TRANSLATE_NOOP("Home", "Stand-alone"), "1_05"},
    {QT_TRANSLATE_NOOP("Home", "Parallel system-single phase"), "1_38"},
    {QT_TRANSLATE_NOOP("Home", "Parallel system-two phase"), "1_50"},
    {QT_TRANSLATE_NOOP("Home", "Parallel system-tree phase"), "1_56"},
};
constexpr int kDeviceGroupCount = int(sizeof(kDeviceGroups) / sizeof(kDeviceGroups[0]));

QString groupText(int group)
{
    return QCoreApplication::translate("Home", kDeviceGroups[group].text);
}

// What a device reports in the probe register during a search decides its group and
// phase; anything unknown, no answer included, counts as a stand-alone unit.
struct ParallelMode
{
    int group;
    QString phase;
};

ParallelMode parallelMode(int result)
{
    switch (result) {
    case 1:
        return {1, QString()};
    case 2:
        return {2, QStringLiteral("0°")};
    case 3:
        return {2, QStringLiteral("120°")};
    case 4:
        return {2, QStringLiteral("180°")};
    case 5:
        return {3, QStringLiteral("A")};
    case 6:
        return {3, QStringLiteral("B")};
    case 7:
        return {3, QStringLiteral("C")};
    default:
        return {0, QString()};
    }
}

// The phase each listed address reported, so an entry's text can be given again in another
// language.
QHash<int, QString> &listedPhases()
{
    static QHash<int, QString> phases;
    return phases;
}

QString deviceText(int address, const QString &phase)
{
    listedPhases().insert(address, phase);
    QString text =
        QCoreApplication::translate("Home", "address:%1").arg(address, 2, 10, QLatin1Char('0'));
    if (!phase.isEmpty()) {
        text += QLatin1Char(' ') + QCoreApplication::translate("Home", "phase %1").arg(phase);
    }
    return text;
}

} // namespace

void DeviceTree::setOnlineIntervalMs(int milliseconds)
{
    onlineIntervalMs = milliseconds > 0 ? milliseconds : kOnlineIntervalMs;
}

DeviceTree::DeviceTree(QWidget *column, SearchDevicePanel *searchPanel, QObject *parent)
    : QObject(parent)
    , m_column(column)
    , m_searchPanel(searchPanel)
    , m_onlineTimer(new QTimer(this))
{
    // Started by the tree loading: without a published probe register nothing is probed.
    m_onlineTimer->setObjectName(QStringLiteral("onlineTimer"));
    m_onlineTimer->setInterval(onlineIntervalMs);
    connect(m_onlineTimer, &QTimer::timeout, this, &DeviceTree::checkOnline);
    // Before the probe's own: an entry shows what its probe heard before the round goes on.
    connect(ModBus::instance(), &ModBus::checkDeviceOnlineResult, this, &DeviceTree::probeResult);
    m_onlineProbe = new OnlineProbe(this);
    m_onlineProbe->setObjectName(QStringLiteral("onlineProbe"));
    // The next round follows the interval after the last answer of this one.
    connect(m_onlineProbe, &OnlineProbe::roundFinished, m_onlineTimer,
            QOverload<>::of(&QTimer::start));
}

QBoxLayout *DeviceTree::layout() const
{
    return qobject_cast<QBoxLayout *>(m_column->layout());
}

TreeItem *DeviceTree::itemAt(int layoutIndex) const
{
    QBoxLayout *column = layout();
    QLayoutItem *item = column ? column->itemAt(layoutIndex) : nullptr;
    return item ? qobject_cast<TreeItem *>(item->widget()) : nullptr;
}

TreeItem *DeviceTree::heading(int group) const
{
    const QObjectList column = m_column->children();
    for (QObject *child : column) {
        auto *entry = qobject_cast<TreeItem *>(child);
        if (entry && entry->itemType() == 'M' && entry->id() == group) {
            return entry;
        }
    }
    return nullptr;
}

QList<TreeItem *> DeviceTree::deviceEntries() const
{
    QList<TreeItem *> entries;
    const QObjectList column = m_column->children();
    for (QObject *child : column) {
        auto *entry = qobject_cast<TreeItem *>(child);
        if (entry && entry->isDevice()) {
            entries.append(entry);
        }
    }
    return entries;
}

TreeItem *DeviceTree::createDeviceEntry(const QString &text, char itemType, int address, int group)
{
    auto *entry = new TreeItem(text, itemType, m_column);
    entry->setAddress(ushort(address));
    entry->setGroup(group);
    connect(entry, &TreeItem::clicked, this, [this, entry]() { select(entry); });
    return entry;
}

bool DeviceTree::load()
{
    QBoxLayout *column = layout();
    if (!column || !qApp->property("deviceAddress").isValid()) {
        return false;
    }

    QList<TreeItem *> headings;
    for (int id = 0; id < kDeviceGroupCount; ++id) {
        auto *entry = new TreeItem(groupText(id), 'M', m_column);
        entry->setId(id);
        entry->setIcon(mainPagePicture(QLatin1String(kDeviceGroups[id].picture)));
        connect(entry, &TreeItem::toggleChildren, this,
                [this, entry](bool expand) { toggle(entry, expand); });
        headings.append(entry);
    }

    QList<QVariantMap> rows;
    {
        LogReader reader;
        rows = reader.readDevices();
    }

    QList<TreeItem *> devices;
    int position = 0;
    for (TreeItem *group : qAsConst(headings)) {
        column->insertWidget(position, group);
        group->setExpanded(false);
        for (auto row = rows.begin(); row != rows.end();) {
            const QVariant no = row->value(QStringLiteral("no"));
            bool valid = false;
            const int address = no.toInt(&valid);
            if (no.isNull() || !valid || address < 1 || address > 247) {
                break;
            }
            if (row->value(QStringLiteral("group")).toInt() != group->id()) {
                ++row;
                continue;
            }
            group->setExpanded(true);
            ++position;
            // A row of unknown state counts as silent until the probe hears the device;
            // an entry of any other type would be neither probed nor ever removed.
            const QString color = row->value(QStringLiteral("color")).toString();
            const char type = color.startsWith(QLatin1Char('G')) ? 'G' : 'R';
            TreeItem *entry = createDeviceEntry(
                deviceText(address, row->value(QStringLiteral("phase")).toString()), type, address,
                group->id());
            column->insertWidget(position, entry);
            devices.append(entry);
            row = rows.erase(row);
        }
        ++position;
    }
    TreeItem::publishDevices(devices);

    m_onlineTimer->start();
    return true;
}

void DeviceTree::translate()
{
    const QObjectList column = m_column->children();
    for (QObject *child : column) {
        auto *entry = qobject_cast<TreeItem *>(child);
        if (entry && entry->itemType() == 'M' && entry->id() >= 0 &&
            entry->id() < kDeviceGroupCount) {
            entry->setText(groupText(entry->id()));
        } else if (entry && entry->isDevice()) {
            entry->setText(deviceText(entry->address(), listedPhases().value(entry->address())));
        }
    }
}

void DeviceTree::checkOnline()
{
    const QList<TreeItem *> entries = deviceEntries();
    if (!ModBus::instance()->connected) {
        // Nothing can be heard with the port closed: each entry keeps what was last heard of
        // its unit. Painting them all green would show units as answering that never did.
        return;
    }
    // A search probes every address itself; a round queued beside it would only delay
    // it and the reads behind it.
    if (m_searchPanel->isSearching()) {
        return;
    }
    bool ok = false;
    int probeRegister = qApp->property("deviceAddress").toString().toInt(&ok, 16);
    if (!ok) {
        probeRegister = 0;
    }
    QList<OnlineProbe::Target> targets;
    const QObject *selected = qApp->property("device").value<QObject *>();
    for (const TreeItem *entry : entries) {
        targets.append({entry->address(), entry == selected, entry->itemType() == 'G'});
    }
    m_onlineProbe->startRound(targets, probeRegister);
}

void DeviceTree::probeResult(int server, bool online)
{
    TreeItem *entry = nullptr;
    const QList<TreeItem *> entries = deviceEntries();
    for (TreeItem *candidate : entries) {
        if (candidate->address() == server) {
            entry = candidate;
            break;
        }
    }
    if (!entry) {
        return;
    }
    const ModBus *bus = ModBus::instance();
    if (!online && (!bus->connected || bus->closing)) {
        // Failed by the closing port, not by the unit: the entry keeps what was last heard.
        return;
    }

    if (online) {
        if (entry->itemType() != 'G') {
            entry->setItemType('G');
        }
    } else {
        if (entry->itemType() != 'R') {
            entry->setItemType('R');
        }
        return;
    }

    selectFirstAnswering(entry);
}

void DeviceTree::portOpened()
{
    if (m_onlineProbe->isRunning()) {
        return;
    }
    // What was heard on the last port counts for nothing, and the first round starts now, so
    // every entry's state is known after one round.
    m_onlineProbe->forget();
    if (m_onlineTimer->isActive() || !deviceEntries().isEmpty()) {
        checkOnline();
    }
}

void DeviceTree::portClosed()
{
    // Its probe would otherwise be awaited until its lost-answer timer, and the opening
    // after would start no round until then.
    m_onlineProbe->abandon();
}

void DeviceTree::selectFirstAnswering(TreeItem *candidate)
{
    if (qApp->property("device").isValid() || !ModBus::instance()->connected) {
        return;
    }
    if (!candidate) {
        // In the tree's order, as the user reads it.
        for (int at = 0; TreeItem *entry = itemAt(at); ++at) {
            if (entry->isDevice() && entry->itemType() == 'G') {
                candidate = entry;
                break;
            }
        }
    }
    if (!candidate || candidate->isChecked() || candidate->itemType() != 'G') {
        return;
    }
    candidate->setChecked(true);
    publishSelection(candidate);
    emit deviceSelected();
}

void DeviceTree::publishSelection(TreeItem *entry)
{
    TreeItem::publishSelection(entry);
    ModBus::instance()->pagesShow(entry ? entry->address() : 0);
}

void DeviceTree::select(TreeItem *entry)
{
    if (!entry) {
        return;
    }
    if (!ModBus::instance()->connected) {
        // Nothing is selected without an open port, so the entry must not look selected:
        // it would also be passed over when the first answering device is chosen.
        if (qApp->property("device").value<QObject *>() != entry) {
            entry->setChecked(false);
        }
        return;
    }
    if (!entry->isDevice()) {
        return;
    }

    entry->setChecked(true);
    publishSelection(entry);
    const QObjectList siblings = entry->parentWidget()->children();
    for (QObject *child : siblings) {
        auto *other = qobject_cast<TreeItem *>(child);
        if (other && other != entry && other->isChecked()) {
            other->setChecked(false);
        }
    }
    // Last: the pages take the new device now and may wait; the entry can be gone after.
    emit deviceSelected();
}

void DeviceTree::moveDevice(int from, int to)
{
    for (TreeItem *entry : deviceEntries()) {
        if (entry->address() != from) {
            continue;
        }
        entry->setAddress(ushort(to));
        entry->setText(deviceText(to, listedPhases().value(from)));
        break;
    }
    LogReader reader;
    reader.moveDevice(from, to);
}

void DeviceTree::toggle(TreeItem *group, bool expand)
{
    if (!group || !group->parentWidget()) {
        return;
    }
    const QObjectList siblings = group->parentWidget()->children();
    for (QObject *child : siblings) {
        auto *entry = qobject_cast<TreeItem *>(child);
        if (entry && entry != group && entry->isDevice() && entry->group() == group->id()) {
            entry->setVisible(expand);
        }
    }
}

void DeviceTree::rescan()
{
    // The search panel has cleared both already; a search started by any other road
    // must not leave them pointing at the entries deleted below.
    TreeItem::clearPublished();
    m_onlineProbe->stop();
    const QList<TreeItem *> entries = deviceEntries();
    m_placements.clear();
    for (const TreeItem *entry : entries) {
        m_placements.insert(entry->address(), {entry->group(), QString()});
    }
    LogReader reader;
    const QList<QVariantMap> rows = reader.readDevices();
    for (const QVariantMap &row : rows) {
        m_placements.insert(row.value(QStringLiteral("no")).toInt(),
                            {row.value(QStringLiteral("group")).toInt(),
                             row.value(QStringLiteral("phase")).toString()});
    }
    for (TreeItem *entry : entries) {
        entry->hide();
        delete entry;
    }
    reader.resetDeviceStatus();
}

void DeviceTree::refresh(int address, int result)
{
    QBoxLayout *column = layout();
    if (!column) {
        return;
    }
    ParallelMode mode = parallelMode(result);
    const auto placed = m_placements.constFind(address);
    if (result < 0 && placed != m_placements.cend()) {
        // A unit that does not answer this time tells nothing new of its parallel group: it
        // stays where it was, and so does its stored row.
        mode = {placed->group, placed->phase};
    }
    TreeItem *group = heading(mode.group);
    TreeItem *entry = nullptr;
    const QList<TreeItem *> entries = deviceEntries();
    for (TreeItem *candidate : entries) {
        if (candidate->address() == address) {
            entry = candidate;
        }
    }
    if (!group) {
        return;
    }

    group->setExpanded(true);
    const char type = result < 0 ? 'R' : 'G';
    const QString text = deviceText(address, mode.phase);

    if (entry) {
        entry->setItemType(type);
        entry->setText(text);
        const int from = column->indexOf(entry);
        if (entry->group() != mode.group && from >= 0) {
            delete column->takeAt(from);
            // Among the entries already under the new heading, by address.
            int at = column->indexOf(group) + 1;
            for (TreeItem *next = itemAt(at);
                 next && next->isDevice() && next->address() <= address; next = itemAt(at)) {
                ++at;
            }
            column->insertWidget(at, entry);
            entry->setGroup(mode.group);
        }
        entry->setVisible(group->isExpanded());
    } else {
        entry = createDeviceEntry(text, type, address, mode.group);
        entry->setVisible(group->isExpanded());
        int at = column->indexOf(group) + 1;
        while (TreeItem *next = itemAt(at)) {
            if (!next->isDevice()) {
                break;
            }
            ++at;
        }
        column->insertWidget(at, entry);
    }

    entry->setId(result);
    // The search asked the same register the probe asks.
    m_onlineProbe->note(address, result >= 0);
    {
        LogReader reader;
        reader.saveDevice(address, type, entry->group(), mode.phase);
    }

    if (address == m_searchPanel->searchEndAddress()) {
        rescanFinished();
    }
}

void DeviceTree::rescanFinished()
{
    const QList<TreeItem *> entries = deviceEntries();
    if (!entries.isEmpty()) {
        TreeItem::publishDevices(entries);
    }
    // The pages go on with a unit at once instead of waiting for the next probe round.
    selectFirstAnswering();
}
