#pragma once

#include <QString>

// The documents and programs the window opens beside itself: the help document and the
// tools that "app.xml" names (the firmware tool among them), each with the desktop's
// default handler. Every failure is shown in a message box.
class ExternalTools
{
public:
    // Opens the help document (key "help") or the file that the element `key` of
    // "app.xml" names.
    static void open(const QString &key);
    // The file that open() opens for `key`; empty, with the reason shown, when there is none.
    static QString file(const QString &key);
    // Opens the file with the desktop's handler; a failure is shown.
    static void launch(const QString &file);
};
