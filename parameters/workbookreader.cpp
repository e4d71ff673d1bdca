/*
 * Runs ParameterWorkbook::load on the thread this object lives in, emits the outcome with readDone
 * and quits that thread; the constructor registers readDone's types for queued delivery.
 */
#include "workbookreader.h"

#include <QThread>

WorkbookReader::WorkbookReader(const QString &fileName, int maxRows)
    : m_fileName(fileName)
    , m_maxRows(maxRows)
{
    qRegisterMetaType<ParameterWorkbook::Status>();
    qRegisterMetaType<QList<ParameterWorkbook::Row>>();
}

void WorkbookReader::doRead()
{
    QList<ParameterWorkbook::Row> rows;
    int at = 0;
    const ParameterWorkbook::Status status =
        ParameterWorkbook::load(m_fileName, m_maxRows, &rows, &at);
    emit readDone(status, rows, at);
    thread()->quit();
}
