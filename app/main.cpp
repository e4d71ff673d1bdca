/*
 * Prepares resources and the application, then shows Home built from AppPages and runs the event
 * loop.
 */
#include "apppages.h"
#include "home.h"
#include "karvelresources.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    initKarvelResources();
    Startup::prepareApplication();

    int exitCode = 0;
    {
        // The inner scope destroys Home and the pages before QApplication.
        AppPages pages;
        Home home(pages);
        home.fillScreen();
        home.show();
        exitCode = app.exec();
    }
    return exitCode;
}
