#pragma once

#include <QObject>
#include <QVariantMap>

class LogReader;

// Reloads a device's recent curve from the table Curve when the device is selected: the
// rows of its newest recording within a day of its newest row, newest first, then an
// empty map as the end marker. Runs once in the curve panel's reload thread and then ends
// that thread. The device is the dynamic property "server", set before the thread starts.
class ReadDbCurveThread : public QObject
{
    Q_OBJECT

public:
    explicit ReadDbCurveThread(QObject *parent = nullptr);
    ~ReadDbCurveThread() override;

signals:
    void readCurveData(QVariantMap row);

public slots:
    void doRead();

private:
    LogReader *m_store = nullptr;
};
