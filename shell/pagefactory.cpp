/*
 * Gives each page operation a body that returns a new PlaceholderPage carrying the object name of
 * the page it stands for, and ignores the Home it is passed.
 */
#include "pagefactory.h"

#include "placeholderpage.h"

namespace {

// The page has no parent, and the name given becomes its object name.
QWidget *placeholder(const char *objectName)
{
    auto *page = new PlaceholderPage;
    page->setObjectName(QString::fromLatin1(objectName));
    return page;
}

} // namespace

PageFactory::~PageFactory() = default;

QWidget *PageFactory::createMainPage(Home &)
{
    return placeholder("widgetMainPage");
}

QWidget *PageFactory::createCurvePage(Home &)
{
    return placeholder("widgetCurve");
}

QWidget *PageFactory::createStatisticsPage(Home &)
{
    return placeholder("widgetStatistics");
}

QWidget *PageFactory::createHistoryPage(Home &)
{
    return placeholder("widgetHistory");
}

QWidget *PageFactory::createConfigurePage(Home &)
{
    return placeholder("widgetConfigure");
}
