#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Plays the user in front of the modal dialogs: answers each message box with Ok and the
// file dialog with the given name (an empty one cancels), and notes what they showed.
class DialogDriver : public QObject
{
public:
    explicit DialogDriver(const QString &fileName = QString());

    QStringList boxes;
    QStringList fileDialogs;
    // The folder each file dialog opened in.
    QStringList fileDialogFolders;

private:
    void poll();

    QString m_fileName;
    QTimer m_timer;
};
