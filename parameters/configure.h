#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class QLabel;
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
    void onBtnReadParmResult(int addr, QVariant result);
    void valueChanged(QString text);
    void colorTimeout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class WriteOutcome {
        Done,           // sent, or nothing to send
        SelectionMoved, // another device is selected now; nothing was sent
        PageGone,       // the page was destroyed during the pause after sending
    };

    struct ImportStep
    {
        int index = -1; // position in inputs
        QVariant value;
    };

    void adjustLayout();
    void hideFactoryWidgets();
    void clearSampleValues();
    void setButtonsEnabled(bool enabled);
    // The checks every device action makes first; false after telling the user.
    bool deviceReady(const QString &title);
    // Writes the input to the selected device, which must still be the one at server
    // (any device when server is -1).
    WriteOutcome writeParameterTo(int index, int server);
    // Pauses "frame" milliseconds; false when the page was destroyed meanwhile.
    bool pauseAfterRequest();
    int inputIndexOfAddress(int address) const;
    QString nameOf(const QWidget *input) const;
    void reportRefusal(int addr, uint code);
    void showRefusals();
    void selectionMoved(const QString &title);
    bool planImport(const QString &fileName, QList<ImportStep> *steps, bool *hasPassword,
                    QString *password, QStringList *problems);

    Ui::Configure *form;
    QList<QLabel *> labels;
    QList<QWidget *> inputs;
    QPointer<QWidget> lastFocused;
    int chordCount = 0;
    QString translatedLanguage;
    QTimer *colorTimer = nullptr;
    // Re-enables the buttons when the link drops a request without any result.
    QTimer *buttonGuard = nullptr;
    QStringList refusals;
    bool showingRefusals = false;
};
