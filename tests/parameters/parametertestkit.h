#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include <functional>

#include <memory>

class Configure;
class LineFixture;
struct ProgramWindow;
class QPushButton;
class QWidget;
class SimulatedLine;

// What the parameter page tests share: finding the page's widgets and laying out the
// application folder the page reads.
namespace ParameterTestKit {

// The input "inputValue" + suffix of the page.
QWidget *input(const Configure &page, const QString &suffix);
template<typename T>
T *inputAs(const Configure &page, const QString &suffix)
{
    return qobject_cast<T *>(input(page, suffix));
}
QPushButton *button(const Configure &page, const char *name);

// The shipped deploy/xml/parameter.xml.
QByteArray deployedParameterXml();
// The shipped description's entries of these registers alone ("E014"), in this order; empty
// when one is missing.
QByteArray deployedParameterXmlOf(const QStringList &registers);
// Writes folder/xml/parameter.xml (creating "xml"); false when it cannot.
bool writeParameterXml(const QString &folder, const QByteArray &content);

// Whether an input shows the state of "as read or written", "changed" or "request
// outstanding".
bool isPlain(const QWidget *input);
bool isChanged(const QWidget *input);
bool isOutstanding(const QWidget *input);
// One of those three names for the input's state, or its style sheet when it shows none.
QString stateOf(const QWidget *input);

// The program's window on its parameter page, made as main makes it, for the page's line
// tests: the units are those a search of the line puts in the tree, in the groups and parallel
// modes they report, and a unit is selected as the window selects it or by a click on its
// entry. One window at a time; it goes with the case.
class ParameterWindow
{
public:
    explicit ParameterWindow(LineFixture &fixture);
    ~ParameterWindow();
    ParameterWindow(const ParameterWindow &) = delete;
    ParameterWindow &operator=(const ParameterWindow &) = delete;

    // The folder as installed, with a pause between the page's requests shorter than the line
    // needs for one, and the simulated line of the simulator's own units; empty when done,
    // else what failed.
    QString prepare();
    // Each case starts with no unit stored, so its tree is what its search finds, in English,
    // with the line's frames cleared; empty when done, else what failed.
    QString startCase();
    // Waits until the line is quiet, then closes the window whatever it found, and installs
    // parameter.xml again; false when the line never fell quiet or the file could not be laid.
    bool endCase();

