/*
 * Builds a page holding one centred grey label whose text comes from translate.
 */
#include "placeholderpage.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    m_label->setObjectName(QStringLiteral("lblPlaceholder"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color: rgb(144, 144, 144); font-size: 16pt;"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    // The first text is set through translate, so calling it again later resets the label in the
    // current language.
    translate();
}

void PlaceholderPage::translate()
{
    m_label->setText(tr("This page is not built yet."));
}
