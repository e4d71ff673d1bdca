// What the parameter page of the program's window, built as the program builds it, shows of an
// answer its input cannot hold (a choice with no such option, a number beyond the input's
// range), with the unit on the simulated line sending it: the input left blank rather than
// showing its limit or its previous option, the value named in the run's message, and the
// input left out of an exported workbook.
#include "configure.h"
#include "karvelresources.h"
#include "linefixture.h"
#include "messagewatcher.h"
#include "modbus.h"
#include "parameterworkbook.h"
#include "programfolder.h"
#include "programwindow.h"
#include "testmessages.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// The registers the cases send, as parameter.xml binds them, with what the simulated unit
// holds before a case sends something else.
struct Bound
{
    int reg;
    const char *input;
    int before;
    const char *shownBefore;
};

const QList<Bound> BoundRegisters{
    {0x0211, "inputValue01", 1, "Solar first"}, // Output source priority, options 0..2
    {0xE014, "inputValue09", 564, "56.4"},      // Bulk charging voltage, 48.0..60.0 V
    {0xE015, "inputValue10", 120, "120"},       // Bulk charging time, 10..600 min
};

QString shownText(const QWidget *input)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(input)) {
        return combo->currentText();
    }
    return static_cast<const QAbstractSpinBox *>(input)->text();
}

// White, as the page marks an input read or written.
bool markedRead(const QWidget *input)
{
    const QString style = input->styleSheet();
    return style == QLatin1String("background-color:white;") ||
           style == QLatin1String("QComboBox:!editable{}");
}

} // namespace

class TestShownValuesWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void answerTheInputCannotHold_data();
    void answerTheInputCannotHold();

private:
    QWidget *input(const QString &name) const;
    // Reads the input alone, as a person does: into it, then Read; false when the run did not
    // end without a message.
    bool readInput(QWidget *input);
    bool pressAndWait(const char *button);

    LineFixture m_fixture;
    std::unique_ptr<ProgramWindow> m_window;
    Configure *m_page = nullptr;
};

void TestShownValuesWindow::initTestCase()
{
    initKarvelResources();
    QVERIFY(m_fixture.isValid());
    const QString prepared =
        prepareProgramLine(m_fixture, {QStringLiteral("--units"), QStringLiteral("1:0")});
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    const QString stored = storeStandAloneUnits(m_fixture, {1});
    QVERIFY2(stored.isEmpty(), qPrintable(stored));
    QVERIFY(ProgramWindow::remake(m_window));
    QTRY_VERIFY(m_window->home.pagesAreComplete());
    m_fixture.useShortTimeouts();
    QVERIFY(m_window->openPort(m_fixture, 1));
    QVERIFY(m_window->showPage("btnConfigure"));
    m_page = m_window->page<Configure>();
    QVERIFY(m_page && m_page->isVisible());
    // Every parameter of the unit read once, so an export always has rows besides the ones a
    // case looks at.
    MessageWatcher quiet;
    QVERIFY(pressAndWait("btnGetAllParm"));
    QCOMPARE(quiet.messages, QStringList());
}

void TestShownValuesWindow::cleanupTestCase()
{
    m_window.reset();
}

QWidget *TestShownValuesWindow::input(const QString &name) const
{
    return m_page->findChild<QWidget *>(name);
}

bool TestShownValuesWindow::pressAndWait(const char *name)
{
    auto *button = m_page->findChild<QPushButton *>(QLatin1String(name));
    if (!button || !button->isEnabled()) {
        return false;
    }
    button->click();
    return QTest::qWaitFor([button] { return button->isEnabled(); }, 30000);
}

bool TestShownValuesWindow::readInput(QWidget *input)
{
    QApplication::setActiveWindow(&m_window->home);
    input->setFocus(Qt::TabFocusReason);
    if (!QTest::qWaitFor([this, input] { return m_page->lastFocusedInput() == input; })) {
        return false;
    }
    MessageWatcher quiet;
    return pressAndWait("btnReadParm") && quiet.messages.isEmpty();
}

