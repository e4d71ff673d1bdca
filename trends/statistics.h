#pragma once

#include <QMap>
#include <QVariant>
#include <QWidget>

class QTimer;
class StatisticsBarPanel;
class StatisticsSeries;

namespace Ui {
class Statistics;
}

// The statistics page: the running totals of the selected device on six cards, and a chooser
// of the series that the eight-day bar chart below it shows. "statistics.xml" binds the cards
// to registers and lists the series; it is read once, when the page is built. While the page
// is visible it reads every configured total once a second, and after each pass, until a
// series has been loaded, reads the chosen series (StatisticsSeries) for the chart.
class Statistics : public QWidget
{
    Q_OBJECT

public:
    explicit Statistics(QWidget *parent = nullptr);
    ~Statistics() override;

    Q_INVOKABLE void translate();

    // The accepted week and day entries of "statistics.xml", keyed by their position in
    // their section.
    const QMap<int, QVariant> &weekItems() const { return m_weekItems; }
    const QMap<int, QVariant> &dayItems() const { return m_dayItems; }
    // The chooser index last handed to the chart; -1 until the first load.
    int chartIndex() const { return m_chartIndex; }
    QTimer *readTimer() const { return m_readTimer; }
    StatisticsBarPanel *chart() const;
    // Reads the chosen series for the chart.
    StatisticsSeries *series() const;

    // The registers of one total as one number: the first register holds the most significant
    // digits; 0 for no registers or a number beyond the signed 32-bit range.
    static int convertToValue(const QVariantList &registers);

public slots:
    void readParameterFromXml();
    void onCmbStatisticCurrentIndexChanged(int index);
    void readTotalValue();
    void readStatisticTotalValueResult(int server, int address, QVariant registers);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void clearTotals();

    Ui::Statistics *ui;
    StatisticsSeries *m_series = nullptr;
    QMap<int, QVariant> m_weekItems;
    QMap<int, QVariant> m_dayItems;
    QTimer *m_readTimer = nullptr;
    int m_chartIndex = -1;
    bool m_reading = false;
    // The unit whose totals and bars the page shows: selected and answering; 0 for none.
    int m_shownServer = 0;
};
