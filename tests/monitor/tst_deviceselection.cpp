#include "deviceselection.h"
#include "selectionpublisher.h"
#include "testmessages.h"
#include "treeitem.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// What a page hears of the selection: DeviceSelection::changed for every new value of
// "device" (and for the selected entry turning silent or answering), and nothing for a
// write that stores what was already there, so a page does not clear its values for a
// repeated selection of the same unit.
class TstDeviceSelection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void toldOfEachNewValue_data();
    void toldOfEachNewValue();
    void followsOnlyTheSelectedEntrysType();
    void treeSelectionReachesEveryListener();

private:
    std::unique_ptr<TreeItem> m_first;
    std::unique_ptr<TreeItem> m_second;
};

namespace {

enum Value { Unset, Null, First, Second };

} // namespace

Q_DECLARE_METATYPE(Value)

void TstDeviceSelection::init()
{
    SelectionPublisher::publish(QVariant());
    m_first = std::make_unique<TreeItem>(QStringLiteral("1"), 'G');
    m_first->setAddress(1);
    m_second = std::make_unique<TreeItem>(QStringLiteral("2"), 'G');
    m_second->setAddress(2);
}

void TstDeviceSelection::cleanup()
{
    SelectionPublisher::publish(QVariant());
    m_first.reset();
    m_second.reset();
}

void TstDeviceSelection::toldOfEachNewValue_data()
{
    QTest::addColumn<Value>("before");
    QTest::addColumn<Value>("after");
    QTest::addColumn<bool>("told");
    QTest::addColumn<int>("address");

    QTest::newRow("none, then a unit") << Unset << First << true << 1;
    QTest::newRow("a unit, then another") << First << Second << true << 2;
    QTest::newRow("a unit, then none") << First << Unset << true << 0;
    QTest::newRow("a unit, then the search's empty value") << First << Null << true << 0;
    QTest::newRow("the same unit again") << First << First << false << 1;
    QTest::newRow("none, then none again") << Unset << Unset << false << 0;
    QTest::newRow("the empty value again") << Null << Null << false << 0;
    QTest::newRow("the empty value, then none") << Null << Unset << true << 0;
}

void TstDeviceSelection::toldOfEachNewValue()
{
    QFETCH(Value, before);
    QFETCH(Value, after);
    QFETCH(bool, told);
    QFETCH(int, address);

    const auto value = [this](Value which) {
        switch (which) {
        case Null:
            return QVariant::fromValue<QObject *>(nullptr);
        case First:
            return QVariant::fromValue<QObject *>(m_first.get());
        case Second:
            return QVariant::fromValue<QObject *>(m_second.get());
        case Unset:
            break;
        }
        return QVariant();
    };

    SelectionPublisher::publish(value(before));
    QObject page;
    auto *selection = new DeviceSelection(&page);
    QSignalSpy heard(selection, &DeviceSelection::changed);
    QSignalSpy published(SelectionPublisher::instance(), &SelectionPublisher::changed);

    SelectionPublisher::publish(value(after));

    QCOMPARE(heard.count(), told ? 1 : 0);
    QCOMPARE(published.count(), told ? 1 : 0);
    QCOMPARE(qApp->property("device").isValid(), after != Unset);
    QCOMPARE(DeviceSelection::currentAddress(), address);
}

void TstDeviceSelection::followsOnlyTheSelectedEntrysType()
{
    QObject page;
    auto *selection = new DeviceSelection(&page);
    SelectionPublisher::publish(QVariant::fromValue<QObject *>(m_first.get()));
    QSignalSpy heard(selection, &DeviceSelection::changed);

    m_first->setItemType('R');
    QCOMPARE(heard.count(), 1);
    QCOMPARE(DeviceSelection::shownAddress(), 0);

    SelectionPublisher::publish(QVariant::fromValue<QObject *>(m_second.get()));
    QCOMPARE(heard.count(), 2);
    QCOMPARE(DeviceSelection::shownAddress(), 2);

    // The unit no longer selected may come back; the page shows the other one and hears
    // nothing of it.
    m_first->setItemType('G');
    QCOMPARE(heard.count(), 2);
    m_second->setItemType('R');
    QCOMPARE(heard.count(), 3);
    QCOMPARE(DeviceSelection::shownAddress(), 0);
}

void TstDeviceSelection::treeSelectionReachesEveryListener()
{
    // Several pages listen at once, as in the window; each hears the tree's selection and
    // the entry taking itself out when it is deleted.
    QObject pages;
    QList<QSignalSpy *> heard;
    for (int i = 0; i < 4; ++i) {
        heard.append(new QSignalSpy(new DeviceSelection(&pages), &DeviceSelection::changed));
    }
    const auto counts = [&heard]() {
        QList<int> result;
        for (QSignalSpy *spy : qAsConst(heard)) {
            result.append(spy->count());
        }
        return result;
    };

    TreeItem::publishDevices({m_first.get(), m_second.get()});
    TreeItem::publishSelection(m_second.get());
    QCOMPARE(counts(), QList<int>({1, 1, 1, 1}));
    QCOMPARE(DeviceSelection::currentAddress(), 2);

    m_second.reset();
    QCOMPARE(counts(), QList<int>({2, 2, 2, 2}));
    QVERIFY(!DeviceSelection::isSet());

    TreeItem::publishSelection(m_first.get());
    TreeItem::clearPublished();
    QCOMPARE(counts(), QList<int>({4, 4, 4, 4}));
    QVERIFY(!DeviceSelection::isSet());
    qDeleteAll(heard);
}

KARVEL_TEST_MAIN(TstDeviceSelection)
#include "tst_deviceselection.moc"
