#include "karvelresources.h"
#include "messagewatcher.h"
#include "msgbox.h"
#include "testmessages.h"
#include "testtime.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

// What the user sees of the box at one moment.
struct Look
{
    QString title;
    QString text;
    QStringList buttons;
    QString defaultButton;
    QImage picture;
};

Look lookOf(MsgBox *box)
{
    Look look;
    look.title = box->windowTitle();
    look.text = box->findChild<QTextBrowser *>(QStringLiteral("txtText"))->toPlainText();
    for (const char *name : {"btnOk", "btnYes", "btnNo"}) {
        auto *button = box->findChild<QPushButton *>(QLatin1String(name));
        if (button->isVisibleTo(box)) {
            look.buttons << button->text();
        }
        if (button->isDefault()) {
            look.defaultButton = button->text();
        }
    }
    look.picture =
        box->findChild<QLabel *>(QStringLiteral("lblPic"))->pixmap(Qt::ReturnByValue).toImage();
    return look;
}

void act(MsgBox *box, const QString &action)
{
    if (action == QLatin1String("escape") || action == QLatin1String("enter")) {
        // Keys go where the user's keys go: the focus widget, which passes them on.
        QWidget *target = QApplication::focusWidget();
        if (!target || target->window() != box) {
            target = box;
        }
        QTest::keyClick(target, action == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Escape);
    } else if (action == QLatin1String("space")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    } else if (action == QLatin1String("close")) {
        box->close();
    } else {
        const QString name = action == QLatin1String("ok")    ? QStringLiteral("btnOk")
                             : action == QLatin1String("yes") ? QStringLiteral("btnYes")
                                                              : QStringLiteral("btnNo");
        QTest::mouseClick(box->findChild<QPushButton *>(name), Qt::LeftButton);
    }
}

// Every message box that exists, found the way a user finds windows: without making one.
QList<MsgBox *> existingBoxes()
{
    QList<MsgBox *> boxes;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<MsgBox *>(window)) {
            boxes << box;
        }
    }
    return boxes;
}

MsgBox *shownBox()
{
    for (MsgBox *box : existingBoxes()) {
        if (box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

void removeEveryBox()
{
    qDeleteAll(existingBoxes());
}

using Step = std::function<void(MsgBox *)>;

// The user's script in front of the box while it waits in its modal loop: each step once the
// box is on screen, the next one at its next showing, or at once while it stays open.
void script(MessageWatcher *user, const QList<Step> &steps)
{
    for (const Step &step : steps) {
        user->steps << [step](QDialog *box) { step(qobject_cast<MsgBox *>(box)); };
    }
}

int run(const QString &kind, const QString &title, const QString &text)
{
    if (kind == QLatin1String("error")) {
        return MsgBox::error(title, text);
    }
    if (kind == QLatin1String("info")) {
        return MsgBox::info(title, text);
    }
    return MsgBox::question(title, text);
}

class ChineseButtons : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        if (qstrcmp(context, "MsgBox") != 0) {
            return QString();
        }
        if (qstrcmp(sourceText, "Ok") == 0) {
            return QStringLiteral("确定");
        }
        if (qstrcmp(sourceText, "Yes") == 0) {
            return QStringLiteral("是");
        }
        if (qstrcmp(sourceText, "No") == 0) {
            return QStringLiteral("否");
        }
        return QString();
    }
};

// How far the lightest or darkest pixel of a picture stands from its most common shade, in
// grey levels: a label drawn in the colour of its button is barely there.
int contrast(const QImage &image)
{
    QVector<int> counts(256, 0);
    QVector<int> levels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int level = qGray(image.pixel(x, y));
            ++counts[level];
            levels << level;
        }
    }
    const int common = int(std::max_element(counts.cbegin(), counts.cend()) - counts.cbegin());
    int farthest = 0;
    for (const int level : qAsConst(levels)) {
        farthest = qMax(farthest, qAbs(level - common));
    }
    return farthest;
}

// The shade of a button's face beside its label, where its picture shows.
QRgb faceBesideLabel(const QPushButton *button)
{
    const QImage face = const_cast<QPushButton *>(button)->grab().toImage();
    return face.pixel(face.width() / 12, face.height() / 2);
}

