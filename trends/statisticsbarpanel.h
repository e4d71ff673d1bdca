#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QRect>
#include <QVariant>
#include <QWidget>

#include <functional>

class QTimer;

namespace Ui {
class StatisticsBarPanel;
}

// The eight-day bar chart of the statistics page: one series of the selected device, seven
// bars for the days before today (one block of seven week registers) and an eighth for today
// (the day register), each a flat 3-D column in a grey track, with dates below and a value
// scale at the left. The chart asks the device for its series itself; the page only hands it
// the items of "statistics.xml" and the key of the chosen series.
class StatisticsBarPanel : public QWidget
{
    Q_OBJECT

public:
    // Where one bar and its track stand, in the chart's coordinates.
    struct BarGeometry
    {
        int left = 0;
        int right = 0;
        int trackTop = 0;    // top edge of the track's front face
        int trackBottom = 0; // bottom row of track and bar
        int barTop = 0;      // top edge of the bar's front face; trackBottom + 1 for a bare lid
        int depth = 0;
    };

    explicit StatisticsBarPanel(QWidget *parent = nullptr);
    ~StatisticsBarPanel() override;

    // Where the chart takes "now" from; the local clock unless a test moves it, for one
    // across midnight.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock);

    // The week and day items of "statistics.xml" by their key; a week item and a day item with
    // the same key form one series. Written by the statistics page.
    QMap<int, QVariant> weekItems;
    QMap<int, QVariant> dayItems;

    // Requests the week and day values of the series with this key from the selected device,
    // pausing "frame" milliseconds after each request.
    void readHistoryValue(int key);
    // Forgets the values shown: nothing is drawn until a series is loaded again (another
    // device's bars must not stand under this one's name).
    void clearBars();

    // The values of the series being shown, in bar order; bars stand only when there are 8.
    const QList<float> &barValues() const { return m_barValues; }
    // -1 until the first series is loaded.
    int selectedKey() const { return m_selectedKey; }
    QRect plotRect() const { return m_plotRect; }
    // Bar i (0..7) for the current values and layout; meaningful only with 8 values.
    BarGeometry barGeometry(int i) const;

    // One register value as a bar value: scaled by the item's "rate" and rounded by its
    // "format" the way the number would be printed; 0 when the printed text is no number.
    static float convertValue(int raw, const QVariantMap &item);

signals:
    // The date moved on under loaded bars: they now stand under their own dates again, the
    // days that came show 0, and the series wants reading anew.
    void daysMoved();

public slots:
    void readStatisticHisWeekValueResult(int server, int address, QVariant registers);
    void readStatisticHisDayValueResult(int server, int address, QVariant registers);
    void resignLabelDay();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScale();
    void waitFrame();

    Ui::StatisticsBarPanel *ui;
    int m_verticalMargin = 50;
    int m_horizontalMargin = 50;
    QRect m_plotRect;
    QList<float> m_barValues;
    int m_selectedKey = -1;
    QTimer *m_dayTimer = nullptr;
    Clock m_clock;
    // Answers are taken only for a series asked for since the bars were last cleared.
    bool m_loading = false;
    // The unit the series was asked of; answers of any other are not its bars.
    int m_server = 0;
    // The scale of the last complete series.
    float m_low = 0;
    float m_range = 0;
};
