#pragma once

#include "pagefactory.h"

// The program's pages. Each page whose library the program links is built and wired
// to the window here; the others keep the shell's placeholder.
class AppPages : public PageFactory
{
public:
    QWidget *createMainPage(Home &home) override;
    QWidget *createCurvePage(Home &home) override;
    QWidget *createStatisticsPage(Home &home) override;
    QWidget *createHistoryPage(Home &home) override;
    QWidget *createConfigurePage(Home &home) override;
};
