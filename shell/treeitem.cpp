/*
 * Draws one line of the device column and keeps the record of which entries are published. The
 * static publish functions write the application properties "devices" and "device" and, under a
 * mutex, a parallel listing of keys and Listed values that worker threads copy through
 * listedDevices(). The address and type setters refresh the matching Listed value in place. The
 * destructor takes the entry out of the listing and out of both properties, comparing stored
 * pointers without dereferencing them. A press checks a device entry and emits clicked(); a double
 * click folds a heading.
 */
#include "treeitem.h"
#include "selectionpublisher.h"
#include "ui_treeitem.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>
#include <QVariant>

namespace {

// Background of a checked device entry, scaled to the entry's size in applySelectionLook().
const char kSelectedPicture[] = ":/mainpage/pic/mainpage/1_15-09.png";

// What listedDevices() hands out. The entries are keys only: nothing here is ever
// dereferenced, so a worker holding a copy cannot reach a deleted entry.
struct Listing
{
    // Guards entries, values and selected; every function below that reads or writes them takes it
    // first.
    QMutex mutex;
    // entries and values run in parallel: index i of one belongs to index i of the other, so every
    // insert or removal touches both.
    QVector<const TreeItem *> entries;
    QVector<TreeItem::Listed> values;
    // Kept apart from values so that publishDevices() can still mark the selected entry when the
    // selection was published before the list.
    const TreeItem *selected = nullptr;
};

Listing &listing()
{
    // A function-local static, built on first use; its initialisation is thread-safe.
    static Listing instance;
    return instance;
}

// A null entry gives an invalid QVariant, which SelectionPublisher::publish() treats as unsetting
// "device".
QVariant selectionValue(TreeItem *entry)
{
    return entry ? QVariant::fromValue<QObject *>(entry) : QVariant();
}

// The object pointer a value holds, read without touching the object: a value<QObject *>()
// would ask the object for its class, and the object may be deleted.
const void *heldObject(const QVariant &value)
{
    // Only a value whose type is flagged as a QObject pointer can hold an entry; any other value
    // yields null and so never matches.
    if (!value.isValid() ||
        !(QMetaType::typeFlags(value.userType()) & QMetaType::PointerToQObject)) {
        return nullptr;
    }
    // For such a value, constData() points at the stored pointer itself, so its address is read
    // without any cast through QObject.
    return *static_cast<const void *const *>(value.constData());
}

} // namespace

TreeItem::TreeItem(const QString &text, char itemType, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TreeItem)
{
    // Must come first: the labels that setText() and setExpanded() use are created here.
    ui->setupUi(this);
    setMouseTracking(true);
    setText(text);
    setExpanded(true);
    m_itemType = itemType;
    m_checked = false;
    // m_itemType and m_checked are set just before, because applyTypeLook() picks the icon and the
    // background from them.
    applyTypeLook();
}

TreeItem::~TreeItem()
{
    // Runs before ui is deleted, so the listing and the properties no longer hold this entry's
    // address once the widget is gone.
    forgetPublished();
    delete ui;
}

void TreeItem::setChecked(bool checked)
{
    m_checked = checked;
    applySelectionLook();
}

void TreeItem::setItemType(char itemType)
{
    // Compared before the store so the signal fires only on a real change; the look and the
    // listing are refreshed either way.
    const bool changed = itemType != m_itemType;
    m_itemType = itemType;
    applyTypeLook();
    // Keeps a worker's copy of the type current without publishing every device again.
    updateListing();
    if (changed) {
        emit itemTypeChanged();
    }
}

void TreeItem::setAddress(ushort address)
{
    const bool changed = address != m_address;
    m_address = address;
    updateListing();
    if (changed) {
        emit addressChanged();
    }
}

void TreeItem::setExpanded(bool expanded)
{
    m_expanded = expanded;
    ui->lblExpand->setPixmap(
        QPixmap(QStringLiteral(":/mainpage/pic/mainpage/%1.png")
                    .arg(expanded ? QStringLiteral("1_59") : QStringLiteral("1_08"))));
}

void TreeItem::setIcon(const QString &path)
{
    ui->lblIcon->setPixmap(QPixmap(path));
}

void TreeItem::setText(const QString &text)
{
    ui->lblText->setText(text);
}

QString TreeItem::text() const
{
    return ui->lblText->text();
}

void TreeItem::applyTypeLook()
{
    ui->lblPrefix->setVisible(true);
    // Only a heading folds, so only a heading shows the arrow.
    ui->lblExpand->setVisible(!isDevice());
    if (!isDevice()) {
        ui->lblPrefix->setVisible(false);
        return;
    }
    // 'R' gets one picture and every other device type gets the other.
    setIcon(m_itemType == 'R' ? QStringLiteral(":/mainpage/pic/mainpage/rs.png")
                              : QStringLiteral(":/mainpage/pic/mainpage/gs.png"));
    setStyleSheet(QStringLiteral("color:#000000;"));
    // An unchecked device gets a white window brush here; applySelectionLook() below sets the
    // final brush for either state.
    if (!m_checked) {
        QPalette look = palette();
        look.setBrush(QPalette::Window, Qt::white);
        setPalette(look);
    }
    applySelectionLook();
}

