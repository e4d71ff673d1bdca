#pragma once

#include <QStringList>
#include <QWidget>

class QFileSystemWatcher;
class QTimer;

namespace Ui {
class SearchDevicePanel;
}

// The panel under the device tree: picks the serial port, opens and closes it,
// and starts a device search over a range of server addresses.
class SearchDevicePanel : public QWidget
{
    Q_OBJECT

public:
    explicit SearchDevicePanel(QWidget *parent = nullptr);
    ~SearchDevicePanel() override;

    // Sets the form's texts again after a language switch.
    void translate();

    // The ports the user can choose: those the system lists, in its order, and
    // the port the settings file names when that device exists, since the
    // system's list leaves out virtual ports.
    static QStringList offeredPorts();

    // Starts the system's port scan on a thread of its own; the next panel built lists its
    // ports from it instead of waiting for a scan of its own. The program calls it as it
    // starts, before it builds the window.
    static void scanPortsAhead();

    // How long a search of the panels made from now on may go without a report before it is
    // given up; 0 restores the default. For tests that shorten the link's timeouts alike: the
    // program itself never calls it.
    static void setSearchSilenceMs(int milliseconds);

    // From a search's start until its last address reports or it is given up.
    bool isSearching() const { return m_searching; }

    // The last server address of the search most recently started; 0 before
    // the first. The device tree finishes a search on this address's result.
    int searchEndAddress() const { return m_searchEndAddress; }

signals:
    void searchDevice();
    void scanResult(int server, int result);
    // Emitted only when a search ends without the result of its last address
    // (port lost, or the link never reported it), so the tree can publish what
    // it found; a complete search is recognised by searchEndAddress().
    void searchDeviceFinished();

public slots:
    void onBtnOpenCommClicked();
    void loadCommConfig();
    void reconnectDeviceResult(bool ok);
    void onBtnSearchClicked();
    void searchDeviceProgress(int server);
    // Scans the ports again; runs when a watched folder changed, or on a period where no
    // folder can be watched.
    void readAvaiablePort();
    void deviceConnChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showSwitch(bool open);
    void endSearch();
    void abandonSearch();
    void watchPortFolders();
    // Fills the list the first time only.
    void listPorts();
    // The foot's notice of the port that went away, in the language on screen.
    QString lostPortText() const;

    Ui::SearchDevicePanel *ui;
    QTimer *m_portListTimer = nullptr;
    QTimer *m_portSettle = nullptr;
    QFileSystemWatcher *m_portWatcher = nullptr;
    QTimer *m_searchWatchdog = nullptr;
    bool m_searching = false;
    int m_searchEndAddress = 0;
    bool m_portsListed = false;
    // The port whose loss the foot tells, while it does.
    QString m_lostPort;
};
