#pragma once

class Home;
class QWidget;

// Builds the pages of the main window that live in the libraries above the shell, so the
// shell needs none of them: the program's own factory (app/) knows every page and wires
// it to the window. Each operation returns a page built as a child of home.pageHolder();
// the window names it and stacks it.
class PageFactory
{
public:
    PageFactory() = default;
    PageFactory(const PageFactory &) = delete;
    PageFactory &operator=(const PageFactory &) = delete;
    virtual ~PageFactory() = default;

    // The device main page, the first screen.
    virtual QWidget *createMainPage(Home &home) = 0;
    // The curve recording page; no menu button leads to it.
    virtual QWidget *createCurvePage(Home &home) = 0;
    virtual QWidget *createStatisticsPage(Home &home) = 0;
    virtual QWidget *createHistoryPage(Home &home) = 0;
    // The parameter page, which also opens the logo dialog.
    virtual QWidget *createConfigurePage(Home &home) = 0;
};
