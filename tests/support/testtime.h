#pragma once

#include <QString>
#include <QtTest>

// Bounds that must stay in time (a reply timeout, the longest a test waits for the line) grow
// with one factor read from KARVEL_TEST_SLOWDOWN, 1 unless set: a loaded or instrumented
// machine sets it once for the whole suite (./test measures it from the load it finds).
namespace TestTime {

double slowdown();
int scaled(int milliseconds);
// The link's reply timeout in line tests that do not check the installed second: short
// enough that a silent or late unit costs a fraction of what it costs installed, long enough
// that a prompt unit's answer on a machine loaded several times over is not taken for
// silence. Grown by the factor like every other bound.
int shortReplyTimeoutMs();
// A time the simulated line keeps (a unit's silence after a write or a reset) that must stay
// long against the link's scaled timeouts: the milliseconds grown by the factor, as the
// simulator's seconds.
QString scaledSeconds(int milliseconds);

} // namespace TestTime

// Every QTRY_* bound of the suite, the 5 s of the plain forms included, grows by the factor:
// the link's timeouts and the simulated units' delays grow with it, so a bound that held on a
// quiet machine holds on a loaded one. Qt's own step and the report of a bound that was too
// short stay as Qt has them. A bound is written as the quiet machine's milliseconds, never
// scaled again at the call.
#if QT_VERSION < QT_VERSION_CHECK(5, 15, 0) || QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#error "QTRY_IMPL is redefined for Qt 5.15's QtTest; check qtestcase.h of this version"
#endif
#define KARVEL_TRY_IMPL(expr, timeoutMs)                                                           \
    const int qt_test_timeoutValue = (timeoutMs);                                                  \
    const int qt_test_step = qt_test_timeoutValue < 350 ? qt_test_timeoutValue / 7 + 1 : 50;       \
    {                                                                                              \
        QTRY_LOOP_IMPL((expr), qt_test_timeoutValue, qt_test_step);                                \
    }                                                                                              \
    QTRY_TIMEOUT_DEBUG_IMPL((expr), qt_test_timeoutValue, qt_test_step)
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout) KARVEL_TRY_IMPL(expr, TestTime::scaled(timeout))

// QTRY_VERIFY_WITH_TIMEOUT and QTRY_COMPARE_WITH_TIMEOUT for a bound made from what grows by
// the factor already (the link's timeouts at the short test timing, spans built with
// TestTime::scaled): waited for as it is, not grown a second time.
#define TRY_VERIFY_WITHIN(expr, timeoutMs)                                                         \
    do {                                                                                           \
        KARVEL_TRY_IMPL((expr), (timeoutMs));                                                      \
        QVERIFY(expr);                                                                             \
    } while (false)
#define TRY_COMPARE_WITHIN(expr, expected, timeoutMs)                                              \
    do {                                                                                           \
        KARVEL_TRY_IMPL(((expr) == (expected)), (timeoutMs));                                      \
        QCOMPARE((expr), expected);                                                                \
    } while (false)