bool sameShade(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 24 && qAbs(qGreen(a) - qGreen(b)) < 24 &&
           qAbs(qBlue(a) - qBlue(b)) < 24;
}

// The share of the box's own pixels that the screen shows where the box stands: all of them
// when nothing lies over it.
double shownOnScreen(MsgBox *box)
{
    const QImage own = box->grab().toImage();
    const QImage screen = box->screen()->grabWindow(0).toImage();
    const QPoint at = box->mapToGlobal(QPoint(0, 0));
    int same = 0;
    int total = 0;
    for (int y = 2; y < own.height() - 2; y += 5) {
        for (int x = 2; x < own.width() - 2; x += 5) {
            ++total;
            same += screen.pixel(at + QPoint(x, y)) == own.pixel(x, y) ? 1 : 0;
        }
    }
    return total > 0 ? double(same) / total : 0;
}

} // namespace

class TestMsgBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void madeByTheMessage_data();
    void madeByTheMessage();
    void answers_data();
    void answers();
    void nothingCarriesOver();
    void buttonTextsFollowLanguage();
    void solidPanelAndLegibleButtons_data();
    void solidPanelAndLegibleButtons();
    void enterPressesTheButtonDrawnAsDefault_data();
    void enterPressesTheButtonDrawnAsDefault();
    void callWhileOpen_data();
    void callWhileOpen();
    void instanceKeepsFirstParent();
    void parentGoneGivesFreshBox();
    void overTheRaisingWindow_data();
    void overTheRaisingWindow();
    void aboveADialogMadeAfterIt();

private:
    QPointer<QWidget> m_owner;
};

void TestMsgBox::initTestCase()
{
    initKarvelResources();
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Without a window manager, asking for the keyboard of a window the server has not
        // mapped yet is refused; the window gets it once it is on screen.
        TestMessages::allow(
            QStringLiteral("^QXcbConnection: XCB error: 8 \\(BadMatch\\).*SetInputFocus"));
    }
    QVERIFY(existingBoxes().isEmpty());
    // No main window yet: the first message makes a box of its own and shows it.
    Look seen;
    MessageWatcher driver;
    script(&driver, {[&](MsgBox *box) {
        seen = lookOf(box);
        QVERIFY(!box->parentWidget());
        act(box, QStringLiteral("ok"));
    }});
    QCOMPARE(MsgBox::error(QStringLiteral("t"), QStringLiteral("before any window")), 1);
    QVERIFY(driver.finished());
    QCOMPARE(seen.text, QStringLiteral("before any window"));
    removeEveryBox();

    m_owner = new QWidget;
    MsgBox::setMainWindow(m_owner);
    MsgBox *box = MsgBox::instance(m_owner);
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), m_owner.data());
    QVERIFY(!box->isVisible());
}

void TestMsgBox::madeByTheMessage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");

    QTest::newRow("error, Ok") << "error"
                               << "ok" << 1;
    QTest::newRow("info, Escape") << "info"
                                  << "escape" << 0;
    QTest::newRow("question, Yes") << "question"
                                   << "yes" << 1;
    QTest::newRow("question, No") << "question"
                                  << "no" << 0;
    QTest::newRow("question, Enter is No") << "question"
                                           << "enter" << 0;
    QTest::newRow("question, close button") << "question"
                                            << "close" << 0;
}

