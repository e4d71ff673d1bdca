/*
 * Loads one statistics series of the selected unit, a block of seven week registers and one day
 * register, through the shared ModBus instance, and hands the chart eight bar values plus refusal
 * codes. The week and day parts each move through Unasked, Out, Answered or Refused.
 * readHistoryValue starts a load and readMissing retries parts still Unasked; answers come back
 * through the connected bus signals. A reply is taken only while loading, from the same server, at
 * the register of the selected key's item. Each request is followed by a nested event-loop pause,
 * during which answers or clear() can run, so state is checked again afterwards.
 */
#include "statisticsseries.h"

#include "devicedescription.h"
#include "deviceselection.h"
#include "modbus.h"
#include "registerdecoder.h"
#include "statisticsbarpanel.h"
#include "unitrefusal.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// Number of registers in the week block and of week bars; a week answer of any other size is not
// taken.
constexpr int WeekCount = 7;

// Runs a nested event loop for the application's "frame" property in milliseconds, with missing or
// negative values giving 0; signals and other slots are delivered while it runs.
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
    // The bus is shared, so these slots also see answers to other requests; the handlers filter
    // them through isLoading.
    ModBus *bus = ModBus::instance();
    connect(bus, &ModBus::readStatisticHisDayValueResult, this,
            &StatisticsSeries::readStatisticHisDayValueResult);
    connect(bus, &ModBus::readStatisticHisWeekValueResult, this,
            &StatisticsSeries::readStatisticHisWeekValueResult);
    connect(bus, &ModBus::readRefused, this, &StatisticsSeries::readRefused);
}

void StatisticsSeries::setItems(const QMap<int, QVariant> &weekItems,
                                const QMap<int, QVariant> &dayItems)
{
    m_weekItems = weekItems;
    m_dayItems = dayItems;
}

void StatisticsSeries::clear()
{
    // With m_loading false, late answers and readMissing are ignored; m_selectedKey is kept.
    m_loading = false;
    m_server = 0;
    m_weekPart = Part::Unasked;
    m_dayPart = Part::Unasked;
    m_weekBars.clear();
    m_dayBar.clear();
    m_weekRefusal = 0;
    m_dayRefusal = 0;
    m_chart->clearBars();
}

void StatisticsSeries::readHistoryValue(int key)
{
    if (!DeviceSelection::isSet()) {
        return;
    }
    // A key must exist in both maps, because one series is always one week item and one day item.
    if (!m_weekItems.contains(key) || !m_dayItems.contains(key)) {
        return;
    }
    m_selectedKey = key;
    // Only the address is kept: a search may delete the tree entry during the waits.
    const int server = DeviceSelection::currentAddress();
    if (server == 0) {
        return;
    }
    // Everything from an earlier series is dropped before the first request, so its answers cannot
    // mix into these bars.
    m_chart->clearBars();
    m_loading = true;
    m_server = server;
    m_weekPart = Part::Unasked;
    m_dayPart = Part::Unasked;
    m_weekBars.clear();
    m_dayBar.clear();
    m_weekRefusal = 0;
    m_dayRefusal = 0;

    // Lets the code detect that the object was destroyed during the nested loop in waitFrame.
    QPointer<StatisticsSeries> self(this);
    // A series without a usable address is not read at all, rather than read from register 0.
    if (m_weekItems.value(key).toMap().contains(QStringLiteral("address"))) {
        ask(true);
        waitFrame();
        // Cleared, or another series asked for, during the pause: the rest is not this one's.
        if (!self || !m_loading || m_server != server || m_selectedKey != key) {
            return;
        }
    }
    // If the week item has no address, the day part is asked at once, without a pause before it.
    if (m_dayItems.value(key).toMap().contains(QStringLiteral("address"))) {
        ask(false);
        waitFrame();
    }
}

void StatisticsSeries::readMissing()
{
    // Retries only while the same unit is still selected and the bus reports a connection.
    if (!m_loading || m_server == 0 || !DeviceSelection::isSet() ||
        DeviceSelection::currentAddress() != m_server || !ModBus::instance()->connected) {
        return;
    }
    const int key = m_selectedKey;
    const int server = m_server;
    // Taken before asking, because ask() moves the week part to Out, and answers arriving during
    // the pause can change both parts.
    const bool week = m_weekPart == Part::Unasked;
    const bool day = m_dayPart == Part::Unasked;
    QPointer<StatisticsSeries> self(this);
    if (week) {
        ask(true);
        waitFrame();
        if (!self || !m_loading || m_server != server || m_selectedKey != key) {
            return;
        }
    }
    if (day) {
        ask(false);
        waitFrame();
    }
}

bool StatisticsSeries::isComplete() const
{
    // A refused part is not Answered, so a refusal keeps this false until forgetRefusals and a new
    // answer.
    return m_loading && m_weekPart == Part::Answered && m_dayPart == Part::Answered;
}

