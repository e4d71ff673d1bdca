#include "readdbcurvethread.h"

#include "logreader.h"

#include <QThread>
#include <QVariant>

ReadDbCurveThread::ReadDbCurveThread(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<QVariantMap>>();
}

ReadDbCurveThread::~ReadDbCurveThread() = default;

void ReadDbCurveThread::doRead()
{
    const QVariant server = property("server");
    if (!server.isValid()) {
        return;
    }
    if (!m_store) {
        m_store = new LogReader(this, QStringLiteral("ReadDbCurveThread"));
        connect(m_store, &LogReader::readCurveData, this, &ReadDbCurveThread::take);
    }
    // Stops early, without the end marker, when the panel interrupts the thread for a new
    // selection; what was gathered by then belongs to a selection that is gone.
    m_store->readCurveHistory(server.toInt(), true);
    m_batch.clear();
    QThread::currentThread()->exit(0);
}

void ReadDbCurveThread::take(const QVariantMap &row)
{
    m_batch.append(row);
    if (!row.isEmpty() && m_batch.size() < BatchRows) {
        return;
    }
    if (!QThread::currentThread()->isInterruptionRequested()) {
        emit readCurveRows(m_batch);
    }
    m_batch.clear();
}
