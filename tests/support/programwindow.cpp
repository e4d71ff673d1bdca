/*
 * Drives the program's window as a person would and reports whether each step took effect. Every
 * action finds a widget by object name among the window's children and clicks or fills it with
 * QTest. It then checks the outcome at once or waits for it with qWaitFor, warning and returning
 * false when it never comes. The selected unit is read from the application's "device" property,
 * so select and openPort check the same state. A search counts as running while its button is
 * disabled, which startSearch, isSearching and waitForSearchEnd all rely on.
 */
#include "programwindow.h"

#include "linefixture.h"
#include "modbus.h"
#include "treeitem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <algorithm>

namespace {

// The port opened until the online probe's first answer selected a unit, on a loaded machine.
constexpr int SelectionTimeoutMs = 20000;
// A search of a few addresses, each silent one a timeout and its retry, on a loaded machine.
constexpr int SearchTimeoutMs = 120000;

} // namespace

ProgramWindow::ProgramWindow()
{
    home.fillScreen();
    home.show();
}

bool ProgramWindow::remake(std::unique_ptr<ProgramWindow> &window)
{
    // Destroys the old window before the new one is made, so two windows never hold the link at
    // once.
    window.reset();
    window = std::make_unique<ProgramWindow>();
    if (!QTest::qWaitForWindowExposed(&window->home)) {
        qWarning("ProgramWindow: the window never came on screen");
        return false;
    }
    // What the window builds just after its first paint (the other pages, the information
    // dialog) stands before a person could reach it.
    if (!QTest::qWaitFor([&window] { return window->home.pagesAreComplete(); }, 5000)) {
        qWarning("ProgramWindow: the window's pages were never complete");
        return false;
    }
    return true;
}

bool ProgramWindow::openPort(LineFixture &fixture, int unit)
{
    if (!fixture.openPort()) {
        return false;
    }
    // The port is open once the fixture returns, but the selection follows only after the window's
    // probe is answered, hence the wait of up to SelectionTimeoutMs.
    if (!QTest::qWaitFor([unit] { return selectedAddress() == unit; }, SelectionTimeoutMs)) {
        qWarning() << "ProgramWindow: the port opened, and unit" << selectedAddress()
                   << "is selected, not" << unit;
        return false;
    }
    return true;
}

bool ProgramWindow::closePort()
{
    auto *portSwitch = home.findChild<QAbstractButton *>(QStringLiteral("btnOpenComm"));
    ModBus *bus = ModBus::instance();
    if (!portSwitch || !bus || !bus->connected) {
        qWarning("ProgramWindow: no open port to close");
        return false;
    }
    QTest::mouseClick(portSwitch, Qt::LeftButton);
    // Checked right after the click, so the switch has to close the port before the click returns.
    if (bus->connected) {
        qWarning("ProgramWindow: the port switch left the port open");
        return false;
    }
    return true;
}

QList<TreeItem *> ProgramWindow::entries() const
{
    QList<TreeItem *> found;
    const QList<TreeItem *> all = home.findChildren<TreeItem *>();
    // Entries whose isDevice() is false are skipped.
    for (TreeItem *candidate : all) {
        if (candidate->isDevice()) {
            found.append(candidate);
        }
    }
    return found;
}

TreeItem *ProgramWindow::entry(int address) const
{
    const QList<TreeItem *> all = entries();
    for (TreeItem *candidate : all) {
        if (candidate->address() == address) {
            return candidate;
        }
    }
    return nullptr;
}

bool ProgramWindow::select(int address)
{
    TreeItem *chosen = entry(address);
    if (!chosen) {
        qWarning() << "ProgramWindow: the tree shows no unit" << address;
        return false;
    }
    QTest::mouseClick(chosen, Qt::LeftButton);
    // Checked right after the click, so the selection has to be published before the click
    // returns.
    if (selectedAddress() != address) {
        qWarning() << "ProgramWindow: a click on unit" << address << "left" << selectedAddress()
                   << "selected";
        return false;
    }
    return true;
}

int ProgramWindow::selectedAddress()
{
    const QObject *device = qApp->property("device").value<QObject *>();
    // 0 stands for no selection, when the property holds no object.
    return device ? device->property("address").toInt() : 0;
}

bool ProgramWindow::showPage(const char *button)
{
    auto *menu = home.findChild<QAbstractButton *>(QLatin1String(button));
    if (!menu) {
        qWarning() << "ProgramWindow: no menu button" << button;
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton);
    // True once the button is clicked; whether the page came up is left to the caller.
    return true;
}

bool ProgramWindow::startSearch(int first, int last)
{
    auto *start = home.findChild<QSpinBox *>(QStringLiteral("sbStartAddr"));
    auto *end = home.findChild<QSpinBox *>(QStringLiteral("sbEndAddr"));
    auto *button = home.findChild<QPushButton *>(QStringLiteral("btnSearchDevice"));
    // A disabled button means a search already runs, so a new one is refused.
    if (!start || !end || !button || !button->isEnabled()) {
        qWarning("ProgramWindow: no search panel, or a search runs");
        return false;
    }
    start->setValue(first);
    end->setValue(last);
    QTest::mouseClick(button, Qt::LeftButton);
    // A started search disables the button, so a button still enabled means the click started
    // nothing.
    if (button->isEnabled()) {
        qWarning() << "ProgramWindow: the search of" << first << "to" << last << "did not start";
        return false;
    }
    return true;
}

bool ProgramWindow::isSearching() const
{
    const auto *button = home.findChild<QPushButton *>(QStringLiteral("btnSearchDevice"));
    return button && !button->isEnabled();
}

bool ProgramWindow::waitForSearchEnd()
{
    if (!QTest::qWaitFor([this] { return !isSearching(); }, SearchTimeoutMs)) {
        qWarning("ProgramWindow: the search never ended");
        return false;
    }
    return true;
}

QStringList withoutProbes(QStringList frames)
{
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                                [](const QString &frame) {
                                    // Skips the first byte's two hex digits and the space after
                                    // them, so a probe read is dropped whatever unit it addresses;
                                    // "01 03 e2 01 00 01 e3 b2" matches from its fourth character.
                                    return frame.mid(3, 14) == QLatin1String("03 e2 01 00 01");
                                }),
                 frames.end());
    return frames;
}
