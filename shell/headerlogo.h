#pragma once

#include <QObject>
#include <QPixmap>

class LogoInfoDialog;
class QLabel;
class QWidget;

// The logo in the window's head: the picture the form starts with, "pic/logo.png" when
// installed, and the logo of the branding file "ed.dat", which its dialog edits.
class HeaderLogo : public QObject
{
    Q_OBJECT
public:
    // Shows in `label`, never taller than `head`; the dialog opens over `window`.
    HeaderLogo(QLabel *label, QWidget *head, QWidget *window);

    // Shows the logo of the branding file "ed.dat".
    void loadBranding();
    // Opens the branding dialog and shows its logo when it was changed.
    void editBranding();
    void show(const QPixmap &logo);
    // Fits the logo to the label's width again.
    void fit();

private:
    QLabel *m_label;
    QWidget *m_head;
    QPixmap m_logo;
    LogoInfoDialog *m_dialog;
};
