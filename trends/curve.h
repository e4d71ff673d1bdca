#pragma once

#include <QWidget>

class QComboBox;

namespace Ui {
class Curve;
}

// The curve recording page. The main window stacks it as "widgetCurve", but no menu entry
// leads to it and nothing else shows it, so of this page only its building, its texts and its
// destruction ever take place: it samples nothing, records nothing and draws nothing, and its
// buttons are left unconnected. The live curves are the curve panel's, on the main page.
//
// Its curve choosers stay empty: they would be filled from a "curve.xml" under the root
// "node", and the program's "curve.xml" (the curve panel's) has the root "curve".
class Curve : public QWidget
{
    Q_OBJECT

public:
    explicit Curve(QWidget *parent = nullptr);
    ~Curve() override;

    Q_INVOKABLE void translate();

    QList<QComboBox *> curveChoosers() const;

private:
    Ui::Curve *ui;
};