void TestMsgBox::madeByTheMessage()
{
    QFETCH(QString, kind);
    QFETCH(QString, action);
    QFETCH(int, result);

    // Nobody made a box beforehand: the message makes one over the main window.
    QWidget mainWindow;
    MsgBox::setMainWindow(&mainWindow);
    removeEveryBox();
    QVERIFY(existingBoxes().isEmpty());

    Look seen;
    QWidget *parent = nullptr;
    MessageWatcher driver;
    script(&driver, {[&](MsgBox *box) {
        seen = lookOf(box);
        parent = box->parentWidget();
        act(box, action);
    }});
    QCOMPARE(run(kind, QStringLiteral("Made"), QStringLiteral("made by %1").arg(kind)), result);
    QVERIFY(driver.finished());
    QVERIFY(!driver.forced());
    QCOMPARE(seen.title, QStringLiteral("Made"));
    QCOMPARE(seen.text, QStringLiteral("made by %1").arg(kind));
    QCOMPARE(parent, &mainWindow);
    QCOMPARE(existingBoxes().size(), 1);
    QVERIFY(!shownBox());

    // The main window goes, and the box with it; the next message makes a new one.
    removeEveryBox();
    MsgBox::setMainWindow(m_owner);
    MsgBox::instance(m_owner);
}

void TestMsgBox::answers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<QString>("picture");

    const QStringList ok{QStringLiteral("Ok")};
    const QStringList yesNo{QStringLiteral("Yes"), QStringLiteral("No")};
    const QString error = QStringLiteral(":/icon/error");
    const QString info = QStringLiteral(":/icon/info");
    const QString question = QStringLiteral(":/icon/question");

    QTest::newRow("error, Ok") << "error"
                               << "ok" << 1 << ok << "Ok" << error;
    QTest::newRow("error, Enter") << "error"
                                  << "enter" << 1 << ok << "Ok" << error;
    QTest::newRow("error, Escape") << "error"
                                   << "escape" << 0 << ok << "Ok" << error;
    QTest::newRow("error, close button") << "error"
                                         << "close" << 0 << ok << "Ok" << error;
    QTest::newRow("info, Ok") << "info"
                              << "ok" << 1 << ok << "Ok" << info;
    QTest::newRow("info, Escape") << "info"
                                  << "escape" << 0 << ok << "Ok" << info;
    // After a notice the hidden Ok must neither keep the default role nor the focus.
    QTest::newRow("question, Space presses the focused No")
        << "question"
        << "space" << 0 << yesNo << "No" << question;
    QTest::newRow("question, Yes") << "question"
                                   << "yes" << 1 << yesNo << "No" << question;
    QTest::newRow("question, No") << "question"
                                  << "no" << 0 << yesNo << "No" << question;
    QTest::newRow("question, Enter is No") << "question"
                                           << "enter" << 0 << yesNo << "No" << question;
    QTest::newRow("question, Escape") << "question"
                                      << "escape" << 0 << yesNo << "No" << question;
    QTest::newRow("question, close button") << "question"
                                            << "close" << 0 << yesNo << "No" << question;
}

void TestMsgBox::answers()
{
    QFETCH(QString, kind);
    QFETCH(QString, action);
    QFETCH(int, result);
    QFETCH(QStringList, buttons);
    QFETCH(QString, defaultButton);
    QFETCH(QString, picture);

    Look seen;
    MessageWatcher driver;
    script(&driver, {[&](MsgBox *box) {
        seen = lookOf(box);
        act(box, action);
    }});
    const QString text = QStringLiteral("Text of %1").arg(kind);
    QCOMPARE(run(kind, QStringLiteral("Title"), text), result);
    QVERIFY(driver.finished());
    QVERIFY(!driver.forced());
    QVERIFY(!MsgBox::instance()->isVisible());

    QCOMPARE(seen.title, QStringLiteral("Title"));
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.buttons, buttons);
    QCOMPARE(seen.defaultButton, defaultButton);
    QVERIFY(!seen.picture.isNull());
    QCOMPARE(seen.picture, QPixmap(picture).toImage());
}

