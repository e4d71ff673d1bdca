#include "testmessages.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QVector>

#include <cstdio>

// Qt Test's own record of the messages a test declared with QTest::ignoreMessage. Its
// handler takes a declared message off that list, which is how a message it swallowed is
// told from one it printed.
class QTestLog
{
public:
    static int unhandledIgnoreMessages();
    static int skipCount();
};

namespace {

struct Allowed
{
    QRegularExpression pattern;
    // The test function that allowed it; empty for initTestCase, which allows for all.
    QByteArray function;
    // The row of that function that allowed it; empty for the function's every row.
    QByteArray row;
};

QtMessageHandler qtestHandler = nullptr;
// Skips the test declared as meant, with their reason.
int skipsOnPurpose = 0;
QMutex mutex;
QVector<Allowed> allowed;
// Unexpected messages from other threads, or from outside a test function, not failed yet.
QByteArrayList pending;

// Said by Qt whatever the program does: the offscreen platform of every window that is shown,
// and Qt's Modbus client, which clears its serial port as it closes it even when the device is
// already gone (from the device thread, after the case that pulled the port has ended). An
// answer the client could not match to the request open is not among them: it comes only where
// a unit answers late or as another, and a test that makes one declares it.
bool platformNoise(const QString &message)
{
    return message.contains(QLatin1String("This plugin does not support propagateSizeHints()")) ||
           message.contains(QLatin1String("QSerialPort::clear(Directions): device not open"));
}

QByteArray currentFunction()
{
    const char *function = QTest::currentTestFunction();
    return function ? QByteArray(function) : QByteArray();
}

QByteArray currentRow()
{
    const char *row = QTest::currentDataTag();
    return row ? QByteArray(row) : QByteArray();
}

bool isAllowed(const QString &message)
{
    const QByteArray function = currentFunction();
    const QByteArray row = currentRow();
    QMutexLocker lock(&mutex);
    for (const Allowed &entry : qAsConst(allowed)) {
        if ((entry.function.isEmpty() || entry.function == function) &&
            (entry.row.isEmpty() || entry.row == row) && entry.pattern.match(message).hasMatch()) {
            return true;
        }
    }
    return false;
}

bool onTestThread()
{
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

void failPending()
{
    QByteArrayList messages;
    {
        QMutexLocker lock(&mutex);
        if (!QTest::currentTestFunction()) {
            return;
        }
        messages.swap(pending);
    }
    for (const QByteArray &message : qAsConst(messages)) {
        QTest::qFail(message.constData(), "", 0);
    }
}

void unexpected(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray text = QByteArray(type == QtCriticalMsg ? "Unexpected critical message: "
                                                             : "Unexpected warning: ") +
                            message.toLocal8Bit();
    if (onTestThread() && QTest::currentTestFunction()) {
        failPending();
        QTest::qFail(text.constData(), context.file ? context.file : "", context.line);
        return;
    }
    {
        QMutexLocker lock(&mutex);
        pending.append(text);
    }
    // Failed in the test function that runs when the test thread next turns to its events.
    if (QCoreApplication::instance()) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), failPending, Qt::QueuedConnection);
    }
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtWarningMsg && type != QtCriticalMsg) {
        qtestHandler(type, context, message);
        return;
    }
    if (platformNoise(message)) {
        return;
    }
    const int declaredBefore = QTestLog::unhandledIgnoreMessages();
    qtestHandler(type, context, message);
    if (QTestLog::unhandledIgnoreMessages() < declaredBefore || isAllowed(message)) {
        return;
    }
    unexpected(type, context, message);
}

} // namespace

int TestMessages::exec(QObject *testObject, int argc, char **argv)
{
    QTest::qInit(testObject, argc, argv);
    qtestHandler = qInstallMessageHandler(handler);
    int failures = QTest::qRun();
    qInstallMessageHandler(qtestHandler);
    // A skip counts as a pass: one nobody meant hides a path that was never tested.
    const int unmeant = QTestLog::skipCount() - skipsOnPurpose;
    if (unmeant > 0) {
        std::fprintf(stderr,
                     "FAIL!  : %d skip(s) not declared with KARVEL_SKIP_ON_PURPOSE and a reason\n",
                     unmeant);
        ++failures;
    }
    {
        QMutexLocker lock(&mutex);
        for (const QByteArray &message : qAsConst(pending)) {
            std::fprintf(stderr, "FAIL!  : %s (outside any test function)\n", message.constData());
            ++failures;
        }
        pending.clear();
    }
    // CTest would count a run with cases that could not run here as passed: the mark makes
    // it a skip. Never after a failure, which CTest would then report as a skip too.
    if (failures == 0 && skipsOnPurpose > 0) {
        std::printf("%s: %d\n", KARVEL_SKIP_MARK, skipsOnPurpose);
        std::fflush(stdout);
    }
    QTest::qCleanup();
    return failures;
}

void TestMessages::skipOnPurpose()
{
    ++skipsOnPurpose;
}

void TestMessages::allow(const QString &pattern)
{
    QByteArray function = currentFunction();
    QByteArray row = currentRow();
    if (function == "initTestCase") {
        function.clear();
        row.clear();
    }
    QMutexLocker lock(&mutex);
    for (const Allowed &entry : qAsConst(allowed)) {
        if (entry.function == function && entry.row == row && entry.pattern.pattern() == pattern) {
            return;
        }
    }
    allowed.append({QRegularExpression(pattern), function, row});
}
