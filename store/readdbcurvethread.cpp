#include "readdbcurvethread.h"

#include "logreader.h"

#include <QThread>
#include <QVariant>

ReadDbCurveThread::ReadDbCurveThread(QObject *parent)
    : QObject(parent)
{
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
        connect(m_store, &LogReader::readCurveData, this, &ReadDbCurveThread::readCurveData);
    }
    // Stops early, without the end marker, when the panel interrupts the thread for a new
    // selection.
    m_store->readCurveHistory(server.toInt(), true);
    QThread::currentThread()->exit(0);
}