void TestMsgBox::nothingCarriesOver()
{
    QList<Look> seen;
    const Step lookAndAnswer = [&](MsgBox *box) {
        seen << lookOf(box);
        act(box, QStringLiteral("enter"));
    };
    MessageWatcher driver;
    script(&driver, {lookAndAnswer, lookAndAnswer, lookAndAnswer});
    QCOMPARE(MsgBox::error(QStringLiteral("E"), QStringLiteral("<b>bold</b> error")), 1);
    QCOMPARE(MsgBox::question(QStringLiteral("Q"), QStringLiteral("plain question")), 0);
    QCOMPARE(MsgBox::info(QStringLiteral("I"), QStringLiteral("a < b")), 1);
    QVERIFY(driver.finished());

    QCOMPARE(seen.size(), 3);
    // Rich text is recognised as such, plain text stays plain.
    QCOMPARE(seen[0].text, QStringLiteral("bold error"));
    QCOMPARE(seen[1].buttons, QStringList({QStringLiteral("Yes"), QStringLiteral("No")}));
    QCOMPARE(seen[1].defaultButton, QStringLiteral("No"));
    QCOMPARE(seen[2].buttons, QStringList{QStringLiteral("Ok")});
    QCOMPARE(seen[2].defaultButton, QStringLiteral("Ok"));
    QCOMPARE(seen[2].text, QStringLiteral("a < b"));
    QCOMPARE(seen[2].title, QStringLiteral("I"));
}

void TestMsgBox::buttonTextsFollowLanguage()
{
    MsgBox *box = MsgBox::instance();
    ChineseButtons chinese;
    QList<Look> seen;
    const Step look = [&](MsgBox *b) {
        seen << lookOf(b);
        act(b, QStringLiteral("escape"));
    };
    MessageWatcher driver;
    script(&driver, {look, look, look});

    QVERIFY(QCoreApplication::installTranslator(&chinese));
    MsgBox::question(QStringLiteral("Q"), QStringLiteral("q"));
    MsgBox::info(QStringLiteral("I"), QStringLiteral("i"));
    QVERIFY(QCoreApplication::removeTranslator(&chinese));
    MsgBox::question(QStringLiteral("Q"), QStringLiteral("q"));
    QVERIFY(driver.finished());

    QCOMPARE(MsgBox::instance(), box);
    QCOMPARE(seen[0].buttons, QStringList({QStringLiteral("是"), QStringLiteral("否")}));
    QCOMPARE(seen[1].buttons, QStringList{QStringLiteral("确定")});
    QCOMPARE(seen[2].buttons, QStringList({QStringLiteral("Yes"), QStringLiteral("No")}));
}

void TestMsgBox::solidPanelAndLegibleButtons_data()
{
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("kind");
    QTest::newRow("English question") << false << "question";
    QTest::newRow("English error") << false << "error";
    QTest::newRow("Chinese question") << true << "question";
    QTest::newRow("Chinese error") << true << "error";
}

