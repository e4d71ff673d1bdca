#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QTimer;

// Plays the user in front of the program's dialogs, the one way every test does. It is told of
// each dialog by the dialog's own showing and acts from inside the dialog's modal loop, as a
// user would: answers each message box and keeps what it said, names a file in a file dialog,
// or does one thing to a dialog of a named class. After an answer it looks again while the box
// stays open (a message that took over the open box). It never makes a box itself, so a
// message that no box would show is missing. Every watcher alive notes every box that shows;
// one of them answers it.
class MessageWatcher : public QObject
{
public:
    // Something done in front of an open box instead of the usual answer.
    using Step = std::function<void(QDialog *box)>;
    using Action = std::function<void(QWidget *dialog)>;

    explicit MessageWatcher(QObject *parent = nullptr);
    // The user in front of a file dialog too: types `fileName` there (an empty one cancels it),
    // and closes any other modal dialog.
    explicit MessageWatcher(const QString &fileName, QObject *parent = nullptr);
    // Does `action` once to the first visible window that inherits `className`, and nothing
    // else: no box is answered or noted.
    MessageWatcher(const char *className, Action action, QObject *parent = nullptr);
    ~MessageWatcher() override;

    // One "title|text" entry per box shown, in order.
    QStringList messages;
    // The window each of those boxes was over.
    QList<QPointer<QWidget>> parents;

    // Ok where the box has it; else the button that answers a question: "btnNo" (as Enter
    // would) or "btnYes"; a button the box does not show closes it as Escape would.
    QString questionAnswer = QStringLiteral("btnNo");
    // Runs once, in front of the next box, after it was read and before it is answered.
    std::function<void()> meanwhile;
    // A script: each open box, or the same box still open after the last step, takes the next
    // step instead of the usual answer. A box still open once the script has ended is closed
    // after a while, so a script that misses one cannot hang the test.
    QList<Step> steps;

    // Whether it answers file dialogs, with `fileName`: the whole path, typed at once; an
    // empty one cancels the dialog.
    bool answersFileDialogs = false;
    QString fileName;
    // Each file dialog's title and the folder it opened in.
    QStringList fileDialogs;
    QStringList fileDialogFolders;
    // Whether it closes, as Escape would, modal dialogs of any other kind; their classes.
    bool closesOtherDialogs = false;
    QStringList otherDialogs;

    QStringList titles() const;
    QStringList texts() const;
    // The texts alone, joined by line feeds.
    QString allText() const;
    // The script ran to its end, and whether a box had to be closed after it.
    bool finished() const { return steps.isEmpty(); }
    bool forced() const { return m_forced; }
    // The action for a named dialog has been done.
    bool seen() const { return m_acted; }

    // The message box on screen, or null; found among the windows, never made.
    static QDialog *shownBox();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void note(QDialog *box);
    void lookSoon();
    void look();
    void answer(QDialog *box);
    void answerFileDialog(QDialog *dialog);
    bool act();

    bool m_answersBoxes = true;
    QByteArray m_actOn;
    Action m_action;
    bool m_acted = false;
    bool m_lookQueued = false;
    bool m_scripted = false;
    bool m_forced = false;
    QTimer *m_leftOpen = nullptr;
};
