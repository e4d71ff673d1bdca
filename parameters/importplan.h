#pragma once

#include "parameterworkbook.h"
#include "parameterwrite.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class ParameterInputs;
class QThread;

// Turns a parameter workbook into the writes of an import: every row is checked against the
// page's inputs before anything is written, the input password first, rows that name no
// parameter of the page skipped with their reason. The workbook is read in a thread of its
// own while the window goes on.
class ImportPlan : public QObject
{
    Q_OBJECT

public:
    explicit ImportPlan(const ParameterInputs *inputs, QObject *parent = nullptr);
    // Stops a workbook reader still at work and waits for it.
    ~ImportPlan() override;

    // False when the workbook cannot be imported (problems says why) or the plan was
    // destroyed meanwhile.
    bool make(const QString &fileName, QList<ParameterWrite> *plan, QList<RowLine> *skipped,
              QStringList *problems);

private:
    // False when the plan was destroyed meanwhile.
    bool readWorkbook(const QString &fileName, ParameterWorkbook::Status *status,
                      QList<ParameterWorkbook::Row> *rows, int *at);

    const ParameterInputs *m_inputs;
    QPointer<QThread> m_thread;
};