void TestMsgBox::solidPanelAndLegibleButtons()
{
    QFETCH(bool, chinese);
    QFETCH(QString, kind);
    ChineseButtons catalogue;
    if (chinese) {
        QVERIFY(QCoreApplication::installTranslator(&catalogue));
    }
    QStringList problems;
    MessageWatcher driver;
    script(&driver, {[&](MsgBox *box) {
        // A panel of its own, framed: its edge differs from its face, and its face is the
        // same white around the text and the buttons.
        const QImage panel = box->grab().toImage();
        const QRgb face = panel.pixel(panel.width() / 2, panel.height() - 3);
        for (const QPoint &edge : {QPoint(0, panel.height() / 2), QPoint(panel.width() - 1, 5),
                                   QPoint(panel.width() / 2, panel.height() - 1)}) {
            if (qGray(panel.pixel(edge)) > qGray(face) - 40) {
                problems << QStringLiteral("no border at %1,%2").arg(edge.x()).arg(edge.y());
            }
        }
        if (qGray(face) < 240) {
            problems << QStringLiteral("face is not a solid white panel");
        }
        for (const char *name : {"btnOk", "btnYes", "btnNo"}) {
            auto *button = box->findChild<QPushButton *>(QLatin1String(name));
            if (!button->isVisible()) {
                continue;
            }
            const auto check = [&](const char *state) {
                // The middle of the face, where the label stands, not the picture's rim.
                const QImage face = button->grab().toImage();
                const int seen = contrast(face.copy(face.width() / 5, face.height() / 4,
                                                    face.width() * 3 / 5, face.height() / 2));
                if (seen < 90) {
                    problems << QStringLiteral("%1 \"%2\" %3: contrast %4")
                                    .arg(QLatin1String(name), button->text(), QLatin1String(state))
                                    .arg(seen);
                }
            };
            check("plain");
            button->setFocus(Qt::TabFocusReason);
            check("focused");
            button->setAttribute(Qt::WA_UnderMouse, true);
            QEvent enter(QEvent::Enter);
            QApplication::sendEvent(button, &enter);
            check("under the mouse");
            button->setDown(true);
            check("pressed");
            button->setDown(false);
            button->setAttribute(Qt::WA_UnderMouse, false);
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(button, &leave);
        }
        box->done(0);
    }});
    run(kind, QStringLiteral("Title"), QStringLiteral("A message."));
    if (chinese) {
        QVERIFY(QCoreApplication::removeTranslator(&catalogue));
    }
    QVERIFY(driver.finished());
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

void TestMsgBox::enterPressesTheButtonDrawnAsDefault_data()
{
    // What the box showed before the question: nothing, a notice, or an error that took the
    // open question over and was dismissed, after which the question is asked again.
    QTest::addColumn<QString>("before");
    QTest::newRow("a question") << "";
    QTest::newRow("a question after a notice") << "info";
    QTest::newRow("a question asked again after an error took it over") << "error";
}

// A person presses Enter for the button drawn as the default one, the way the box draws its
// Ok: that button must be the one Enter presses.
void TestMsgBox::enterPressesTheButtonDrawnAsDefault()
{
    QFETCH(QString, before);

    // A box of its own for the row, as the program makes it over its main window.
    removeEveryBox();
    QVERIFY(MsgBox::instance(m_owner));
    if (before == QLatin1String("info")) {
        MessageWatcher notice;
        QCOMPARE(MsgBox::info(QStringLiteral("I"), QStringLiteral("a notice")), 1);
    }
    QRgb yesFace = 0;
    QRgb noFace = 0;
    QList<Step> steps;
    if (before == QLatin1String("error")) {
        steps << [](MsgBox *) { MsgBox::error(QStringLiteral("E"), QStringLiteral("an error")); }
              << [](MsgBox *box) { act(box, QStringLiteral("enter")); };
    }
    steps << [&](MsgBox *box) {
        yesFace = faceBesideLabel(box->findChild<QPushButton *>(QStringLiteral("btnYes")));
        noFace = faceBesideLabel(box->findChild<QPushButton *>(QStringLiteral("btnNo")));
        act(box, QStringLiteral("enter"));
    };
    MessageWatcher user;
    script(&user, steps);
    const int answer = MsgBox::question(QStringLiteral("Q"), QStringLiteral("a question"));
    QVERIFY(user.finished());
    QVERIFY(!user.forced());

    // How the box draws the default button of a notice, its Ok.
    QRgb okFace = 0;
    MessageWatcher notice;
    script(&notice, {[&](MsgBox *box) {
        okFace = faceBesideLabel(box->findChild<QPushButton *>(QStringLiteral("btnOk")));
        act(box, QStringLiteral("ok"));
    }});
    QCOMPARE(MsgBox::info(QStringLiteral("I"), QStringLiteral("the last notice")), 1);
    QVERIFY(notice.finished());

    QStringList drawnAsDefault;
    if (sameShade(yesFace, okFace)) {
        drawnAsDefault << QStringLiteral("Yes");
    }
    if (sameShade(noFace, okFace)) {
        drawnAsDefault << QStringLiteral("No");
    }
    const QString pressed = answer == 1 ? QStringLiteral("Yes") : QStringLiteral("No");
    QCOMPARE(drawnAsDefault, QStringList{pressed});
}

void TestMsgBox::callWhileOpen_data()
{
    QTest::addColumn<QString>("outer");
    QTest::addColumn<QString>("nested");
    QTest::addColumn<QStringList>("actions");
    // The text on screen before each action: which message each one answers.
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("outerResult");

    const QString outer = QStringLiteral("outer");
    const QString nested = QStringLiteral("nested");

    // The quit question must not be confirmed by the Ok of a message that took
    // the box over; it is asked again once that message is dismissed.
    QTest::newRow("error during question: Ok, then No")
        << "question"
        << "error" << QStringList{"ok", "no"} << QStringList{nested, outer} << 0;
    QTest::newRow("error during question: Ok, then Yes")
        << "question"
        << "error" << QStringList{"ok", "yes"} << QStringList{nested, outer} << 1;
    QTest::newRow("error during question: Enter, then Enter")
        << "question"
        << "error" << QStringList{"enter", "enter"} << QStringList{nested, outer} << 0;
    QTest::newRow("info during question: Escape, then Yes")
        << "question"
        << "info" << QStringList{"escape", "yes"} << QStringList{nested, outer} << 1;
    // A second question cannot wait for its answer, so it leaves the open box alone.
    QTest::newRow("question during question: Yes answers the open one")
        << "question"
        << "question" << QStringList{"yes"} << QStringList{outer} << 1;
    QTest::newRow("question during error: Ok")
        << "error"
        << "question" << QStringList{"ok"} << QStringList{outer} << 1;
    QTest::newRow("info during error: the box shows the info")
        << "error"
        << "info" << QStringList{"ok"} << QStringList{nested} << 1;
}

void TestMsgBox::callWhileOpen()
{
    QFETCH(QString, outer);
    QFETCH(QString, nested);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, shown);
    QFETCH(int, outerResult);

    int nestedResult = 0;
    QStringList seen;
    QList<Step> steps;
    steps << [&](MsgBox *) {
        nestedResult = run(nested, QStringLiteral("N"), QStringLiteral("nested"));
    };
    for (const QString &action : qAsConst(actions)) {
        steps << [&seen, action](MsgBox *box) {
            seen << lookOf(box).text;
            act(box, action);
        };
    }
    MessageWatcher driver;
    script(&driver, steps);
    QCOMPARE(run(outer, QStringLiteral("O"), QStringLiteral("outer")), outerResult);
    QVERIFY(driver.finished());
    QVERIFY(!driver.forced());
    QCOMPARE(nestedResult, -1);
    QCOMPARE(seen, shown);
    QVERIFY(!MsgBox::instance()->isVisible());
}

