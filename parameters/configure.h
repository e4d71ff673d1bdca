#pragma once

#include "parameterworkbook.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QWidget>

class DeviceSelection;
class QLabel;
class QThread;
class QTimer;

namespace Ui {
class Configure;
}

// The parameter page: a fixed form of labelled inputs that "parameter.xml" binds to holding
// registers of the selected inverter. It reads them (all, or the one that last had the
// focus), writes the ones the user changed, shows each input's state by its colour, and
// exports and imports the values as a workbook.
//
// An input's state is its style sheet: white as read or written, red when changed and not yet
// written, a blue border while its request is outstanding (and after a refused write).
// Inputs hold only what was read from, or typed for, the unit on screen: they are empty until
// then, and emptied when another unit (or none) is selected or the unit turns silent.
class Configure : public QWidget
{
    Q_OBJECT

public:
    explicit Configure(QWidget *parent = nullptr);
    ~Configure() override;

    // Sets the page's texts for the application property "language"; the main window calls
    // it by name after a language switch.
    Q_INVOKABLE void translate();

    // Writes the input at that position of the bound inputs to the selected device.
    void writeParameter(int index);
    // Shows one register value in a bound input (not the clock).
    void setValueFromRegisters(QWidget *input, const QVariant &raw);

    // The workbook actions after their file dialogs: both end with a message box.
    void exportWorkbook(const QString &fileName);
    void importWorkbook(const QString &fileName);

    const QList<QLabel *> &boundLabels() const { return labels; }
    const QList<QWidget *> &boundInputs() const { return inputs; }
    QWidget *lastFocusedInput() const { return lastFocused; }

signals:
    // The unit took a new RS485 address: its tree entry and stored row follow it.
    void unitAddressChanged(int from, int to);
    // The hidden gesture on the "Factory parameter" label: the main window opens its logo
    // dialog.
    void willChangeLogoInfo();

public slots:
    void readParameterFromXml();

private slots:
    void onBtnGetAllParmClicked();
    void onBtnWriteParmClicked();
    void onBtnReadParmClicked();
    void onBtnImportParmClicked();
    void onBtnExportParmClicked();
    void onBtnGetAllParmResult(int server, int addr, QVariant result);
    void onBtnWriteParmResult(int server, int addr, QVariant result);
    void selectionChanged();
    void valueChanged(QString text);
    void colorTimeout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One write of a run: an input's registers (or the debug register's), and for an import
    // the value the input takes just before it is sent.
    struct PlannedWrite
    {
        int index = -1; // position in inputs; -1 for the debug register
        int reg = -1;
        QVector<quint16> values;
        QVariant value; // import: set on the input before the write; invalid for Write
        int row = 0;    // import: the workbook row
        QString label;  // how the message names it
    };
    // A line of a message with the workbook row it belongs to (0 outside an import).
    using RowLine = QPair<int, QString>;

    enum class RunEnd {
        Done,           // every write was sent or dropped, and every answer is in
        SelectionMoved, // another device was selected; the rest was not sent
        PageGone,       // the page was destroyed during a pause
    };

    void adjustLayout();
    void hideFactoryWidgets();
    void clearSampleValues();
    void setButtonsEnabled(bool enabled);
    // The checks every device action makes first (a device selected, the port open, an
    // address the unit can be reached at); false after telling the user.
    bool deviceReady(const QString &title);
    bool isPassword(const QWidget *input) const;
    // The bound password inputs that have a register.
    QList<QWidget *> passwordInputs() const;
    // The input of the unit's own RS485 address, whose register parameter.xml names.
    QWidget *addressInput() const;
    // A workbook's address cell as a register, or -1 when it is not written as the
    // description writes addresses (one to four hexadecimal digits).
    static int workbookRegister(const QString &text);
    PlannedWrite plannedWrite(int index, const QVector<quint16> &values,
                              const QString &label) const;
    // Sends the writes one after another to server and waits for their answers; the lines
    // of those that did not land go to failures.
    RunEnd runWrites(int server, const QList<PlannedWrite> &plan, QList<RowLine> *failures);
    void reportRun(const QString &title, RunEnd end, const QString &heading,
                   const QStringList &lines);
    // Pauses "frame" milliseconds; false when the page was destroyed meanwhile.
    bool pauseAfterRequest();
    int inputIndexOfAddress(int address) const;
    QString nameOf(const QWidget *input) const;
    static QString registerName(int reg);
    // The lines of a message, the surplus summed up so the box stays on the screen.
    static QString listed(QStringList lines);
    // Reads the workbook in a thread of its own while the window goes on; false when the page
    // was destroyed meanwhile.
    bool readWorkbook(const QString &fileName, ParameterWorkbook::Status *status,
                      QList<ParameterWorkbook::Row> *rows);
    // False when the workbook cannot be imported (problems says why) or the page was destroyed.
    bool planImport(const QString &fileName, QList<PlannedWrite> *plan, QList<RowLine> *skipped,
                    QStringList *problems);

    // Empties every input and forgets what was read or typed: the values belong to the unit
    // that was on screen.
    void forgetShownValues();
    void markKnown(QWidget *input) { m_known.insert(input); }
    // A Get all or Read: its reads are followed until each has its answer, so the buttons
    // stay off until the last one and the inputs it could not fill are named.
    void beginReads(int server, const QString &title);
    void readSent(int index);
    void endReadSending();
    void finishReads();
    void readsStalled();
    // A value asked for that did not come: the input shows nothing and the run names it.
    void forgetUnread(QWidget *input);

    Ui::Configure *form;
    QList<QLabel *> labels;
    QList<QWidget *> inputs;
    QPointer<QWidget> lastFocused;
    int chordCount = 0;
    QString translatedLanguage;
    QTimer *colorTimer = nullptr;
    // Re-enables the buttons when the link drops a request without any result.
    QTimer *buttonGuard = nullptr;
    bool m_sequenceRunning = false;

    DeviceSelection *m_selection = nullptr;
    // The unit whose values the inputs may show: selected and answering; 0 for none.
    int m_shownServer = 0;
    // Inputs holding a value read from or typed for m_shownServer.
    QSet<QWidget *> m_known;

    struct ReadRun
    {
        bool active = false;
        bool sending = false;
        int server = 0;
        QString title;
        QList<int> pending; // input positions, in the order they were asked
        QStringList unread; // names of the inputs whose read failed
    };
    ReadRun m_reads;
    // Ends a read run whose link went quiet without answering the rest.
    QTimer *m_readStall = nullptr;
    // Reads an imported workbook; stopped and waited for when the page goes.
    QPointer<QThread> m_workbookThread;
};