void TreeItem::applySelectionLook()
{
    if (!isDevice()) {
        return;
    }
    QPalette look = palette();
    if (m_checked) {
        setStyleSheet(QStringLiteral("color:#ffffff;"));
        // Scaled to the current size, ignoring the aspect ratio, so the picture fills the whole
        // entry; resizeEvent() scales it again.
        look.setBrush(QPalette::Window,
                      QBrush(QPixmap(QLatin1String(kSelectedPicture))
                                 .scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    } else {
        setStyleSheet(QStringLiteral("color:#000000;"));
        look.setBrush(QPalette::Window, Qt::white);
    }
    setPalette(look);
}

void TreeItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Only a device takes the check, and this method never unchecks any other entry.
    if (isDevice()) {
        setChecked(true);
    }
    // Last: a receiver may wait in a local event loop, during which a search can
    // delete this entry.
    emit clicked();
}

void TreeItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // A device entry does not fold, so its double click does nothing more than the press already
    // did.
    if (isDevice()) {
        return;
    }
    // Flipped first so the signal carries the new state: an expanded heading emits
    // toggleChildren(false).
    setExpanded(!m_expanded);
    emit toggleChildren(m_expanded);
}

void TreeItem::paintEvent(QPaintEvent *)
{
    // A plain widget draws its style sheet only when asked to.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void TreeItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The selection picture is scaled to the entry; the layout sizes the entry only
    // after it was selected.
    if (m_checked) {
        applySelectionLook();
    }
}

void TreeItem::publishDevices(const QList<TreeItem *> &entries)
{
    QVariantList devices;
    devices.reserve(entries.size());
    for (TreeItem *entry : entries) {
        // Built before the lock is taken; the property is written only after the lock is released.
        devices.append(QVariant::fromValue(entry));
    }
    {
        Listing &shared = listing();
        QMutexLocker lock(&shared.mutex);
        shared.entries.clear();
        shared.values.clear();
        for (const TreeItem *entry : entries) {
            shared.entries.append(entry);
            // selected comes from the stored selection, so a selection published before this list
            // is kept.
            shared.values.append({entry->m_address, entry->m_itemType, entry == shared.selected});
        }
    }
    QCoreApplication::instance()->setProperty("devices", devices);
}

void TreeItem::publishSelection(TreeItem *entry)
{
    {
        Listing &shared = listing();
        QMutexLocker lock(&shared.mutex);
        shared.selected = entry;
        for (int i = 0; i < shared.entries.size(); ++i) {
            shared.values[i].selected = shared.entries.at(i) == entry;
        }
    }
    // Called after the lock is released: publish() may emit changed(), and a receiver that calls
    // listedDevices() would block on the mutex if it were still held.
    SelectionPublisher::publish(selectionValue(entry));
}

void TreeItem::clearPublished()
{
    {
        Listing &shared = listing();
        QMutexLocker lock(&shared.mutex);
        shared.entries.clear();
        shared.values.clear();
        shared.selected = nullptr;
    }
    // Every write is seen by the pages as a new selection; an unset one stays unset. The
    // properties are the core application's: a worker's process may have no widgets.
    if (QCoreApplication::instance()->property("device").isValid()) {
        SelectionPublisher::publish(QVariant());
    }
    if (QCoreApplication::instance()->property("devices").isValid()) {
        QCoreApplication::instance()->setProperty("devices", QVariant());
    }
}

QVector<TreeItem::Listed> TreeItem::listedDevices()
{
    Listing &shared = listing();
    QMutexLocker lock(&shared.mutex);
    // Returns a copy of the Listed values only; the keys are never handed out.
    return shared.values;
}

void TreeItem::updateListing()
{
    Listing &shared = listing();
    QMutexLocker lock(&shared.mutex);
    // Only an entry in the current listing is updated; for an entry that was never published
    // nothing changes here.
    const int at = shared.entries.indexOf(this);
    if (at >= 0) {
        shared.values[at].address = m_address;
        shared.values[at].itemType = m_itemType;
    }
}

void TreeItem::forgetPublished()
{
    {
        Listing &shared = listing();
        QMutexLocker lock(&shared.mutex);
        const int at = shared.entries.indexOf(this);
        if (at >= 0) {
            // Removed at the same index from both vectors, which keeps them parallel.
            shared.entries.remove(at);
            shared.values.remove(at);
        }
        if (shared.selected == this) {
            shared.selected = nullptr;
        }
    }
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there are no properties to clean.
    if (!app) {
        return;
    }
    // Compared by address only, since heldObject() never touches the object.
    if (heldObject(app->property("device")) == this) {
        SelectionPublisher::publish(QVariant());
    }
    const QVariant devices = app->property("devices");
    if (devices.isValid()) {
        QVariantList remaining = devices.toList();
        const int before = remaining.size();
        // Walks backwards so removeAt() does not shift the indices still to visit; every copy of
        // this entry is removed.
        for (int i = remaining.size() - 1; i >= 0; --i) {
            if (heldObject(remaining.at(i)) == this) {
                remaining.removeAt(i);
            }
        }
        // Written back only when something was removed, so an entry that was never listed causes
        // no property change.
        if (remaining.size() != before) {
            app->setProperty("devices", remaining);
        }
    }
}
