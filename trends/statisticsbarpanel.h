#pragma once

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace Ui {
class StatisticsBarPanel;
}

// The eight-day bar chart of the statistics page: one series of the selected device, seven
// bars for the days before today and an eighth for today, each a flat 3-D column in a grey
// track, with dates below and a value scale at the left. It paints the values it is given
// (StatisticsSeries reads them from the device) and keeps each bar under its own date when the
// day changes.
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

    // The values of a series, oldest day first; bars and scale stand once there are 8. A bar
    // whose value is not known (NaN: the unit did not give it) shows its track only.
    void setBarValues(const QList<float> &values);
    // Forgets the values shown and the refusals told: nothing is drawn until a series is
    // given again.
    void clearBars();
    // Says above the bars which part of the series the unit refused, with its exception code;
    // 0 for a part not refused.
    void setRefusals(int weekCode, int dayCode);
    // Words the refusals anew in the current language.
    void translate();

    // The values of the series being shown, in bar order, once all 8 are known; empty while
    // any is not.
    QList<float> barValues() const;
    // The values handed to the chart, NaN for a bar not known; empty for none.
    const QList<float> &shownValues() const { return m_barValues; }
    QRect plotRect() const { return m_plotRect; }
    // Bar i (0..7) for the current values and layout; meaningful only with 8 values.
    BarGeometry barGeometry(int i) const;

signals:
    // The date moved on: loaded bars now stand under their own dates again, the days that
    // came show 0, and the series wants reading anew (a part of one read before is dropped).
    void daysMoved();

public slots:
    void resignLabelDay();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScale();
    // The bars whose value is known.
    bool isKnown(int i) const;
    // Looks at the date again just after the next midnight, and at least once a minute.
    void awaitNextDay();

    Ui::StatisticsBarPanel *ui;
    int m_verticalMargin = 50;
    int m_horizontalMargin = 50;
    QRect m_plotRect;
    QList<float> m_barValues;
    QTimer *m_dayTimer = nullptr;
    Clock m_clock;
    QLabel *m_refused = nullptr;
    int m_weekRefusal = 0;
    int m_dayRefusal = 0;
    // The scale of the last complete series.
    float m_low = 0;
    float m_range = 0;
};
