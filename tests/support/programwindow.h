#pragma once

#include "apppages.h"
#include "home.h"

#include <QList>
#include <QStringList>

#include <memory>

class LineFixture;
class TreeItem;

// The program's window, made as main makes it: its own page factory, the whole available
// area of its screen, shown. What a person does in it goes through its own widgets: the
// tree's entries are clicked, the menu's buttons pressed, and a search started with the search
// panel's button.
struct ProgramWindow
{
    ProgramWindow();

    // One window at a time, as the program has: the one that goes takes the link with it.
    // Replaces `window` by a new one and waits until it is on screen; false, with a warning,
    // when it never was.
    static bool remake(std::unique_ptr<ProgramWindow> &window);

    // Opens the port through the fixture, as the search panel's switch does, and waits until
    // the window has selected `unit`, the first to answer its online probe; false, with a
    // warning, when it did not.
    bool openPort(LineFixture &fixture, int unit = 1);
    // Closes the open port with the search panel's switch; false, with a warning, when there
    // was no open port or the switch left it open.
    bool closePort();

    // The tree's device entries, in the window's order of children.
    QList<TreeItem *> entries() const;
    // The tree's entry of the unit at `address`, or null.
    TreeItem *entry(int address) const;
    // Clicks the unit's entry in the tree; false, with a warning, when the tree has no entry
    // for it or the click left another unit selected.
    bool select(int address);
    // The address of the selected unit; 0 when none is.
    static int selectedAddress();

    // Presses a button of the menu ("btnStatistics"); the page it shows is built first if the
    // window has not built it yet.
    bool showPage(const char *button);
    // The page of that class among the window's pages, built first if need be.
    template<class Page>
    Page *page()
    {
        home.createOtherPages();
        return home.findChild<Page *>();
    }

    // Starts a search of the addresses first..last with the search panel's button; false,
    // with a warning, when the panel did not start it.
    bool startSearch(int first, int last);
    // From the click on the search button until the search has ended.
    bool isSearching() const;
    // Waits until the search that runs has ended; false, with a warning, when it never did.
    bool waitForSearchEnd();
    bool search(int first, int last) { return startSearch(first, last) && waitForSearchEnd(); }

    AppPages pages;
    Home home{pages};
};

// Frames as the simulated line shows them, without the window's online probes (reads of the
// probe register 0xE201), which go on beside whatever a case looks at.
QStringList withoutProbes(QStringList frames);
