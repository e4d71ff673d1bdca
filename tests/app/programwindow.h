#pragma once

#include "apppages.h"
#include "home.h"

// The program's window, made as main makes it: its own page factory, the whole
// available area of its screen, shown.
struct ProgramWindow
{
    ProgramWindow()
    {
        home.fillScreen();
        home.show();
    }

    AppPages pages;
    Home home{pages};
};
