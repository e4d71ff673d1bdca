#pragma once

#include <QDialog>
#include <QPointer>

namespace Ui {
class MsgBox;
}

// The one message dialog of the program. Every message re-dresses the same
// instance, so button texts follow the current language and nothing of one
// message leaks into the next.
class MsgBox : public QDialog
{
    Q_OBJECT

public:
    explicit MsgBox(QWidget *parent = nullptr);
    ~MsgBox() override;

    // The process-wide box, created with the parent of the first call (the main
    // window when that call names none); later parents are ignored. While a message
    // is open the box sits over the window that raised it (see run()) and goes back
    // to this parent afterwards.
    static MsgBox *instance(QWidget *parent = nullptr);
    // The window a box made by a message is parented to; the main window names
    // itself here when it is built.
    static void setMainWindow(QWidget *window);

    // Each shows the box, making it first when there is none (or its parent is
    // gone), runs it modally and returns 1 for Ok or Yes, 0 for No, the window's
    // close button or Escape, and -1 at once when the box is already open (see
    // question() for what an open question allows).
    static int error(const QString &title, const QString &text);
    static int info(const QString &title, const QString &text);
    // Answers 1 only when the user pressed the Yes of this very question.
    static int question(const QString &title, const QString &text);

public slots:
    int exec() override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    enum class Kind { Error, Info, Question };

    // Shows the message over the window that raised it: an open modal dialog (it blocks
    // every other window, so a box beneath it could be neither seen nor answered), else
    // the active window, else the box's own parent.
    static int run(Kind kind, const QString &title, const QString &text);
    QWidget *raisingWindow() const;
    // Puts the box over `window`: centred on it and kept above it by the window system.
    void sitOver(QWidget *window);
    void dress(Kind kind, const QString &title, const QString &text);
    // Brings the box to the front with the keyboard.
    void comeForward();
    // Puts the box's window over every other window of the program.
    void lift();

    Ui::MsgBox *ui;
    // Bumped at every dressing: a question whose modal loop ends under
    // another message's dressing has not been answered yet.
    quint64 m_dressing = 0;
    // The parent the box was made with, which it returns to after each message.
    QPointer<QWidget> m_owner;

    static QPointer<MsgBox> s_instance;
    static QPointer<QWidget> s_mainWindow;
};
