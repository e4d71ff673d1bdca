#pragma once

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>

class DeviceSelection;
class ParameterInputs;
class ParameterReads;
class ParameterRuns;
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
// The page itself is the form, its binding to the file, its layout and its hidden gestures;
// ParameterReads and ParameterRuns talk to the unit, ParameterExport writes the workbook. Inputs
// hold only what was read from, or typed for, the unit on screen: they are empty until then, and
// emptied when another unit (or none) is selected or the unit turns silent.
class Configure : public QWidget
{
    Q_OBJECT

public:
    explicit Configure(QWidget *parent = nullptr);
    ~Configure() override;

    // Sets the page's texts for the application property "language"; the main window calls
    // it by name after a language switch.
    Q_INVOKABLE void translate();

    // The workbook actions after their file dialogs: both end with a message box.
    void exportWorkbook(const QString &fileName);
    void importWorkbook(const QString &fileName);

    // The captions of the bound entries, and the inputs of those that have one.
    QList<QLabel *> boundLabels() const;
    QList<QWidget *> boundInputs() const;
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
    void adjustLayout();
    void hideFactoryWidgets();
    void clearSampleValues();

    Ui::Configure *form;
    std::unique_ptr<ParameterInputs> m_inputs;
    ParameterRuns *m_runs = nullptr;
    ParameterReads *m_reads = nullptr;
    QPointer<QWidget> lastFocused;
    int chordCount = 0;
    QString translatedLanguage;
    QTimer *colorTimer = nullptr;
    DeviceSelection *m_selection = nullptr;
};
