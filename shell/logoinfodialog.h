#pragma once

#include <QDialog>

class QLineEdit;

namespace Ui {
class LogoInfoDialog;
}

// Writes the branding file "ed.dat": four Base64 lines (title, copyright, logo
// picture, product picture). Fields left empty keep what the file already holds.
class LogoInfoDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LogoInfoDialog(QWidget *parent = nullptr);
    ~LogoInfoDialog() override;

    // Starts every run with fresh captions and empty fields; 1 when the file was saved.
    int exec() override;

    static QString brandingFile();

public slots:
    void onBtnOkClicked();
    void onBtnLogoImageClicked();
    void onBtnProductImageClicked();

private:
    void choosePicture(QLineEdit *target);

    Ui::LogoInfoDialog *ui;
};
