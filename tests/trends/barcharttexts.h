#pragma once

// What the bar chart's tests read off the chart and build their expected bars from.

#include <QLabel>
#include <QList>
#include <QStringList>
#include <QWidget>

// The texts of the chart's labels prefix1 .. prefix<count>, "<missing>" for a label the form
// lacks, so a lost label fails the comparison instead of shortening the list.
inline QStringList labelTexts(const QWidget &chart, const QString &prefix, int count)
{
    QStringList texts;
    for (int i = 1; i <= count; ++i) {
        const auto *label = chart.findChild<QLabel *>(prefix + QString::number(i));
        texts << (label ? label->text() : QStringLiteral("<missing>"));
    }
    return texts;
}

template<typename T>
QList<T> repeated(int count, const T &value)
{
    QList<T> list;
    for (int i = 0; i < count; ++i) {
        list.append(value);
    }
    return list;
}
