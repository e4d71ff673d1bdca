/*
 * Watches every window that shows across the application and, through a queued call, acts inside
 * the modal loop of the dialog that just opened. It either answers message boxes, recording their
 * title and text, or follows the test's script of steps, or fills in or closes other modal
 * dialogs, or does one action on a window of a named class. look() picks among these on each
 * round. The single-shot timer closes a box that a finished script left open and sets forced().
 * m_lookQueued keeps at most one look pending at a time.
 */
#include "messagewatcher.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

namespace {

// A script that missed a box leaves it open this long before it is closed for the test.
constexpr int LeftOpenMs = 3000;
// A file dialog that does not take the name is given up rather than answered for ever.
constexpr int MostFileDialogs = 20;

} // namespace

MessageWatcher::MessageWatcher(QObject *parent)
    : QObject(parent)
    , m_leftOpen(new QTimer(this))
{
    m_leftOpen->setSingleShot(true);
    m_leftOpen->setInterval(LeftOpenMs);
    connect(m_leftOpen, &QTimer::timeout, this, [this] {
        if (QDialog *box = shownBox()) {
            m_forced = true;
            // done(0) ends the box's modal loop from outside, so a script that missed a box still
            // lets the test go on.
            box->done(0);
        }
    });
    qApp->installEventFilter(this);
    // A box already open when the watcher comes.
    if (QDialog *box = shownBox()) {
        note(box);
    }
    lookSoon();
}

MessageWatcher::MessageWatcher(const QString &fileName, QObject *parent)
    : MessageWatcher(parent)
{
    answersFileDialogs = true;
    this->fileName = fileName;
    closesOtherDialogs = true;
}

MessageWatcher::MessageWatcher(const char *className, Action action, QObject *parent)
    : MessageWatcher(parent)
{
    m_answersBoxes = false;
    // The delegating constructor may already have noted a box that was open, so the notes are
    // emptied again for a watcher that notes nothing.
    messages.clear();
    parents.clear();
    m_actOn = className;
    m_action = std::move(action);
}

MessageWatcher::~MessageWatcher()
{
    qApp->removeEventFilter(this);
}

QStringList MessageWatcher::titles() const
{
    QStringList titles;
    for (const QString &message : messages) {
        // The title is whatever comes before the first "|"; texts() takes everything after it, so
        // a "|" inside the text stays part of the text.
        titles.append(message.section(QLatin1Char('|'), 0, 0));
    }
    return titles;
}

QStringList MessageWatcher::texts() const
{
    QStringList texts;
    for (const QString &message : messages) {
        texts.append(message.section(QLatin1Char('|'), 1));
    }
    return texts;
}

QString MessageWatcher::allText() const
{
    return texts().join(QLatin1Char('\n'));
}

QDialog *MessageWatcher::shownBox()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->inherits("MsgBox")) {
            // The first visible top-level window of class MsgBox is the one used; it gives null if
            // that window is not a QDialog.
            return qobject_cast<QDialog *>(window);
        }
    }
    return nullptr;
}

bool MessageWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isWindow()) {
        if (m_answersBoxes && watched->inherits("MsgBox")) {
            note(static_cast<QDialog *>(watched));
        }
        lookSoon();
    }
    // Returning false lets every event through unchanged, since the watcher only looks at events.
    return false;
}

void MessageWatcher::note(QDialog *box)
{
    if (!m_answersBoxes) {
        return;
    }
    const auto *text = box->findChild<QTextBrowser *>(QStringLiteral("txtText"));
    messages.append(box->windowTitle() + QLatin1Char('|') +
                    (text ? text->toPlainText() : QString()));
    parents.append(box->parentWidget());
}

void MessageWatcher::lookSoon()
{
    // A dialog shows before its modal loop runs; what closes it must come from inside that
    // loop, or the loop would wait for a dialog that is gone.
    if (m_lookQueued) {
        return;
    }
    m_lookQueued = true;
    // The queued call runs once the dialog's own event loop handles events, so whatever answers
    // the dialog does so from inside that loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_lookQueued = false;
            look();
        },
        Qt::QueuedConnection);
}

void MessageWatcher::look()
{
    if (!m_actOn.isEmpty()) {
        act();
        return;
    }
    // The QPointer turns null if a step or an answer deletes the box, so the visibility check
    // below is made safely.
    if (QPointer<QDialog> box = shownBox()) {
        if (!steps.isEmpty()) {
            m_scripted = true;
            m_leftOpen->stop();
            steps.takeFirst()(box);
        } else if (m_scripted) {
            if (!m_leftOpen->isActive()) {
                m_leftOpen->start();
            }
            return;
        } else {
            answer(box);
        }
        if (box && box->isVisible()) {
            lookSoon();
        }
        return;
    }
    // Other dialogs are handled only when no message box is showing, and only when one of them is
    // the active modal widget.
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        return;
    }
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        if (answersFileDialogs) {
            answerFileDialog(dialog);
        }
    } else if (auto *other = qobject_cast<QDialog *>(modal)) {
        if (closesOtherDialogs) {
            otherDialogs.append(QString::fromLatin1(other->metaObject()->className()));
            other->reject();
        }
    }
}

bool MessageWatcher::act()
{
    if (m_acted) {
        return false;
    }
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // The first visible match receives the action, and m_acted stops any further match from
        // receiving it.
        if (window->isVisible() && window->inherits(m_actOn.constData())) {
            m_acted = true;
            m_action(window);
            return true;
        }
    }
    return false;
}

void MessageWatcher::answer(QDialog *shown)
{
    QPointer<QDialog> box = shown;
    if (!m_answersBoxes) {
        return;
    }
    if (meanwhile) {
        // meanwhile is moved out and cleared before it runs, so it runs only once even if it opens
        // another box that starts a new look.
        const std::function<void()> once = std::move(meanwhile);
        meanwhile = nullptr;
        once();
    }
    // meanwhile may have closed or deleted the box, and then nothing is left to answer.
    if (!box || !box->isVisible()) {
        return;
    }
    auto *ok = box->findChild<QPushButton *>(QStringLiteral("btnOk"));
    if (ok && ok->isVisible()) {
        ok->click();
        return;
    }
    auto *answer =
        questionAnswer.isEmpty() ? nullptr : box->findChild<QPushButton *>(questionAnswer);
    if (answer && answer->isVisible()) {
        answer->click();
        return;
    }
    // A box that shows neither Ok nor the chosen button is rejected, as Escape would do.
    box->reject();
}

void MessageWatcher::answerFileDialog(QDialog *shown)
{
    auto *dialog = qobject_cast<QFileDialog *>(shown);
    fileDialogs.append(dialog->windowTitle());
    fileDialogFolders.append(dialog->directory().absolutePath());
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // The title and the folder are recorded before this check, so even a cancelled dialog appears
    // in fileDialogs. After twenty dialogs, every further one is rejected.
    if (fileName.isEmpty() || !name || fileDialogs.size() > MostFileDialogs) {
        dialog->reject();
        return;
    }
    name->setText(fileName);
    static_cast<QDialog *>(dialog)->accept();
}
