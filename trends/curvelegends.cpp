/*
 * Lays out the curve panel's title rows from the curve description. read() hides every legend,
 * then gives each described group the next group widget without an "items" property, sets its
 * title, and shows and labels the legends of its visible items. That "items" list marks a widget
 * as taken, and translate() later searches it by address. colourCharts() keys colours by the
 * legends' "address" properties, so it runs after read().
 */
#include "curvelegends.h"
#include "ui_curvepanel.h"

#include "curvedescription.h"
#include "datetimevaluecurvepanel.h"
#include "devicedescription.h"

#include <QLabel>

namespace {

// The middle of the legend object names, "widget" + group + number; their order is that of the
// group widgets and of the charts colourCharts() receives.
const QStringList LegendGroupNames = {QStringLiteral("Load"), QStringLiteral("Pv"),
                                      QStringLiteral("Battery")};
// Legends per group row, numbered from 1 in their object names; colourCharts() hands out one
// colour for each.
constexpr int LegendsInGroup = 3;

const QString LegendAddress = QStringLiteral("address");

bool showsPicture(const QLabel *label)
{
    return !label->pixmap(Qt::ReturnByValue).isNull();
}

// The first label below a widget: its children first, then their children, and so on.
QLabel *firstLabelBelow(QWidget *widget)
{
    QList<QObject *> level = widget->children();
    while (!level.isEmpty()) {
        QList<QObject *> next;
        for (QObject *child : qAsConst(level)) {
            if (auto *label = qobject_cast<QLabel *>(child)) {
                return label;
            }
            next.append(child->children());
        }
        level = next;
    }
    return nullptr;
}

// findChildren also searches the legend's nested children; the label that shows a picture is
// passed over.
QLabel *firstLabelWithoutPicture(QWidget *widget)
{
    for (QLabel *label : widget->findChildren<QLabel *>()) {
        if (!showsPicture(label)) {
            return label;
        }
    }
    return nullptr;
}

} // namespace

CurveLegends::CurveLegends(QWidget *panel, const Ui::CurvePanel *form)
    : m_panel(panel)
    , ui(form)
{
}

CurveLegends::Reading CurveLegends::read()
{
    Reading reading;
    const CurveDescription description = CurveDescription::read();
    // An unreadable description leaves the legends as the form has them and returns no addresses
    // and an interval of 0.
    if (description.status != CurveDescription::Status::Ok) {
        return reading;
    }
    const QString nameKey = DeviceDescription::nameKey();
    for (const QString &group : LegendGroupNames) {
        for (int n = 1; n <= LegendsInGroup; ++n) {
            if (QWidget *legend =
                    m_panel->findChild<QWidget *>(QStringLiteral("widget%1%2").arg(group).arg(n))) {
                legend->hide();
            }
        }
    }

    // A group widget is taken once it has an "items" property; with all three taken, a group falls
    // back on lblCurve with index -1, which is shown and named but shows no legend.
    const QList<QWidget *> groupWidgets = {ui->widgetGroup1, ui->widgetGroup2, ui->widgetGroup3};
    int showInterval = 0;
    for (const CurveDescription::Group &group : description.groups) {
        QWidget *widget = ui->lblCurve;
        int index = -1;
        for (int i = 0; i < groupWidgets.size(); ++i) {
            if (!groupWidgets.at(i)->property("items").isValid()) {
                widget = groupWidgets.at(i);
                index = i;
                break;
            }
        }
        widget->show();
        for (const QString &key : {QStringLiteral("ename"), QStringLiteral("cname")}) {
            if (group.has(key)) {
                widget->setProperty(key.toLatin1().constData(), group.text(key));
            }
        }
        // A QLabel fallback only keeps the names as properties; a group widget's title is the
        // first label found breadth first beneath it.
        if (!qobject_cast<QLabel *>(widget)) {
            if (QLabel *title = firstLabelBelow(widget)) {
                title->setText(widget->property(nameKey.toLatin1().constData()).toString());
            }
        }
        // An unusable text paces the charts as it paces the polling worker, rather than
        // leaving the charts without a refresh.
        if (group.showInterval() > 0) {
            showInterval = group.showInterval();
        }
        // A group without items ends the reading: later groups are neither shown nor titled, and
        // this widget gets no "items" property.
        if (!group.hasItems) {
            break;
        }

        QVariantList items;
        for (int k = 0; k < group.items.size(); ++k) {
            const QVariantMap &item = group.items.at(k);
            // Item k goes to legend k+1 of its group, so the item order in the file decides which
            // legend shows which address.
            if (item.value(QStringLiteral("visible")).toString() == QLatin1String("1") &&
                index >= 0) {
                const QString name =
                    QStringLiteral("widget%1%2").arg(LegendGroupNames.at(index)).arg(k + 1);
                if (auto *legend = m_panel->findChild<QWidget *>(name)) {
                    legend->show();
                    legend->setProperty("address", item.value(LegendAddress));
                    QLabel *text = firstLabelWithoutPicture(legend);
                    if (text && item.contains(nameKey)) {
                        text->setText(item.value(nameKey).toString());
                    }
                }
            }
            // Addresses are collected whether or not the item is visible, and empty items stay out
            // of the list translate() searches.
            if (CurveDescription::hasAddress(item)) {
                reading.trackedAddresses.append(
                    CurveDescription::hexAddress(item.value(LegendAddress).toString()));
            }
            if (!item.isEmpty()) {
                items.append(item);
            }
        }
        widget->setProperty("items", items);
    }

    // The last group giving a positive interval wins, and only when the description was read to
    // its end.
    if (description.complete && showInterval > 0) {
        reading.showInterval = showInterval;
    }
    return reading;
}

