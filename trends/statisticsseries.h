#pragma once

#include <QMap>
#include <QObject>
#include <QVariant>
#include <QVariantMap>

class StatisticsBarPanel;

// One statistics series of the selected unit for the bar chart: seven bars for the days
// before today (one block of seven week registers) and an eighth for today (the day
// register). It asks the unit for them, pausing "frame" milliseconds after each request,
// takes only the answers of the unit and series it asked for, and hands the values to the
// chart, which only paints them.
class StatisticsSeries : public QObject
{
    Q_OBJECT

public:
    StatisticsSeries(StatisticsBarPanel *chart, QObject *parent = nullptr);
    StatisticsBarPanel *chart() const { return m_chart; }

    // The week and day items of "statistics.xml" by their key; a week item and a day item
    // with the same key form one series.
    void setItems(const QMap<int, QVariant> &weekItems, const QMap<int, QVariant> &dayItems);
    const QMap<int, QVariant> &weekItems() const { return m_weekItems; }
    const QMap<int, QVariant> &dayItems() const { return m_dayItems; }

    // Requests the week and day values of the series with this key from the selected device,
    // forgetting whatever was asked or answered of a series before.
    void readHistoryValue(int key);
    // Asks again for the part of the series being loaded (week or day) whose request went
    // unanswered, so one failed exchange does not leave the chart empty for the session.
    // Nothing is asked while a request is still out or of a unit no longer selected.
    void readMissing();
    // Both parts of the series being loaded have been answered: the chart has its 8 bars.
    bool isComplete() const;
    // A part the unit refused is asked again at the next readMissing: the page was opened
    // again, and the person is there to see whether the unit still refuses it. Until the
    // unit says, the chart says nothing of the refusal before.
    void forgetRefusals();
    // Forgets the series: the chart shows no bars and late answers are not taken (another
    // device's bars must not stand under this one's name).
    void clear();
    // -1 until the first series is loaded.
    int selectedKey() const { return m_selectedKey; }

    // One register value as a bar value: scaled by the item's "rate" and rounded by its
    // "format" the way the number would be printed; 0 when the printed text is no number.
    static float convertValue(int raw, const QVariantMap &item);

public slots:
    void readStatisticHisWeekValueResult(int server, int address, QVariant registers);
    void readStatisticHisDayValueResult(int server, int address, QVariant registers);
    // The unit refused a read: when it is a part of the series being loaded, that part is
    // answered, as refused, and not asked again every pass.
    void readRefused(int server, int address, int exceptionCode);

private:
    // Where one part of the series stands; only an answer, a refusal included, counts as read.
    enum class Part { Unasked, Out, Answered, Refused };

    // Requests the week or the day part of the series being loaded, unless it is out or
    // answered already, or the series gives it no register.
    void ask(bool week);
    // Hands the chart what has been answered, oldest day first: seven week bars, then today;
    // a part not answered has no bars, and a refused part is said so.
    void showAnswered();
    // The item of the series being loaded, when an answer at that address belongs to it.
    bool isLoading(int server, const QMap<int, QVariant> &items, int address,
                   QVariantMap *item) const;

    StatisticsBarPanel *m_chart;
    QMap<int, QVariant> m_weekItems;
    QMap<int, QVariant> m_dayItems;
    int m_selectedKey = -1;
    // Answers are taken only for a series asked for since the bars were last cleared.
    bool m_loading = false;
    // The unit the series was asked of; answers of any other are not its bars.
    int m_server = 0;
    Part m_weekPart = Part::Unasked;
    Part m_dayPart = Part::Unasked;
    QList<float> m_weekBars;
    QList<float> m_dayBar;
    // The exception codes of the refused parts, 0 for none.
    int m_weekRefusal = 0;
    int m_dayRefusal = 0;
};
