/*
 * Answers whatever modal dialog is active, polling every 10 ms from a timer started in the
 * constructor. It records and confirms each MsgBox, types the given name into file dialogs while
 * noting their titles and folders, and rejects any other dialog, naming its class in boxes.
 */
#include "dialogdriver.h"

#include "msgbox.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>

DialogDriver::DialogDriver(const QString &fileName)
    : m_fileName(fileName)
{
    connect(&m_timer, &QTimer::timeout, this, &DialogDriver::poll);
    m_timer.start(10);
}

void DialogDriver::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *box = qobject_cast<MsgBox *>(modal)) {
        // Relies on the MsgBox having the children txtText and btnOk.
        boxes.append(box->windowTitle() + QStringLiteral(" | ") +
                     box->findChild<QTextBrowser *>(QStringLiteral("txtText"))->toPlainText());
        box->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        fileDialogs.append(dialog->windowTitle());
        fileDialogFolders.append(dialog->directory().absolutePath());
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // Typed as a user would, the whole path at once; a dialog that does not take it is
        // given up rather than waited on for ever.
        if (m_fileName.isEmpty() || !name || fileDialogs.size() > 20) {
            dialog->reject();
        } else {
            name->setText(m_fileName);
            static_cast<QDialog *>(dialog)->accept();
        }
    } else if (auto *other = qobject_cast<QDialog *>(modal)) {
        boxes.append(QStringLiteral("unexpected ") + other->metaObject()->className());
        other->reject();
    }
}
