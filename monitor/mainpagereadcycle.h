#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class DeviceStatusPanel;
class MainPageReadings;
class QLabel;
class QTimer;
class QWidget;

// The device main page's reads of the selected unit. On the values timer: every read frame
// of the description, then the gauges' registers no frame holds, then every other bound
// register, pausing "frame" milliseconds after each request ((length % 20 + 1) times that
// after a frame). On the log timer: the log text and the fault status, unless a frame brings
// them along. A frame's answer is cut into the slices of the items inside it; what the slices
// show is MainPageReadings' matter.
class MainPageReadCycle : public QObject
{
    Q_OBJECT

public:
    // Registers the description names for one purpose.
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

    struct Description
    {
        // Read frames by their address text, so they are requested in the text's order.
        QMap<QString, int> frames;
        Range log;
        Range fault;
        // The value labels the description claimed, in file order.
        QList<QLabel *> valueLabels;
    };

    // page: whose visibility wakes the values timer when an answer comes.
    MainPageReadCycle(QWidget *page, DeviceStatusPanel *panel, MainPageReadings *readings);

    void setDescription(const Description &description);

    // The timers run while the page is shown and the port open.
    void start();
    void stop();
    QTimer *valuesTimer() const { return m_valuesTimer; }
    // Null once a read frame brings the log text and the fault status along.
    QTimer *logTimer() const { return m_logTimer; }

    // The device whose readings are on screen; 0 for none.
    int shownServer() const { return m_shownServer; }
    void forgetShownServer() { m_shownServer = 0; }

    void readValues();
    void readLog();
    void valueAnswered(int server, int address, const QVariant &registers);
    // The unit refused the read at address: what the page showed of those registers is no
    // reading of now.
    void valueRefused(int server, int address, int exceptionCode);
    void logAnswered(int server, int address, const QVariant &registers);

    // The selected device's server while it may be read: 0 when none is selected, the entry
    // is marked silent or it carries no usable address.
    static int readableServer();

signals:
    // The values timer found the selected device marked silent: its readings must go.
    void selectedSilent();

private:
    enum class AfterWait { Continue, EndPhase, EndCycle, PageGone };

    AfterWait waitInCycle(int server, int ms);
    // Whether the frame holds a register whose next value makes a curve sample.
    bool curveSampleDue(int first, int count) const;
    bool frameCovers(int first, int count) const;
    void splitFrameResult(int server, int start, const QVariant &registers);

    QWidget *m_page;
    DeviceStatusPanel *m_panel;
    MainPageReadings *m_readings;
    Description m_description;
    QTimer *m_valuesTimer = nullptr;
    QPointer<QTimer> m_logTimer;
    int m_shownServer = 0;
    bool m_readingValues = false;
    bool m_readingLog = false;
};