void StatisticsSeries::forgetRefusals()
{
    if (m_weekPart == Part::Refused) {
        m_weekPart = Part::Unasked;
        m_weekRefusal = 0;
    }
    if (m_dayPart == Part::Refused) {
        m_dayPart = Part::Unasked;
        m_dayRefusal = 0;
    }
    // Redraws so the chart drops the refusal codes that were just reset to 0.
    if (m_loading) {
        showAnswered();
    }
}

void StatisticsSeries::readRefused(int server, int address, int exceptionCode)
{
    // These exceptions leave the part Out, waiting for the real answer.
    if (UnitRefusal::answersLater(exceptionCode)) {
        return;
    }
    QVariantMap item;
    // The week part is checked first; a refusal counts only for a part still Out at the matching
    // register.
    if (m_weekPart == Part::Out && isLoading(server, m_weekItems, address, &item)) {
        m_weekPart = Part::Refused;
        m_weekRefusal = exceptionCode;
    } else if (m_dayPart == Part::Out && isLoading(server, m_dayItems, address, &item)) {
        m_dayPart = Part::Refused;
        m_dayRefusal = exceptionCode;
    } else {
        return;
    }
    showAnswered();
}

void StatisticsSeries::ask(bool week)
{
    // A reference, so setting the part below updates the right member.
    Part &part = week ? m_weekPart : m_dayPart;
    const QVariantMap item = (week ? m_weekItems : m_dayItems).value(m_selectedKey).toMap();
    if (!m_loading || m_server == 0 || part != Part::Unasked ||
        !item.contains(QStringLiteral("address"))) {
        return;
    }
    // Out before the request: a link that refuses it at once answers inside the call.
    part = Part::Out;
    // "len" is parsed from text; a missing or non-numeric value gives 0.
    const int len = item.value(QStringLiteral("len")).toString().toInt();
    if (week) {
        ModBus::instance()->readStatisticHisWeekValue(m_server, itemAddress(item), len);
    } else {
        ModBus::instance()->readStatisticHisDayValue(m_server, itemAddress(item), len);
    }
}

void StatisticsSeries::showAnswered()
{
    // With both parts empty the chart gets no bars; otherwise NaN fills a missing part, so the
    // chart always gets 7 + 1 = 8 values, for example seven NaN followed by today's value.
    if (m_weekBars.isEmpty() && m_dayBar.isEmpty()) {
        m_chart->setBarValues({});
    } else {
        const float unknown = std::numeric_limits<float>::quiet_NaN();
        const QList<float> week =
            m_weekBars.isEmpty() ? QVector<float>(WeekCount, unknown).toList() : m_weekBars;
        m_chart->setBarValues(week + (m_dayBar.isEmpty() ? QList<float>{unknown} : m_dayBar));
    }
    m_chart->setRefusals(m_weekRefusal, m_dayRefusal);
}

float StatisticsSeries::convertValue(int raw, const QVariantMap &item)
{
    // Example with no format: raw 1234 and rate "0.1" give 123.4, printed "123.4", returned as
    // 123.4. A rate that fails to parse or is not above 0 leaves the raw value unscaled.
    float value = float(raw);
    const QString rateText = item.value(QStringLiteral("rate")).toString();
    if (!rateText.isEmpty()) {
        bool ok = false;
        const float rate = rateText.toFloat(&ok);
        if (ok && rate > 0) {
            value = rate * value;
        }
    }
    // Six significant digits, so raw 1234567 with no rate prints as "1.23457e+06" and comes back
    // as 1234570.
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
    // Fills *item only after the server and key checks pass.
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
    const bool atItem = isLoading(server, m_weekItems, address, &item);
    if (!atItem || list.size() != WeekCount) {
        // A failed exchange comes without its register; either way nothing was read, and
        // the next pass asks again. An answer at another register belongs to an earlier ask.
        if (m_loading && server == m_server && m_weekPart == Part::Out &&
            (atItem || list.isEmpty())) {
            m_weekPart = Part::Unasked;
        }
        return;
    }
    // Register 0 is yesterday: the oldest day comes first in bar order.
    QList<float> bars;
    // Reversed, so bars[0] comes from register 6 and bars[6] from register 0.
    for (int i = WeekCount - 1; i >= 0; --i) {
        bars.append(convertValue(list.at(i).toInt(), item));
    }
    m_weekBars = bars;
    m_weekPart = Part::Answered;
    showAnswered();
}

void StatisticsSeries::readStatisticHisDayValueResult(int server, int address, QVariant registers)
{
    const QVariantList list = registers.toList();
    QVariantMap item;
    const bool atItem = isLoading(server, m_dayItems, address, &item);
    // The day part needs one register; any further registers are ignored.
    if (!atItem || list.isEmpty()) {
        if (m_loading && server == m_server && m_dayPart == Part::Out &&
            (atItem || list.isEmpty())) {
            m_dayPart = Part::Unasked;
        }
        return;
    }
    m_dayBar = {convertValue(list.first().toInt(), item)};
    m_dayPart = Part::Answered;
    showAnswered();
}
