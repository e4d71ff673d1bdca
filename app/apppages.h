#pragma once

#include "pagefactory.h"

// The program's pages: every page above the shell is built and wired to the window here.
class AppPages : public PageFactory
{
public:
    QWidget *createMainPage(Home &home) override;
    QWidget *createCurvePage(Home &home) override;
    QWidget *createStatisticsPage(Home &home) override;
    QWidget *createHistoryPage(Home &home) override;
    QWidget *createConfigurePage(Home &home) override;
};
