#include "pagetest.h"

#include "appfolder.h"
#include "modbus.h"
#include "screen.h"
#include "selectionpublisher.h"
#include "storeclock.h"
#include "testtime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

namespace PageTest {

namespace {

// A unit no page of these tests asks for.
constexpr int kBarrierUnit = 247;

} // namespace

void select(QObject *entry)
{
    SelectionPublisher::publish(entry ? QVariant::fromValue(entry) : QVariant());
}

QVariant registers(const QList<int> &values)
{
    QVariantList list;
    for (const int value : values) {
        list.append(value);
    }
    return list;
}

void passClosedPortAnswers()
{
    // The device thread answers in the order it took the requests: a probe asked now is
    // answered after every request the page made before it, so once its answer is in, theirs
    // are too.
    ModBus *bus = ModBus::instance();
    if (bus->closing) {
        return;
    }
    QSignalSpy cancelled(bus, &ModBus::checkDeviceOnlineCancelled);
    QSignalSpy answered(bus, &ModBus::checkDeviceOnlineResult);
    bus->checkDeviceOnline(kBarrierUnit, 0);
    // A case that goes on without them would count answers still to come: it fails, said why.
    if (!QTest::qWaitFor([&] { return !cancelled.isEmpty() || !answered.isEmpty(); },
                         TestTime::scaled(10000))) {
        qWarning("PageTest: the answers to the page's requests did not all come");
    }
}

Surroundings::Surroundings() = default;

Surroundings::~Surroundings()
{
    if (m_dir) {
        AppFolder::setPath(QString());
    }
}

QString Surroundings::useOwnFolder()
{
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        return QStringLiteral("no temporary folder: ") + m_dir->errorString();
    }
    AppFolder::setPath(m_dir->path());
    return QString();
}

QString Surroundings::folder() const
{
    return m_dir ? m_dir->path() : QString();
}

QString Surroundings::begin(QObject *selected)
{
    if (m_dir) {
        QDir(m_dir->path()).removeRecursively();
        if (!QDir().mkpath(AppFolder::filePath(QStringLiteral("xml")))) {
            return QStringLiteral("no folder xml in ") + m_dir->path();
        }
    }
    qApp->setProperty("language", QStringLiteral("en"));
    qApp->setProperty("frame", QVariant());
    select(selected);
    return QString();
}

void Surroundings::end()
{
    StoreClock::setNow(QDateTime());
    select(nullptr);
    Screen::setAvailableHeightForTesting(0);
}

} // namespace PageTest
