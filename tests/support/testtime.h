#pragma once

#include <QtGlobal>

// Bounds that must stay in time (a reply timeout, the longest a test waits for the line) grow
// with one factor read from KARVEL_TEST_SLOWDOWN, 1 unless set: a loaded or instrumented
// machine sets it once for the whole suite.
namespace TestTime {

double slowdown();
int scaled(int milliseconds);

} // namespace TestTime