void TestMsgBox::instanceKeepsFirstParent()
{
    MsgBox *box = MsgBox::instance();
    QWidget other;
    QCOMPARE(MsgBox::instance(&other), box);
    QCOMPARE(MsgBox::instance(nullptr), box);
    QCOMPARE(box->parentWidget(), m_owner.data());
}

void TestMsgBox::parentGoneGivesFreshBox()
{
    QPointer<MsgBox> old = MsgBox::instance();
    delete m_owner;
    QVERIFY(old.isNull());
    QVERIFY(existingBoxes().isEmpty());

    // The window the box belonged to is gone: the message still reaches the screen.
    QWidget *parent = m_owner;
    MessageWatcher driver;
    script(&driver, {[&](MsgBox *b) {
        parent = b->parentWidget();
        act(b, QStringLiteral("ok"));
    }});
    QCOMPARE(MsgBox::info(QStringLiteral("I"), QStringLiteral("after")), 1);
    QVERIFY(driver.finished());
    QVERIFY(!parent);
    QCOMPARE(existingBoxes().size(), 1);
    removeEveryBox();
}

void TestMsgBox::overTheRaisingWindow_data()
{
    QTest::addColumn<bool>("fromDialog");
    QTest::newRow("raised from the main window") << false;
    // A modal dialog blocks the main window: a box beneath it could be neither seen nor
    // answered, and Escape would answer it unseen.
    QTest::newRow("raised from a modal dialog") << true;
}

