#pragma once

#include "parametervalue.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

class ParameterInputs;
class ParameterRuns;
class QTimer;
class QWidget;

namespace Ui {
class Configure;
}

// Get all and Read: the parameters of the selected unit read one request after another, each
// followed until its answer is in, so the page's buttons stay off until the last one and the
// inputs that could not be filled are named.
class ParameterReads : public QObject
{
    Q_OBJECT

public:
    ParameterReads(ParameterRuns *runs, Ui::Configure *form, ParameterInputs *inputs);

    void getAll();
    void read(QWidget *input);
    void answered(int server, int addr, const QVariant &result);
    // Another unit may have been selected: a run reading the one before ends at once, what it
    // had not put on the wire taken back from the line, and names every value it did not read.
    void selectionChanged();

private:
    struct ReadRun
    {
        bool active = false;
        bool sending = false;
        // Tells a run's sending loop, back from a pause, whether its run is still the one on.
        int id = 0;
        int server = 0;
        QString title;
        QList<QWidget *> pending; // asked, and no value came for them yet
        // Results that came without a register: a failed read says not which it was.
        int failed = 0;
        QStringList unread;       // names of the inputs whose read failed
        QList<QWidget *> planned; // every input the run reads, in its order
        QList<QWidget *> filled;  // those whose value came
        // The answers an input could not hold, each with the value the unit sent.
        QStringList unshown;
    };

    void begin(int server, const QString &title, const QList<QWidget *> &planned);
    void sent(QWidget *input);
    void endSending();
    void finish();
    void stalled();
    // Every request of the run has its result once as many failed as wait without a value.
    void finishWhenAllIn();
    // A value asked for that did not come: the input shows nothing and the run names it.
    void forgetUnread(QWidget *input);
    // An answer the input cannot hold: the input shows nothing rather than something the
    // unit did not send, and the run names it with what came.
    void forgetUnshown(QWidget *input, ParameterValue::Shown why, uint raw);

    ParameterRuns *m_runs;
    Ui::Configure *m_form;
    ParameterInputs *m_inputs;
    ReadRun m_run;
    int m_lastRunId = 0;
    // Ends a read run whose link went quiet without answering the rest.
    QTimer *m_stall = nullptr;
};
