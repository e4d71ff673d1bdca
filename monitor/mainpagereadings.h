#pragma once

#include "registerdecoder.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

class CurveSink;
class DeviceStatusPanel;
class LogReader;
class QLabel;

// What the device main page makes of the selected unit's answers: each register decoded into
// its value label (sign, scale, format, option text, unit), the gauges and the power-flow
// panel, the live values the curve panel tracks, the unit's log text stored in table Log,
// and its fault codes told as alarm and fault texts.
class MainPageReadings : public QObject
{
    Q_OBJECT

public:
    MainPageReadings(DeviceStatusPanel *panel, LogReader *logReader, QObject *parent = nullptr);

    // The value labels the description bound, in file order; their register descriptions
    // are parsed once here.
    void index(const QList<QLabel *> &valueLabels);
    void setCurve(CurveSink *curve) { m_curve = curve; }
    CurveSink *curve() const { return m_curve; }

    // The labels inside a read frame that starts at start, each from its own slice; the
    // gauges' registers are left to showGauge.
    void showFrame(int server, int start, const QVariantList &registers);
    // The answer to a single read: a gauge's register or a label's.
    void showItem(int server, int address, const QVariant &registers);
    // Empties the value labels of the registers first..first+count-1: they were not read.
    void blank(int first, int count);
    // A gauge's register, which the curve panel may track as well.
    void showGauge(int server, int address, const QVariant &value);

    // The unit's log text, stored when it changed; zero and control bytes are padding.
    void takeLogText(int server, const QVariantList &registers);
    // The unit's fault and warning codes, told at once.
    void takeFaultCodes(const QVariantList &codes);
    // The codes told no longer hold: the unit is not shown any more.
    void forgetFaultCodes() { m_faultCodes.clear(); }

    // The texts of the current language: the options shown named anew, and the fault texts
    // told again when retellFaults.
    void translate(const QList<QLabel *> &valueLabels, bool retellFaults);

signals:
    void reportFault(int level, QString text);

private:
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

    void loadFaultTable();
    void reportFaultCodes();
    void showCellValue(int server, ValueCell &cell, int raw, const QString &language);
    void feedCurve(int server, int address, const QVariant &value);
    bool isGauge(int address) const;

    DeviceStatusPanel *m_panel;
    LogReader *m_logReader;
    CurveSink *m_curve = nullptr;

    QVector<ValueCell> m_cells;
    // The cell of each register address: the first label bound to it.
    QHash<int, int> m_cellAt;

    QList<QVariantMap> m_faults;
    QString m_lastLogText;
    // The fault and warning codes last read from the unit shown, told again in another
    // language.
    QVariantList m_faultCodes;
};
