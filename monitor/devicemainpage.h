#pragma once

#include <QList>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>

class CurveSink;
class DeviceSelection;
class DeviceStatusPanel;
class LogReader;
class MainPageReadCycle;
class MainPageReadings;
class QLabel;

namespace Ui {
class DeviceMainPage;
}

// The first screen: the live values of the selected inverter. The page binds its labels to the
// registers "information.xml" describes, and clears them when the unit on screen is no longer
// selected or heard. MainPageReadCycle reads the registers on the page's timers and cuts each
// frame's answer into its items; MainPageReadings decodes them into the labels, the power-flow
// panel and its gauges, stores the device's log text in table `Log` and turns its fault status
// into alarm and fault texts for the main window.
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
    QTimer *valuesTimer() const;
    // Null once a read frame brings the log text and the fault status along.
    QTimer *logTimer() const;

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
    void checkShownDevice();
    void forgetShownDevice();
    void portStateChanged();
    void clearValueLabels();

    Ui::DeviceMainPage *ui;
    DeviceStatusPanel *m_panel = nullptr;
    CurveSink *m_curve = nullptr;
    LogReader *m_logReader = nullptr;
    MainPageReadings *m_readings = nullptr;
    MainPageReadCycle *m_cycle = nullptr;
    DeviceSelection *m_selection = nullptr;

    QList<QLabel *> m_valueLabels;
};
