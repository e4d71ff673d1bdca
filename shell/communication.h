#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

namespace Ui {
class Communication;
}

// The page of the serial settings and of the selected device's Modbus traffic.
// Every change of a setting is written at once to the settings file
// "communication", which the link reads whenever it opens the port.
class Communication : public QWidget
{
    Q_OBJECT

public:
    explicit Communication(QWidget *parent = nullptr);
    ~Communication() override;

    // Sets the form's texts again after a language switch.
    Q_INVOKABLE void translate();

    // Pins the page's clock for the pairing of requests and replies; an invalid
    // time returns to the real clock.
    static void setNowForTesting(const QDateTime &fixed);

    // Lines the traffic log keeps, the newest; recording for days must not eat the memory.
    static constexpr int TrafficLines = 4000;

signals:
    void scanResult(int server, int result);
    void reConfigDeviceComm();
    void commOpenStatusChanged(QString status);
    // Declared for the main window's wiring; nothing on this page starts a
    // search or a connection.
    void searchDevice();
    void connectDevice();

public slots:
    void loadConfig();
    void saveConfig();
    void onComboboxSelectedChanged(int index);
    void onBtnRecordDataClicked();
    void reportLog(bool isReply, int server, int address, QByteArray data);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setRecordSwitch(const QString &styleTemplate);
    QString logLine(const QDateTime &time, const QString &direction, int server, int address,
                    const QByteArray &data) const;
    void dropStaleRequests(const QDateTime &now);
    // The request's text with the data bytes of a write to a password register as "**".
    QByteArray maskPasswords(const QByteArray &request) const;
    // The registers of the parameter page's password inputs, from "parameter.xml".
    static QSet<int> readPasswordRegisters();

    Ui::Communication *ui;
    QList<QVariantMap> pendingRequests;
    QSet<int> passwordRegisters;
    bool saving = false;
    bool loading = false;
    bool recording = false;
};
