#pragma once

#include "parameterworkbook.h"

#include <QList>
#include <QObject>
#include <QString>

// Reads a parameter workbook in a thread of its own: a large or hostile file takes its time
// there while the window goes on. Moved into a QThread; the thread's start runs doRead, which
// hands the outcome back with readDone and ends the thread.
class WorkbookReader : public QObject
{
    Q_OBJECT

public:
    WorkbookReader(const QString &fileName, int maxRows);

public slots:
    void doRead();

signals:
    // at: the row the status names, or 0.
    void readDone(ParameterWorkbook::Status status, const QList<ParameterWorkbook::Row> &rows,
                  int at);

private:
    const QString m_fileName;
    const int m_maxRows;
};