void TestShownValuesWindow::answerTheInputCannotHold_data()
{
    // The button pressed once the unit holds `sent` in `registers`, each read before from a
    // value its input shows.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<int>>("registers");
    QTest::addColumn<QList<int>>("sent");
    // What each of those inputs shows then, and its value in an exported workbook ("-": no
    // row for it); the lines of the run's message under its heading (none: no message).
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("exported");
    QTest::addColumn<QStringList>("lines");

    const QString read = QStringLiteral("btnReadParm");
    const QString noOption =
        QStringLiteral("Output source priority: the unit sent 7, which is none of its options.");
    const QString aboveVoltage = QStringLiteral(
        "Bulk charging voltage(V): the unit sent 65.0, outside its range of 48.0 to 60.0.");

    QTest::newRow("choice, no such option")
        << read << QList<int>{0x0211} << QList<int>{7} << QStringList{""} << QStringList{"-"}
        << QStringList{noOption};
    QTest::newRow("choice, its last option")
        << read << QList<int>{0x0211} << QList<int>{2} << QStringList{"Solar-battery-utility (SBU)"}
        << QStringList{"2"} << QStringList();
    QTest::newRow("decimal above its range")
        << read << QList<int>{0xE014} << QList<int>{650} << QStringList{""} << QStringList{"-"}
        << QStringList{aboveVoltage};
    QTest::newRow("decimal below its range")
        << read << QList<int>{0xE014} << QList<int>{479} << QStringList{""} << QStringList{"-"}
        << QStringList{QStringLiteral("Bulk charging voltage(V): the unit sent 47.9, outside "
                                      "its range of 48.0 to 60.0.")};
    QTest::newRow("decimal at its upper limit")
        << read << QList<int>{0xE014} << QList<int>{600} << QStringList{"60.0"}
        << QStringList{"60.0"} << QStringList();
    QTest::newRow("whole number above its range")
        << read << QList<int>{0xE015} << QList<int>{601} << QStringList{""} << QStringList{"-"}
        << QStringList{QStringLiteral("Bulk charging time(min): the unit sent 601, outside its "
                                      "range of 10 to 600.")};
    QTest::newRow("get all, two answers beside one that fits")
        << QStringLiteral("btnGetAllParm") << QList<int>{0x0211, 0xE014, 0xE015}
        << QList<int>{7, 650, 300} << QStringList{"", "", "300"} << QStringList{"-", "-", "300"}
        << QStringList{noOption, aboveVoltage};
}

void TestShownValuesWindow::answerTheInputCannotHold()
{
    QFETCH(QString, button);
    QFETCH(QList<int>, registers);
    QFETCH(QList<int>, sent);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, exported);
    QFETCH(QStringList, lines);

    SimulatedLine &line = m_fixture.line();
    QList<QWidget *> inputs;
    QStringList addresses;
    for (const int reg : registers) {
        const auto bound = std::find_if(BoundRegisters.cbegin(), BoundRegisters.cend(),
                                        [reg](const Bound &b) { return b.reg == reg; });
        QVERIFY(bound != BoundRegisters.cend());
        QWidget *shownBy = input(QLatin1String(bound->input));
        QVERIFY(shownBy);
        // A value the input holds first, so what it shows afterwards is the answer's doing.
        QVERIFY(line.setRegisterValue(1, reg, bound->before));
        QVERIFY(readInput(shownBy));
        QCOMPARE(shownText(shownBy), QLatin1String(bound->shownBefore));
        inputs << shownBy;
        addresses << QString::number(reg, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
    for (int i = 0; i < registers.size(); ++i) {
        QVERIFY(line.setRegisterValue(1, registers.at(i), sent.at(i)));
    }

    MessageWatcher user;
    auto *pressed = m_page->findChild<QPushButton *>(button);
    QVERIFY(pressed);
    const QString title = pressed->text();
    QVERIFY(pressAndWait(qPrintable(button)));
    const QStringList message =
        lines.isEmpty() ? QStringList()
                        : QStringList{title +
                                      QStringLiteral("|These answers cannot be shown; their inputs "
                                                     "were left blank:\n") +
                                      lines.join(QLatin1Char('\n'))};
    for (int i = 0; i < inputs.size(); ++i) {
        QCOMPARE(shownText(inputs.at(i)), shown.at(i));
        // Only a value shown is marked as read.
        QCOMPARE(markedRead(inputs.at(i)), !shown.at(i).isEmpty());
    }
    QCOMPARE(user.messages.join(QLatin1String("\n---\n")), message.join(QString()));

    // The workbook holds what the page shows, and nothing of what it could not.
    const QString file = m_fixture.besidePath(QStringLiteral("shown.xlsx"));
    MessageWatcher saved;
    m_page->exportWorkbook(file);
    QCOMPARE(saved.messages, QStringList{QStringLiteral("Export parameter|Export complete.")});
    QList<ParameterWorkbook::Row> rows;
    QCOMPARE(ParameterWorkbook::load(file, 1000, &rows), ParameterWorkbook::Status::Ok);
    for (int i = 0; i < addresses.size(); ++i) {
        const auto row =
            std::find_if(rows.cbegin(), rows.cend(), [&](const ParameterWorkbook::Row &r) {
                return r.address.compare(addresses.at(i), Qt::CaseInsensitive) == 0;
            });
        const QString value = row == rows.cend() ? QStringLiteral("-") : row->value.toString();
        QCOMPARE(value, exported.at(i));
    }
}

KARVEL_TEST_MAIN(TestShownValuesWindow)
#include "tst_shownvalues_window.moc"
