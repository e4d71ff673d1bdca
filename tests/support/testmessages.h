#pragma once

#include "testtime.h"

#include <QString>
#include <QtTest>

class QObject;

// Every test executable runs its test object through exec(), so that a warning or a critical
// message the program prints fails the test function that was running: a fault the program
// only logs is a fault all the same. A test declares what it expects, with
// QTest::ignoreMessage where the message must come exactly so, or with allow() where it may
// come any number of times (a worker thread's retries, say).
namespace TestMessages {

// QTest::qExec with the check in place.
int exec(QObject *testObject, int argc, char **argv);

// Warnings matching `pattern` (a regular expression) are expected in the running test
// function, with its init() and cleanup(); called in a row of a data-driven function, in that
// row only, so a row that spoils the line does not excuse the rows that follow it; called in
// initTestCase(), in every one.
void allow(const QString &pattern);

// The skip that follows is meant (use KARVEL_SKIP_ON_PURPOSE): any other skip fails the run.
void skipOnPurpose();

} // namespace TestMessages

// QSKIP for a case that cannot run here on purpose, with the reason; a plain QSKIP fails the run.
#define KARVEL_SKIP_ON_PURPOSE(reason)                                                             \
    do {                                                                                           \
        TestMessages::skipOnPurpose();                                                             \
        QSKIP(reason);                                                                             \
    } while (false)

#if defined(QT_WIDGETS_LIB)
#include <QApplication>
#define KARVEL_TEST_APPLICATION QApplication
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
#define KARVEL_TEST_APPLICATION QGuiApplication
#else
#define KARVEL_TEST_APPLICATION QCoreApplication
#endif

// QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN with the check in place.
#define KARVEL_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        KARVEL_TEST_APPLICATION app(argc, argv);                                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return TestMessages::exec(&tc, argc, argv);                                                \
    }

#define KARVEL_TEST_GUILESS_MAIN(TestObject)                                                       \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QCoreApplication app(argc, argv);                                                          \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return TestMessages::exec(&tc, argc, argv);                                                \
    }

#define KARVEL_TEST_APPLESS_MAIN(TestObject)                                                       \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return TestMessages::exec(&tc, argc, argv);                                                \
    }
