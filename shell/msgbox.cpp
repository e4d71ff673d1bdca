#include "msgbox.h"

#include "ui_msgbox.h"

#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

namespace {

const QColor BorderColour(0x8A, 0x93, 0x9E);

const QString DefaultButtonStyle =
    QStringLiteral("QPushButton{border-image:url(:/mainpage/pic/mainpage/1_87.png);color:#FFFFFF;}"
                   "QPushButton:hover,QPushButton:focus{color:#FFFFFF;}"
                   "QPushButton:pressed{padding-top:2px;padding-left:2px;color:#E6F0FF;}");
const QString OtherButtonStyle =
    QStringLiteral("QPushButton{border-image:url(:/mainpage/pic/mainpage/1_99.png);color:#333333;}"
                   "QPushButton:hover,QPushButton:focus{color:#0E6E5C;}"
                   "QPushButton:pressed{padding-top:2px;padding-left:2px;color:#0E6E5C;}");

} // namespace

QPointer<MsgBox> MsgBox::s_instance;
QPointer<QWidget> MsgBox::s_mainWindow;

MsgBox::MsgBox(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::MsgBox)
{
    ui->setupUi(this);
    m_owner = parent;
    // Room for the border the box draws around itself.
    const QMargins margins = layout()->contentsMargins();
    layout()->setContentsMargins(qMax(1, margins.left()), qMax(1, margins.top()),
                                 qMax(1, margins.right()), qMax(1, margins.bottom()));
    connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnNo, &QPushButton::clicked, this, &QDialog::reject);
}

MsgBox::~MsgBox()
{
    delete ui;
}

MsgBox *MsgBox::instance(QWidget *parent)
{
    // A box parented to the main window dies with it; a later caller gets a
    // fresh one rather than a dangling pointer. Without a parent of its own it
    // sits over the main window, so it is centred there and never hides behind.
    if (!s_instance) {
        s_instance = new MsgBox(parent ? parent : s_mainWindow.data());
    }
    return s_instance;
}

void MsgBox::setMainWindow(QWidget *window)
{
    s_mainWindow = window;
}

int MsgBox::error(const QString &title, const QString &text)
{
    return run(Kind::Error, title, text);
}

int MsgBox::info(const QString &title, const QString &text)
{
    return run(Kind::Info, title, text);
}

int MsgBox::question(const QString &title, const QString &text)
{
    return run(Kind::Question, title, text);
}

int MsgBox::exec()
{
    ui->btnOk->setText(tr("Ok"));
    ui->btnYes->setText(tr("Yes"));
    ui->btnNo->setText(tr("No"));
    return QDialog::exec();
}

int MsgBox::run(Kind kind, const QString &title, const QString &text)
{
    // Pages show messages without knowing whether any box exists yet; a message
    // that found none would reach nobody.
    QPointer<MsgBox> box = instance();
    if (box->isVisible()) {
        // This call cannot wait: the open box's modal loop is already running.
        // A question would hand its Yes to nobody, or to the question that is
        // open, so it leaves the box alone; notices and errors take it over.
        if (kind != Kind::Question) {
            box->dress(kind, title, text);
        }
        return -1;
    }
    for (;;) {
        box->sitOver(box->raisingWindow());
        box->dress(kind, title, text);
        const quint64 mine = box->m_dressing;
        const int result = box->exec();
        if (!box) {
            // Destroyed with its parent while it was open.
            return kind == Kind::Question ? 0 : result;
        }
        // Back under its own parent: the window it sat over may go while the box lives on.
        if (box->parentWidget() != box->m_owner) {
            box->setParent(box->m_owner, box->windowFlags());
        }
        if (kind != Kind::Question || box->m_dressing == mine) {
            return result;
        }
        // An error or notice took the box over and has now been dismissed; the
        // question is still unanswered, so it is asked again.
    }
}

QWidget *MsgBox::raisingWindow() const
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != this && modal->isVisible()) {
        return modal;
    }
    QWidget *active = QApplication::activeWindow();
    if (active && active != this && active->isVisible()) {
        return active;
    }
    return m_owner;
}

void MsgBox::sitOver(QWidget *window)
{
    if (!window || window == parentWidget() || window == this) {
        return;
    }
    // A box over the main window while a dialog is open lies behind the dialog on some
    // window managers: the program looks frozen, as the box blocks the dialog, and a key
    // meant for the dialog answers the box. Parented to the dialog, the window system keeps
    // the box above it and centres it there.
    setParent(window, windowFlags());
}

void MsgBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Mapping a window does not lift it: without a window manager a box whose window was made
    // before the dialog's (an earlier message) would open beneath the dialog it blocks.
    lift();
    // Once the window system has it: on top and with the keyboard, so a key answers this box
    // and not the window beneath it.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) {
            comeForward();
        }
    });
}

bool MsgBox::event(QEvent *event)
{
    // The activation of a click on a dialog can come after the box that click raised has
    // shown: the dialog then lies over the box, which blocks it, and the program takes no
    // input at all. The box comes forward again over any window of the program; another
    // program the person turned to keeps the keyboard.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        QTimer::singleShot(0, this, [this] {
            const QWidget *active = QApplication::activeWindow();
            if (isVisible() && active && active != this) {
                comeForward();
            }
        });
    }
    return QDialog::event(event);
}

void MsgBox::comeForward()
{
    // Activation brings the box to the front with the keyboard where a window manager runs,
    // which keeps it above the window it is transient for; without one only raise() lifts it,
    // and raise() alone some platforms do not carry out.
    lift();
    activateWindow();
}

void MsgBox::lift()
{
    // Platforms that keep no stacking of windows say so at every raise().
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        raise();
    }
}

void MsgBox::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    // A solid panel with a border of its own, whatever the window beneath draws or the
    // language's texts leave uncovered.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(BorderColour);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void MsgBox::dress(Kind kind, const QString &title, const QString &text)
{
    const bool isQuestion = kind == Kind::Question;
    ui->btnOk->setVisible(!isQuestion);
    ui->btnYes->setVisible(isQuestion);
    ui->btnNo->setVisible(isQuestion);

    // The button drawn as the default one is the one Enter presses: a question's Yes drawn so
    // while Enter answers No would have a person press Enter for Yes.
    QPushButton *defaultButton = isQuestion ? ui->btnNo : ui->btnOk;
    for (QPushButton *button : {ui->btnOk, ui->btnYes, ui->btnNo}) {
        if (button != defaultButton) {
            button->setDefault(false);
            button->setStyleSheet(OtherButtonStyle);
        }
    }
    defaultButton->setDefault(true);
    defaultButton->setStyleSheet(DefaultButtonStyle);
    // A hidden button left with the focus would take the default role back
    // (Ok is auto-default) or answer a question by the space bar.
    defaultButton->setFocus(Qt::OtherFocusReason);

    const char *picture = ":/icon/info";
    if (kind == Kind::Error) {
        picture = ":/icon/error";
    } else if (isQuestion) {
        picture = ":/icon/question";
    }
    ui->lblPic->setPixmap(QPixmap(QLatin1String(picture)));
    ui->txtText->setText(text);
    setWindowTitle(title);
    ++m_dressing;
}
