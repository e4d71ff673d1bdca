#pragma once

#include "registerdecoder.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <QVector>
#include <QWidget>

class CurveSink;
class DeviceSelection;
class DeviceStatusPanel;
class LogReader;
class QLabel;

namespace Ui {
class DeviceMainPage;
}

// The first screen: the live values of the selected inverter. On its values timer the page
// reads the registers that "information.xml" binds to its labels (whole read frames where the
// description gives them, single items otherwise), pausing "frame" milliseconds after each
// request; every answer of the selected device is decoded into the labels, the power-flow
// panel and its gauges. On its log timer it reads the device's log text into table `Log` and
// its fault status into alarm and fault texts for the main window.
class DeviceMainPage : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceMainPage(QWidget *parent = nullptr);
    ~DeviceMainPage() override;

    Q_INVOKABLE void translate();

    DeviceStatusPanel *statusPanel() const;
    // What the curve panel stands in: a panel built as its child joins the page without
    // every widget of it being styled anew.
    QWidget *curveHolder() const;
    // Puts the curve panel in the place of the form's widgetCurve and feeds it from then on.
    void setCurvePanel(CurveSink *panel);
    CurveSink *curvePanel() const { return m_curve; }
    // The value labels that the description claimed, in file order.
    QList<QLabel *> valueLabels() const { return m_valueLabels; }
    QTimer *valuesTimer() const { return m_valuesTimer; }
    // Null once a read frame brings the log text and the fault status along.
    QTimer *logTimer() const { return m_logTimer; }

signals:
    void reportFault(int level, QString text);
    // The fault and alarm texts reported so far no longer hold: their device is not heard
    // any more or another one was selected. The next fault reading brings new ones.
    void faultsCleared();
    void selectOneDevice();

public slots:
    void readParameterFromXml();
    void readDeviceValue(int server, int address, QVariant registers);
    void readValues();
    void timeToReadLog();
    void readLogValueResult(int server, int address, QVariant registers);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void reportFaultCodes();
    struct Range
    {
        int first = 0; // 0: the description names no such range
        int count = 0;

        bool isNamed() const { return first > 0; }
        bool within(int start, int size) const
        {
            return isNamed() && start <= first && first + count <= start + size;
        }
    };

    enum class AfterWait { Continue, EndPhase, EndCycle, PageGone };

    // A value label with its register description parsed once, and the reading it shows:
    // a reading that did not change costs neither decoding nor a new layout of the label.
    struct ValueCell
    {
        QLabel *label = nullptr;
        int address = 0;
        int len = 0;
        RegisterDecoder decoder;
        bool hasOptions = false;
        bool isTotal = false;
        bool isMachineState = false;
        bool shown = false;
        int raw = 0;
        QString language;
        QString text;
    };

    void splitFrameResult(int server, int start, const QVariant &registers);
    void showItemValue(int server, int address, const QVariant &registers);
    void indexValueLabels();
    void showCellValue(int server, ValueCell &cell, int raw, const QString &language);
    void feedCurve(int server, int address, const QVariant &value);

    void checkShownDevice();
    void forgetShownDevice();
    void portStateChanged();

    AfterWait waitInCycle(int server, int ms);
    bool frameCovers(int first, int count) const;
    void clearValueLabels();
    void loadFaultTable();

    Ui::DeviceMainPage *ui;
    DeviceStatusPanel *m_panel = nullptr;
    CurveSink *m_curve = nullptr;
    LogReader *m_logReader = nullptr;
    QTimer *m_valuesTimer = nullptr;
    QPointer<QTimer> m_logTimer;
    DeviceSelection *m_selection = nullptr;
    // Runs whether the page is shown or not: the readings of a device that fell silent
    // must go even while the user looks at another page.
    QTimer *m_watchTimer = nullptr;
    // The device whose readings are on screen; 0 for none.
    int m_shownServer = 0;

    QList<QLabel *> m_valueLabels;
    QVector<ValueCell> m_cells;
    // The cell of each register address: the first label bound to it.
    QHash<int, int> m_cellAt;
    // Read frames by their address text, so they are requested in the text's order.
    QMap<QString, int> m_frames;
    Range m_logRange;
    Range m_faultRange;

    QList<QVariantMap> m_faults;
    QString m_lastLogText;
    // The fault and warning codes last read from the unit shown, told again in another
    // language.
    QVariantList m_faultCodes;

    bool m_readingValues = false;
    bool m_readingLog = false;
};
