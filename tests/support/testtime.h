#pragma once

#include <QtGlobal>

// Bounds that must stay in time (a reply timeout, the longest a test waits for the line) grow
// with one factor read from KARVEL_TEST_SLOWDOWN, 1 unless set: a loaded or instrumented
// machine sets it once for the whole suite.
namespace TestTime {

double slowdown();
int scaled(int milliseconds);
// The link's reply timeout in line tests that do not check the installed second: short
// enough that a silent or late unit costs a fraction of what it costs installed, long enough
// that a prompt unit's answer on a machine loaded several times over is not taken for
// silence. Grown by the factor like every other bound.
int shortReplyTimeoutMs();

} // namespace TestTime
