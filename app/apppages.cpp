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
    auto *page = new DeviceMainPage(nullptr);
    auto *curves = new CurvePanel;
    page->setCurvePanel(curves);
    QObject::connect(curves, &CurvePanel::recordingSelected, &home,
                     &Home::setSelectedCurveRecorder);
    QObject::connect(page, &DeviceMainPage::reportFault, &home, &Home::recordFault);
    QObject::connect(page, &DeviceMainPage::faultsCleared, &home, &Home::clearFaults);
    QObject::connect(&home, &Home::deviceSelected, page, &DeviceMainPage::selectOneDevice);
    return page;
}

QWidget *AppPages::createCurvePage(Home &)
{
    return new Curve(nullptr);
}

QWidget *AppPages::createStatisticsPage(Home &)
{
    return new Statistics(nullptr);
}

QWidget *AppPages::createHistoryPage(Home &)
{
    return new History(nullptr);
}

QWidget *AppPages::createConfigurePage(Home &home)
{
    auto *page = new Configure(nullptr);
    QObject::connect(page, &Configure::willChangeLogoInfo, &home, &Home::showChangeLogInfoDlg);
    QObject::connect(page, &Configure::unitAddressChanged, &home, &Home::moveDevice);
    return page;
}
