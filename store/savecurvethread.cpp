#include "savecurvethread.h"

#include "appfolder.h"
#include "clog.h"
#include "curvedescription.h"
#include "keptcurverows.h"
#include "logreader.h"
#include "storeclock.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QThread>
#include <QTimer>

namespace {

// "dbInterval" of app.xml when it is a whole number of milliseconds from 1 to 999998.
int readDbInterval()
{
    QFile file(AppFolder::filePath(QStringLiteral("xml/app.xml")));
    if (!file.open(QIODevice::ReadOnly) || file.size() > CurveDescription::MaxFileSize) {
        return 0;
    }
    QDomDocument document;
    if (!document.setContent(file.read(CurveDescription::MaxFileSize))) {
        return 0;
    }
    const QString text = document.firstChildElement(QStringLiteral("node"))
                             .firstChildElement(QStringLiteral("dbInterval"))
                             .text()
                             .trimmed();
    bool ok = false;
    const int interval = text.toInt(&ok, 10);
    return ok && interval >= 1 && interval <= 999998 ? interval : 0;
}

} // namespace

SaveCurveThread::SaveCurveThread(QObject *parent)
    : QObject(parent)
{
    loadConfig();
}

SaveCurveThread::~SaveCurveThread()
{
    if (m_timer) {
        m_timer->stop();
    }
    // Samples sent just before the thread was asked to quit are still queued for us.
    if (thread() == QThread::currentThread()) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    timeoutWork();
    if (!m_pendingRows.isEmpty()) {
        CLOG(CLog::RERROR, "%d curve rows of the selected device could not be stored",
             int(m_pendingRows.size()));
    }
}

void SaveCurveThread::loadConfig()
{
    const CurveDescription description = CurveDescription::read();
    if (description.status != CurveDescription::Status::Ok) {
        return;
    }
    for (const CurveDescription::Group &group : description.groups) {
        if (!group.hasItems) {
            return;
        }
        for (const QVariantMap &map : group.items) {
            if (!CurveDescription::hasAddress(map)) {
                continue;
            }
            Item item;
            item.address =
                CurveDescription::hexAddress(map.value(QStringLiteral("address")).toString());
            item.cname = map.value(QStringLiteral("cname"));
            item.ename = map.value(QStringLiteral("ename"));
            item.decimals = CurveDescription::rateDecimals(map);
            m_items.append(item);
        }
    }
    if (description.complete) {
        m_saveInterval = readDbInterval();
    }
}

QList<int> SaveCurveThread::itemAddresses() const
{
    QList<int> addresses;
    for (const Item &item : m_items) {
        addresses.append(item.address);
    }
    return addresses;
}

int SaveCurveThread::bufferedSamples(int server, int address) const
{
    return m_buffers.value(server).value(address).size();
}

void SaveCurveThread::doSave()
{
    if (!m_store) {
        m_store = new LogReader(this, QStringLiteral("SaveCurveThread"));
    }
    if (m_timer) {
        return;
    }
    m_timer = new QTimer(this);
    m_timer->setInterval(m_saveInterval > 0 ? m_saveInterval : DefaultSaveInterval);
    connect(m_timer, &QTimer::timeout, this, &SaveCurveThread::timeoutWork);
    m_timer->start();
}

void SaveCurveThread::appendValue(int server, int address, QVariant value)
{
    appendSample(server, address, value, StoreClock::nowMSecs());
}

void SaveCurveThread::appendSample(int server, int address, QVariant value, qint64 taken)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Something that is no number would be stored as 0, a value the device never had.
    if (!ok) {
        return;
    }
    m_buffers[server][address].append({number, StoreClock::stamp(taken)});
}

void SaveCurveThread::timeoutWork()
{
    QThread *thread = QThread::currentThread();
    // A thread being finished reports no interruption any more, so the destructor's last
    // save remembers the one seen here.
    if (m_interrupted || thread->isInterruptionRequested()) {
        m_interrupted = true;
        if (m_timer) {
            m_timer->stop();
        }
        thread->exit(0);
        return;
    }
    if (!m_store) {
        return;
    }
    QList<QVariantMap> rows;
    for (auto server = m_buffers.cbegin(); server != m_buffers.cend(); ++server) {
        // Asked at every save: a recording goes on under the tag of the device's newest row.
        const QString lastTag = m_store->lastCurveTm(server.key());
        const QString tag = lastTag.isEmpty() ? m_fallbackTag : lastTag;
        for (auto reg = server.value().cbegin(); reg != server.value().cend(); ++reg) {
            const Item *item = nullptr;
            for (const Item &candidate : qAsConst(m_items)) {
                if (candidate.address == reg.key()) {
                    item = &candidate;
                    break;
                }
            }
            if (!item) {
                continue;
            }
            for (const Sample &sample : reg.value()) {
                rows.append({{QStringLiteral("address"), reg.key()},
                             {QStringLiteral("tm"), tag},
                             {QStringLiteral("device"), server.key()},
                             {QStringLiteral("cname"), item->cname},
                             {QStringLiteral("ename"), item->ename},
                             {QStringLiteral("value"),
                              CurveDescription::decimalValue(sample.value, item->decimals)},
                             {QStringLiteral("rcdtm"), sample.time}});
            }
        }
    }
    m_buffers.clear();
    keepPending(rows);
    // Rows the store could not take stay in the list and go again with the next save; rows a
    // lock kept out wait in the store and go with the first save that finds it free, with or
    // without new samples.
    if (!m_pendingRows.isEmpty() || KeptCurveRows::size() > 0) {
        m_store->saveCurveRows(m_pendingRows);
    }
}

void SaveCurveThread::keepPending(QList<QVariantMap> &rows)
{
    m_pendingRows.append(rows);
    const int excess = m_pendingRows.size() - MaxPendingRows;
    if (excess <= 0) {
        m_droppingRows = false;
        return;
    }
    m_pendingRows.erase(m_pendingRows.begin(), m_pendingRows.begin() + excess);
    if (!m_droppingRows) {
        CLOG(CLog::RWARNING,
             "curve rows of the selected device are not stored; the oldest of %d are dropped",
             MaxPendingRows);
        m_droppingRows = true;
    }
}
