#pragma once

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

class LogoInfoDialog;
class PageFactory;
class QLabel;
class QThread;
class QTimer;

namespace Ui {
class Home;
}

// The main window: a frameless window that fills its screen, with the menu over the
// stacked pages, the device column with the serial port panel, and the alarm and fault
// ticker at its foot. It builds and wires the pages; the pages own their behaviour.
class Home : public QWidget
{
    Q_OBJECT
public:
    // The pages above the shell come from `pages`; without one, placeholders stand in.
    explicit Home(QWidget *parent = nullptr, PageFactory *pages = nullptr);
    ~Home() override;

    // Opens the help document (key "help") or the file that the element `key` of
    // "app.xml" names, with the desktop's default handler.
    void openExternal(const QString &key);

    // Shows the logo of the branding file "ed.dat" in the header.
    void loadLogoInfo();

    // A thread whose worker calls into the device link. The window stops it before it
    // releases the link.
    void addLinkWorker(QThread *thread);

signals:
    void moveStart();
    void moveEnd();
    // A device was selected in the device column.
    void deviceSelected();

public slots:
    void windowStatusButtonClick();
    void btnMenuClicked();
    void changeLanguage();
    void showChangeLogInfoDlg();
    void targetDeviceList();
    // Keeps the newest two alarm texts (level 0 or below) and the newest two faults.
    void recordFault(int level, const QString &text);
    void timeoutShowFault();
    void adjustArea();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    enum Edge { Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, EdgeCount };

    void createPages(PageFactory &pages);
    void addPage(QWidget *page, const QString &objectName);
    void showLanguageOnButton();
    void computeEdges();
    void updateCursor(const QPoint &pos);
    bool startsDrag(const QPoint &pos) const;
    void stopLinkWorkers();
    void showLogo(const QPixmap &logo);
    void fitLogo();
    static void rotateTicker(QLabel *label, const QStringList &texts);

    Ui::Home *ui;
    bool m_dragging = false;
    QPoint m_pressPos;
    QRect m_edges[EdgeCount];
    QString m_language;
    QPixmap m_logo;
    LogoInfoDialog *m_logoDialog = nullptr;
    QStringList m_alarmTexts;
    QStringList m_faultTexts;
    QTimer *m_tickerTimer = nullptr;
    QList<QPointer<QThread>> m_linkWorkers;
};