    // A new window on its parameter page, shown from the menu, its tree empty and the port
    // closed; the page reads parameter.xml as it is then. Null, with a warning, when it did
    // not come up.
    Configure *start();
    // A new window on its parameter page with the port open and the units of a search of
    // `first` to `last` in its tree, `unit` selected: the first that answers as the window
    // selects it when the search ends, another by a click on its entry. The line's frames are
    // cleared. Null, with a warning, when it did not come up.
    Configure *showUnit(int unit, int first = 1, int last = 6);
    // showUnit, then the unit's every parameter read with Get all and the line's frames
    // cleared. Null, with a warning, when the page did not settle.
    Configure *showReadUnit(int unit);
    ProgramWindow *operator->() const { return m_window.get(); }
    // Waits until the line is quiet, then closes the window whatever it found; false when
    // the line never fell quiet.
    bool close();
    // What the page sent before a barrier to `unit`: nothing, in the checks that use it.
    QStringList sentBefore(const Configure &page, int unit);

private:
    LineFixture &m_fixture;
    std::unique_ptr<ProgramWindow> m_window;
};

// openpyxl's side of the workbook tests (parameter_workbook.py): runs the script with these
// arguments and gives its standard output, or an empty one with a warning.
QByteArray openpyxl(const QStringList &arguments);
// Writes `file` from a description of sheets and cells.
bool writeWithOpenpyxl(const QString &file, const QJsonObject &description);
// One sheet of cells by reference ("A1": value).
QJsonObject sheet(const QString &title, const QJsonObject &cells);
QJsonObject workbook(const QJsonArray &sheets, int active = 0);
// The header row and data rows of (address, value), from row 2 on.
QJsonObject parameterCells(const QList<QPair<QJsonValue, QJsonValue>> &rows);
QJsonValue dateTimeCell(const QString &iso);

// Workbooks an import refuses before any write, against the shipped parameter.xml: columns
// "description" (written by openpyxl; empty when the file is "bytes"), "bytes" ("truncate":
// a workbook cut in half, "missing": no file) and "message", a part of what the user is told.
// Only the rows named in `only`, or every one.
void addRefusedWorkbookRows(const QStringList &only = {});
// Lays out the file of every row of those in `folder` with one run of openpyxl; empty when
// done, else what failed. refusedWorkbookFile names the file of a row.
QString layRefusedWorkbooks(const QString &folder);
QString refusedWorkbookFile(const QString &folder, const QString &row);
// Lays out one of those rows' file; false when it could not.
bool layRefusedWorkbook(const QString &file, const QJsonObject &description,
                        const QByteArray &bytes);

// The link's installed timing (a second for a reply) and the search's installed allowance from
// the next port opening on, for the rows that check them; the line tests otherwise run at the
// fixture's short timeouts, which LineFixture::useShortTimeouts() sets again.
void useInstalledTiming();

// One request as the simulated inverter received it.
struct Request
{
    int unit = 0;
    int function = 0;
    int reg = 0;
    QVector<int> values; // the registers a write carries
};
constexpr int ReadFunction = 0x03;
constexpr int WriteFunction = 0x10;
QList<Request> requests(const QStringList &frames);
// No input waits for an answer.
bool settled(const Configure &page);
// What an input shows, as the user reads it.
QString shownText(const QWidget *input);
// The inputs, the clock included, that show a value or a state.
QStringList filledInputs(const Configure &page);

// The page's frames among those the simulator received: beside it the window's online probe,
// its information dialog and the curve polling read the units, each registers the page has no
// input for. Every write stays: the page is the one that writes.
QStringList pageFrames(const Configure &page, QStringList frames);

// The rows every table of write outcomes holds, for Bulk charging voltage, Bulk charging
// time and Float charging voltage written in this order to unit 1 (columns "situation",
// "message", "states" and "landed"). labels name the three in the message; unsent is the
// state an input keeps when its action is refused before anything is sent.
// deselected is the state they are in once no unit is selected. withProbe: the window's
// online probe runs, so a unit that stops answering turns silent on screen.
// The messages a row of those may end with: besides its own, when the online probe's turn
// for the unit comes between two unanswered writes, it finds the unit silent before the
// second, which is then not sent either; and on a loaded machine a read of the window's may
// go out and fail before the first write reaches the line, and the probe after it find the
// unit silent before any write was sent.
QStringList acceptedOutcomeMessages(const QString &message);
// The row of those that runs at the installed timing: a unit answering 600 ms late, inside the
// installed second, has its first write on the line when the port is switched off. The others
// run at the short test timeouts.
bool atInstalledTiming(const QString &situation);
void addOutcomeRows(const QString &title, const QString &heading, const QStringList &labels,
                    const QString &unsent, const QString &deselected, bool withProbe);
// The line's side of one of those rows: the three registers of unit 1 at known values, the
// situation put on the line, and for a lost port a line of its own that the link is switched
// to and back from.
class OutcomeBench : public QObject
{
public:
    OutcomeBench(LineFixture &fixture, const QString &situation);
    ~OutcomeBench() override;

    bool isReady() const { return m_ready; }
    // How the selection goes for "no device" and the port for "port closed", as the user
    // makes them go in the window; without them the bench takes both away itself.
    std::function<void()> deselect;
    std::function<void()> closePort;
    // Puts the situation on just before the action; a lost port is pulled out, as a user
    // would, the moment `first` shows that the unit took its value.
    void arm(const QWidget *first);
    // Takes a fault off the line once the action is over.
    void disarm();
    // Empty when each register holds its new value exactly where `landed` says so.
    QString landedMismatch(const QList<bool> &landed);

private:
    LineFixture &m_fixture;
    SimulatedLine &m_line;
    QString m_situation;
    std::unique_ptr<SimulatedLine> m_doomed;
    QTimer m_unplug;
    QVariant m_frame;
    bool m_ready = false;
};

} // namespace ParameterTestKit
