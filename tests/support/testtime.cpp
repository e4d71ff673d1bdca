/*
 * Reads the slowdown factor from the environment on every call and grows millisecond bounds by it,
 * rounding up.
 */
#include "testtime.h"

#include <QString>
#include <QtMath>

double TestTime::slowdown()
{
    bool ok = false;
    const double factor = qEnvironmentVariable("KARVEL_TEST_SLOWDOWN").toDouble(&ok);
    // An unset, unreadable or below-one value gives 1, so a bound never shrinks; for example, 1.5
    // turns 300 ms into 450.
    return ok && factor >= 1.0 ? factor : 1.0;
}

int TestTime::scaled(int milliseconds)
{
    return qCeil(milliseconds * slowdown());
}

int TestTime::shortReplyTimeoutMs()
{
    return scaled(300);
}

QString TestTime::scaledSeconds(int milliseconds)
{
    return QString::number(scaled(milliseconds) / 1000.0, 'f', 3);
}
