#include "statisticsseries.h"

#include "devicedescription.h"
#include "deviceselection.h"
#include "modbus.h"
#include "registerdecoder.h"
#include "statisticsbarpanel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

constexpr int WeekCount = 7;

void waitFrame()
{
    const int pause = qMax(0, qApp->property("frame").toInt());
    QEventLoop loop;
    QTimer::singleShot(pause, &loop, &QEventLoop::quit);
    loop.exec();
}

int itemAddress(const QVariantMap &item)
{
    return DeviceDescription::hexAddress(item.value(QStringLiteral("address")).toString());
}

} // namespace

StatisticsSeries::StatisticsSeries(StatisticsBarPanel *chart, QObject *parent)
    : QObject(parent)
    , m_chart(chart)
{
    ModBus *bus = ModBus::instance();
    connect(bus, &ModBus::readStatisticHisDayValueResult, this,
            &StatisticsSeries::readStatisticHisDayValueResult);
    connect(bus, &ModBus::readStatisticHisWeekValueResult, this,
            &StatisticsSeries::readStatisticHisWeekValueResult);
}

void StatisticsSeries::setItems(const QMap<int, QVariant> &weekItems,
                                const QMap<int, QVariant> &dayItems)
{
    m_weekItems = weekItems;
    m_dayItems = dayItems;
}

void StatisticsSeries::clear()
{
    m_loading = false;
    m_server = 0;
    m_chart->clearBars();
}

void StatisticsSeries::readHistoryValue(int key)
{
    if (!DeviceSelection::isSet()) {
        return;
    }
    if (!m_weekItems.contains(key) || !m_dayItems.contains(key)) {
        return;
    }
    m_selectedKey = key;
    // Only the address is kept: a search may delete the tree entry during the waits.
    const int server = DeviceSelection::currentAddress();
    if (server == 0) {
        return;
    }
    m_chart->setBarValues({});
    m_loading = true;
    m_server = server;

    QPointer<StatisticsSeries> self(this);
    // A series without a usable address is not read at all, rather than read from register 0.
    const QVariantMap week = m_weekItems.value(key).toMap();
    if (week.contains(QStringLiteral("address"))) {
        ModBus::instance()->readStatisticHisWeekValue(
            server, itemAddress(week), week.value(QStringLiteral("len")).toString().toInt());
        waitFrame();
        if (!self) {
            return;
        }
    }

    const QVariantMap day = m_dayItems.value(key).toMap();
    if (day.contains(QStringLiteral("address"))) {
        ModBus::instance()->readStatisticHisDayValue(
            server, itemAddress(day), day.value(QStringLiteral("len")).toString().toInt());
        waitFrame();
    }
}

float StatisticsSeries::convertValue(int raw, const QVariantMap &item)
{
    float value = float(raw);
    const QString rateText = item.value(QStringLiteral("rate")).toString();
    if (!rateText.isEmpty()) {
        bool ok = false;
        const float rate = rateText.toFloat(&ok);
        if (ok && rate > 0) {
            value = rate * value;
        }
    }
    QString text = QString::number(value, 'g', 6);
    const QString format = item.value(QStringLiteral("format")).toString();
    if (!format.isEmpty()) {
        // The format comes from an installed file; only a checked single conversion reaches
        // printf, anything else prints the plain number.
        text = RegisterDecoder::print(format, double(value));
    }
    bool ok = false;
    const float bar = text.toFloat(&ok);
    // An infinite bar (a huge rate) would make the whole scale meaningless.
    return ok && std::isfinite(bar) ? bar : 0.0f;
}

bool StatisticsSeries::isLoading(int server, const QMap<int, QVariant> &items, int address,
                                 QVariantMap *item) const
{
    if (!m_loading || server != m_server || !items.contains(m_selectedKey)) {
        return false;
    }
    *item = items.value(m_selectedKey).toMap();
    return item->contains(QStringLiteral("address")) && address == itemAddress(*item);
}

void StatisticsSeries::readStatisticHisWeekValueResult(int server, int address, QVariant registers)
{
    const QVariantList list = registers.toList();
    QVariantMap item;
    if (list.size() != WeekCount || !isLoading(server, m_weekItems, address, &item)) {
        return;
    }
    // Register 0 is yesterday: the oldest day comes first in bar order.
    QList<float> bars = m_chart->barValues();
    for (int i = WeekCount - 1; i >= 0; --i) {
        bars.append(convertValue(list.at(i).toInt(), item));
    }
    m_chart->setBarValues(bars);
}

void StatisticsSeries::readStatisticHisDayValueResult(int server, int address, QVariant registers)
{
    const QVariantList list = registers.toList();
    QVariantMap item;
    if (list.isEmpty() || !isLoading(server, m_dayItems, address, &item)) {
        return;
    }
    m_chart->setBarValues(m_chart->barValues() +
                          QList<float>{convertValue(list.first().toInt(), item)});
}
