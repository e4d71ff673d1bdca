#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

class DeviceTree;
class FaultTicker;
class HeaderLogo;
class PageFactory;
class QThread;
class QTimer;

namespace Ui {
class Home;
}

// The main window: a frameless window that fills its screen, with the menu over the
// stacked pages, the device column with the serial port panel, and the alarm and fault
// ticker at its foot. It builds and wires the pages; the pages own their behaviour, the
// device column's DeviceTree the tree, FaultTicker the foot's lines and ExternalTools the
// documents and programs opened beside the window.
class Home : public QWidget
{
    Q_OBJECT
public:
    // The pages above the shell come from `pages`.
    explicit Home(PageFactory &pages, QWidget *parent = nullptr);
    ~Home() override;

    // Opens the help document (key "help") or the file that the element `key` of
    // "app.xml" names, with the desktop's default handler.
    void openExternal(const QString &key);

    // Takes the whole available area of its screen. Without a window manager a maximize
    // request is never granted; this fills the screen either way.
    void fillScreen();

    // Shows the logo of the branding file "ed.dat" in the header.
    void loadLogoInfo();

    // A thread whose worker calls into the device link. The window stops it before it
    // releases the link.
    void addLinkWorker(QThread *thread);

    // What the pages stand in. A page built as its child is styled once; a page built
    // without a parent had every widget of it styled anew when it joined the window, which
    // cost the first screen a tenth of its start-up.
    QWidget *pageHolder() const;

    // Builds the pages other than the main page now, unless they stand already. The window
    // builds them itself right after its first paint, and before a menu button shows one.
    void createOtherPages();
    bool pagesAreComplete() const { return m_pageFactory == nullptr; }

signals:
    void moveStart();
    void moveEnd();
    // The application property "device" was set to a newly selected entry.
    void deviceSelected();
    // Who records the selected device's curves changed: the main page's curve panel
    // (true) while that page reads the device, the curve-polling worker otherwise.
    void selectedCurveRecorder(bool byPanel);
    // Every page stands (createOtherPages).
    void pagesComplete();

public slots:
    // Told by the curve panel; handed on to the curve-polling worker, now or at its start.
    void setSelectedCurveRecorder(bool byPanel);
    void windowStatusButtonClick();
    void equipToggle(bool expand);
    void equipClicked();
    void btnMenuClicked();
    // A search starts: the device entries go and every row of Device becomes inactive.
    void rescanEquip();
    // A search ended: the device entries are published as "devices".
    void rescanEquipFinished();
    void changeLanguage();
    // Starts a round of the online probe over the device entries unless one runs or a
    // search does; marks them all answering while the port is closed.
    void checkDeviceOnline();
    void checkDeviceOnlineResult(int server, bool online);
    void showChangeLogInfoDlg();
    void targetDeviceList();
    // Keeps the newest two alarm texts (level 0 or below) and the newest two faults.
    void recordFault(int level, const QString &text);
    // Empties the ticker at once: the texts belonged to a device no longer heard.
    void clearFaults();
    void timeoutShowFault();
    void adjustArea();
    // A unit took another RS485 address: its entry and stored row go with it.
    void moveDevice(int from, int to);
    // One search result: `result` is the ParallelMode the address reported, -1 for none.
    void refreshEquip(int address, int result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void startCurvePolling();
    void portStateChanged();
    enum Edge { Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, EdgeCount };

    void createPages(PageFactory &pages);
    void addPage(QWidget *page, const QString &objectName);
    void showLanguageOnButton();
    void computeEdges();
    void updateCursor(const QPoint &pos);
    bool startsDrag(const QPoint &pos) const;
    void stopLinkWorkers();

    Ui::Home *ui;
    bool m_dragging = false;
    QPoint m_pressPos;
    QRect m_edges[EdgeCount];
    QString m_language;
    HeaderLogo *m_logo = nullptr;
    FaultTicker *m_ticker = nullptr;
    DeviceTree *m_tree = nullptr;
    // The curve-polling thread, started with the first tree; stopped with the other workers.
    QThread *m_curvePolling = nullptr;
    bool m_selectedCurveByPanel = true;
    QList<QPointer<QThread>> m_linkWorkers;
    // Until the pages other than the main page stand: the factory that builds them.
    PageFactory *m_pageFactory = nullptr;
    bool m_otherPagesQueued = false;
};
