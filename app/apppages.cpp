/*
 * Builds each page of the window as a child of the Home's page holder and connects page signals to
 * Home slots, so pages report faults, selections and address changes to the window. Only the main
 * and configure pages are wired; the curve, statistics and history pages are returned without
 * connections.
 */
#include "apppages.h"

#include "configure.h"
#include "curve.h"
#include "curvepanel.h"
#include "devicemainpage.h"
#include "history.h"
#include "home.h"
#include "statistics.h"

QWidget *AppPages::createMainPage(Home &home)
{
    auto *page = new DeviceMainPage(home.pageHolder());
    auto *curves = new CurvePanel(page->curveHolder());
    page->setCurvePanel(curves);
    QObject::connect(curves, &CurvePanel::recordingSelected, &home,
                     &Home::setSelectedCurveRecorder);
    QObject::connect(page, &DeviceMainPage::reportFault, &home, &Home::recordFault);
    QObject::connect(page, &DeviceMainPage::faultsCleared, &home, &Home::clearFaults);
    // Home's device selection flows back into the main page, the reverse direction of the
    // connections above.
    QObject::connect(&home, &Home::deviceSelected, page, &DeviceMainPage::selectOneDevice);
    return page;
}

QWidget *AppPages::createCurvePage(Home &home)
{
    return new Curve(home.pageHolder());
}

QWidget *AppPages::createStatisticsPage(Home &home)
{
    return new Statistics(home.pageHolder());
}

QWidget *AppPages::createHistoryPage(Home &home)
{
    return new History(home.pageHolder());
}

QWidget *AppPages::createConfigurePage(Home &home)
{
    auto *page = new Configure(home.pageHolder());
    QObject::connect(page, &Configure::willChangeLogoInfo, &home, &Home::showChangeLogInfoDlg);
    QObject::connect(page, &Configure::unitAddressChanged, &home, &Home::moveDevice);
    return page;
}
