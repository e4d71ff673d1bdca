#pragma once

#include "parameterwrite.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>

class ImportPlan;
class ParameterInputs;
class QTimer;
class QWidget;

namespace Ui {
class Configure;
}

// The runs of the parameter page with the selected unit. One run at a time, and the page's
// buttons off until its last answer is in: Get all and Read (ParameterReads), Write and
// Import, whose writes a WriteLedger follows to their answers before the run says what did
// not land.
class ParameterRuns : public QObject
{
    Q_OBJECT

public:
    ParameterRuns(QWidget *page, Ui::Configure *form, ParameterInputs *inputs);

    // A run is on: the buttons stay off and no other run starts.
    bool running() const { return m_running; }
    void setRunning(bool running) { m_running = running; }
    // Enabling waits for the end of a run.
    void setButtonsEnabled(bool enabled);
    // The checks every device action makes first (a device selected, the port open, an
    // address the unit can be reached at); false after telling the user.
    bool deviceReady(const QString &title);

    void write();
    void writeAnswered(int server, int addr, const QVariant &result);
    void importWorkbook(const QString &fileName);
    // Another unit may have been selected: a run of writes to the one before ends at once,
    // what it had not put on the wire taken back from the line, at every departure from it
    // however often the user comes back.
    void selectionChanged();

    // The pause after each request; a negative "frame" is none.
    static int frameInterval();
    // A pause in which results, timers and user input go on; false when guard was destroyed
    // meanwhile.
    static bool pauseFor(const QObject *guard, int ms);
    // The lines of a message, every one of them; the message box scrolls.
    static QString listed(const QStringList &lines);

signals:
    // The unit took a new RS485 address.
    void unitAddressChanged(int from, int to);

private:
    enum class RunEnd {
        Done,           // every write was sent or dropped, and every answer is in
        SelectionMoved, // another device was selected; the rest was taken back unsent
        PageGone,       // the page was destroyed during a pause
    };

    ParameterWrite plannedWrite(QWidget *input, const QVector<quint16> &values,
                                const QString &label) const;
    // Sends the writes one after another to server and waits for their answers; the lines
    // of those that did not land go to failures.
    RunEnd runWrites(int server, const QList<ParameterWrite> &plan, QList<RowLine> *failures);
    // heading introduces the lines of a run that ended by itself, movedHeading those of one
    // another selection ended.
    void reportRun(const QString &title, RunEnd end, const QString &heading,
                   const QString &movedHeading, const QStringList &lines);
    static QString registerName(int reg);

    Ui::Configure *m_form;
    ParameterInputs *m_inputs;
    ImportPlan *m_importPlan = nullptr;
    bool m_running = false;
    // The unit a run of writes goes to; 0 when none runs.
    int m_writesTo = 0;
    // The selection left the unit during the run of writes, even if it came back since: the
    // run sends nothing more, and what it had handed to the link was taken back.
    bool m_departed = false;
    // Re-enables the buttons when the link drops a request without any result.
    QTimer *m_buttonGuard = nullptr;
};