void CurveLegends::colourCharts(const QList<DateTimeValueCurvePanel *> &charts)
{
    const QList<QColor> colours = {QColor(48, 125, 179, 125), QColor(223, 131, 2, 125),
                                   QColor(0, 100, 0, 125)};
    for (int i = 0; i < LegendGroupNames.size(); ++i) {
        for (int n = 1; n <= LegendsInGroup; ++n) {
            const QWidget *legend = m_panel->findChild<QWidget *>(
                QStringLiteral("widget%1%2").arg(LegendGroupNames.at(i)).arg(n));
            // A legend that cannot be found is coloured under key 0; legend n of each group gets
            // colour n-1 in the i-th chart.
            const int key =
                legend ? CurveDescription::hexAddress(legend->property("address").toString()) : 0;
            charts.at(i)->colors.insert(key, colours.at(n - 1));
        }
    }
}

void CurveLegends::translate()
{
    const QString nameKey = DeviceDescription::nameKey();
    const QByteArray key = nameKey.toLatin1();
    // Only group widgets that read() marked with "items" are relabelled; the title is their first
    // direct child label.
    for (QWidget *group : {ui->widgetGroup1, ui->widgetGroup2, ui->widgetGroup3}) {
        const QVariant items = group->property("items");
        if (!items.isValid()) {
            continue;
        }
        if (QLabel *title = group->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
            title->setText(group->property(key.constData()).toString());
        }
        const QList<QWidget *> legends =
            group->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget *legend : legends) {
            // Hidden only with the page: a legend of a page not on screen is relabelled too.
            const QVariant address = legend->property("address");
            if (legend->isHidden() || !address.isValid()) {
                continue;
            }
            // Only a legend with exactly two labels is relabelled: its text is whichever of them
            // shows no picture.
            const QList<QLabel *> labels = legend->findChildren<QLabel *>();
            if (labels.size() != 2) {
                continue;
            }
            QLabel *text = showsPicture(labels.first()) ? labels.last() : labels.first();
            for (const QVariant &entry : items.toList()) {
                const QVariantMap item = entry.toMap();
                // The first item with the legend's address supplies its name; without a name for
                // this language the text stays as it was.
                if (item.value(LegendAddress) == address) {
                    if (item.contains(nameKey)) {
                        text->setText(item.value(nameKey).toString());
                    }
                    break;
                }
            }
        }
    }
}
