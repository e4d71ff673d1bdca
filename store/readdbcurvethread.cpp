#include "readdbcurvethread.h"

#include "logreader.h"

#include <QThread>
#include <QVariant>

ReadDbCurveThread::ReadDbCurveThread(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<StoredCurveBatch>();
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
        connect(m_store, &LogReader::recentCurve, this, &ReadDbCurveThread::readCurveData);
    }
    // Stops early, without the last batch, when the panel interrupts the thread for a new
    // selection; what was gathered by then belongs to a selection that is gone.
    m_store->readRecentCurve(server.toInt(), BatchRows);
    QThread::currentThread()->exit(0);
}
