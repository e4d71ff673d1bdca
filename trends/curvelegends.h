#pragma once

#include <QList>

class DateTimeValueCurvePanel;
class QWidget;

namespace Ui {
class CurvePanel;
}

// The title rows above the curve panel's three charts, laid out by "curve.xml": each
// group's title, the legends of its first three items, the legends' colours in the
// charts, and their texts in the current language. The rows are the panel's form; the
// panel keeps the charts' pace and the samples.
class CurveLegends
{
public:
    // What "curve.xml" gives the panel besides its title rows.
    struct Reading
    {
        // Register addresses of every item with an address, in file order, duplicates kept.
        QList<int> trackedAddresses;
        // The charts' refresh and sampling interval in milliseconds; 0 when the file gives
        // none, or is not read to its end.
        int showInterval = 0;
    };

    // `panel` is the widget the form is set up on; the form is used from read() on.
    CurveLegends(QWidget *panel, const Ui::CurvePanel *form);

    // Reads "curve.xml" into the title rows; run once.
    Reading read();
    // Gives each chart, in the order of the groups, the colours of its group's legends,
    // keyed by their addresses.
    void colourCharts(const QList<DateTimeValueCurvePanel *> &charts);
    // Relabels the titles and the shown legends for the current language.
    void translate();

private:
    QWidget *const m_panel;
    const Ui::CurvePanel *const ui;
};
