/*
 * Builds the curve recording page from its designer form, sets its record and export button texts
 * in the current language, and hands out its four curve choosers.
 */
#include "curve.h"

#include "ui_curve.h"

Curve::Curve(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Curve)
{
    ui->setupUi(this);
}

Curve::~Curve()
{
    delete ui;
}

QList<QComboBox *> Curve::curveChoosers() const
{
    return {ui->cmbPowerCurve1, ui->cmbPowerCurve2, ui->cmbPowerCurve3, ui->cmbPowerCurve4};
}

void Curve::translate()
{
    ui->btnStart->setText(tr("Start record"));
    ui->btnStop->setText(tr("Stop record"));
    ui->btnExport->setText(tr("Export data"));
}
