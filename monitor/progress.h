#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class QPixmap;

namespace Ui {
class Progress;
}

// The common frame of the power-flow panel's gauges: a picture between two thin strips and
// a caption in two languages below. The panel binds each gauge to one register.
class Progress : public QWidget
{
    Q_OBJECT

public:
    explicit Progress(QWidget *parent = nullptr);
    ~Progress() override;

    void setCaption(const QString &cn, const QString &en);
    void translate();
    QString captionText() const;

    // The percentage to show; the owner passes the register unchanged, so it may lie
    // outside 0..100.
    virtual void setValue(int percent) = 0;
    // Shows no reading at all: the gauge of a device that is no longer heard or selected.
    virtual void clear() = 0;

    // The register the gauge shows, 0 for none; kept for the owner and never used here.
    int registerAddress() const { return m_registerAddress; }
    void setRegisterAddress(int address) { m_registerAddress = address; }

protected:
    void resizeEvent(QResizeEvent *event) override;

    QLabel *pictureLabel() const;
    void setPicture(const QPixmap &picture);
    void setPictureStyle(const QString &styleSheet);
    QFont captionFont() const;
    void hideStrips();

private:
    int m_registerAddress = 0;
    Ui::Progress *ui;
    QString m_captionCn;
    QString m_captionEn;
};