void TestMsgBox::overTheRaisingWindow()
{
    QFETCH(bool, fromDialog);
    // The main window with its box, as the program makes them.
    if (!m_owner) {
        m_owner = new QWidget;
    }
    removeEveryBox();
    MsgBox::setMainWindow(m_owner);
    QVERIFY(MsgBox::instance(m_owner));
    m_owner->resize(900, 700);
    m_owner->show();
    QVERIFY(QTest::qWaitForWindowActive(m_owner));
    QDialog dialog(m_owner);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.resize(420, 300);
    QWidget *raiser = m_owner;
    if (fromDialog) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        raiser = &dialog;
    }

    QPointer<MsgBox> shown;
    bool transient = false;
    bool centred = false;
    QWidget *active = nullptr;
    QWidget *focus = nullptr;
    MessageWatcher user;
    script(&user, {[&](MsgBox *box) {
        shown = box;
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(box));
        active = QApplication::activeWindow();
        focus = QApplication::focusWidget();
        // The window system keeps a window above the one it is transient for.
        transient =
            box->windowHandle() && box->windowHandle()->transientParent() == raiser->windowHandle();
        centred = raiser->frameGeometry().contains(box->frameGeometry().center());
        act(box, QStringLiteral("escape"));
    }});
    QCOMPARE(MsgBox::question(QStringLiteral("Q"), QStringLiteral("over its window")), 0);
    QVERIFY(user.finished());
    QVERIFY(!user.forced());
    QVERIFY(shown);
    QVERIFY2(transient, "the box is not kept above the window that raised it");
    QVERIFY(centred);
    QCOMPARE(active, static_cast<QWidget *>(shown.data()));
    QVERIFY(focus && focus->window() == shown.data());
    // Afterwards it belongs to its own window again, and the dialog is there to go on with.
    QCOMPARE(shown->parentWidget(), m_owner.data());
    QCOMPARE(dialog.isVisible(), fromDialog);
    dialog.hide();
    m_owner->hide();
}

// Which window lies over which is the window system's: the offscreen platform keeps no
// stacking, so this case runs again in a process of its own on a bare X server (no window
// manager), and looks at what the screen shows.
void TestMsgBox::aboveADialogMadeAfterIt()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfb.isEmpty()) {
            KARVEL_SKIP_ON_PURPOSE("xvfb-run is not installed (tools/packages.txt names it)");
        }
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess onX;
        onX.setProcessEnvironment(environment);
        onX.setProcessChannelMode(QProcess::MergedChannels);
        onX.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"),
                         QStringLiteral("-screen 0 1024x768x24 -nolisten tcp"),
                         QCoreApplication::applicationFilePath(),
                         QStringLiteral("aboveADialogMadeAfterIt")});
        QVERIFY(onX.waitForFinished(TestTime::scaled(60000)));
        const QString output = QString::fromLocal8Bit(onX.readAll());
        QVERIFY2(onX.exitStatus() == QProcess::NormalExit && onX.exitCode() == 0,
                 qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("PASS   : TestMsgBox::aboveADialogMadeAfterIt()")),
                 qPrintable(output));
        return;
    }

    QWidget owner;
    owner.resize(900, 700);
    removeEveryBox();
    MsgBox::setMainWindow(&owner);
    QVERIFY(MsgBox::instance(&owner));
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // An earlier message: the box's window is made now, before the dialog's.
    {
        MessageWatcher user;
        QCOMPARE(MsgBox::info(QStringLiteral("First"), QStringLiteral("an earlier message")), 1);
        QVERIFY(user.finished());
    }
    QDialog dialog(&owner);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.resize(600, 400);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // A question the dialog raises, as the information dialog asks before a shutdown.
    for (int time = 1; time <= 2; ++time) {
        double shown = 0;
        QWidget *parent = nullptr;
        MessageWatcher user;
        script(&user, {[&](MsgBox *box) {
            parent = box->parentWidget();
            QTRY_VERIFY(box->windowHandle() && box->windowHandle()->isExposed());
            QTRY_VERIFY_WITH_TIMEOUT((shown = shownOnScreen(box)) > 0.97, 3000);
            act(box, QStringLiteral("escape"));
        }});
        QCOMPARE(MsgBox::question(QStringLiteral("Q"), QStringLiteral("over the dialog")), 0);
        QVERIFY(user.finished());
        QCOMPARE(parent, &dialog);
        QVERIFY2(shown > 0.97, qPrintable(QStringLiteral("time %1: %2 % of the box on screen")
                                              .arg(time)
                                              .arg(100 * shown, 0, 'f', 1)));
    }
    dialog.hide();
    owner.hide();
}

KARVEL_TEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"
