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
    // window when that call names none); later parents are ignored.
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
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Kind { Error, Info, Question };

    static int run(Kind kind, const QString &title, const QString &text);
    void dress(Kind kind, const QString &title, const QString &text);

    Ui::MsgBox *ui;
    // Bumped at every dressing: a question whose modal loop ends under
    // another message's dressing has not been answered yet.
    quint64 m_dressing = 0;

    static QPointer<MsgBox> s_instance;
    static QPointer<QWidget> s_mainWindow;
};
