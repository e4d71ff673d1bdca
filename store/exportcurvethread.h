#pragma once

#include <QString>
#include <QThread>

// Writes the selected device's recent curve to an .xlsx workbook: one row per sampling
// instant, newest first, one column per curve, from the rows that a reload of the device
// would show. Runs in the curve panel's export thread; the panel hands it the file name,
// the device and the language before the start, so the worker reads nothing of the
// window.
class ExportCurveThread : public QThread
{
    Q_OBJECT

public:
    // Curve names are taken from the first samples only.
    static constexpr int HeaderSamples = 100;

    ExportCurveThread();
    ~ExportCurveThread() override;

    void setFileName(const QString &fileName) { m_fileName = fileName; }
    QString fileName() const { return m_fileName; }
    // The server address of the selected device; without one the export does nothing.
    void setDevice(int address) { m_device = address; }
    int device() const { return m_device; }
    // "cn" heads the columns with the curves' Chinese names, anything else with the
    // English ones.
    void setLanguage(const QString &language) { m_language = language; }

signals:
    // `failure` says why, for the user: no samples, a stop at quit, a history that could not
    // be read whole, the file and the cause of a failed save.
    void exportCompleted(bool failed, const QString &failure);

public slots:
    void doExport();

private:
    // Empty when the workbook was saved, else why not.
    QString writeBook();

    QString m_fileName;
    QString m_language;
    int m_device = -1;
};
