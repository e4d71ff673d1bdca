#pragma once

class Home;
class QWidget;

// Builds the pages of the main window that live in libraries above the shell. The
// program's own factory overrides each operation with the real page and wires it to
// the window; this base gives a placeholder page, so the window stands without them.
// Each operation returns a page without parent; the window names it and stacks it.
class PageFactory
{
public:
    PageFactory() = default;
    PageFactory(const PageFactory &) = delete;
    PageFactory &operator=(const PageFactory &) = delete;
    virtual ~PageFactory();

    // The device main page, the first screen.
    virtual QWidget *createMainPage(Home &home);
    // The curve recording page; no menu button leads to it.
    virtual QWidget *createCurvePage(Home &home);
    virtual QWidget *createStatisticsPage(Home &home);
    virtual QWidget *createHistoryPage(Home &home);
    // The parameter page, which also opens the logo dialog.
    virtual QWidget *createConfigurePage(Home &home);
};
