#include "apppages.h"
#include "home.h"
#include "karvelresources.h"
#include "startup.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    initKarvelResources();
    Startup::prepareApplication();

    int exitCode = 0;
    {
        AppPages pages;
        Home home(pages);
        // Without a window manager a maximize request is never granted; starting at
        // the available size makes the window fill the screen either way.
        if (QScreen *screen = home.screen()) {
            home.setGeometry(screen->availableGeometry());
        }
        home.show();
        exitCode = app.exec();
    }
    return exitCode;
}
