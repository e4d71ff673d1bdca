// The line's time shared out among the pages, the device tree and a person's commands.
//
//   QT_QPA_PLATFORM=offscreen bench_line_scheduler [seconds]
//
// Builds the window as main does beside the simulated line with 6 answering units (unit 6
// answers 700 ms late) and 24 stored entries that never answer, opens the port and lets the
// program select unit 1. Curve polling runs throughout; the main page is on screen, then the
// statistics page for a while, then the main page again. Every few seconds a person reads a
// run of parameters of the selected unit, and now and then writes two parameters of the slow
// unit. Later the selected unit falls silent for a while and comes back. Over the whole run
// (120 s unless given; at least 60) it prints each figure beside its goal:
// - the longest queue, against the scheduler's bound;
// - the longest a user command waited for the line, against its deadline;
// - the median and longest interval between answers to the selected unit's main-page reads,
//   taken while the main page is on screen and the unit answers, against app.xml's interval;
// - the time from the unit falling silent to its tree entry turning red;
// - the frames the line carried in the 16 s after the entry turned green again, against the
//   16 s just before the unit fell silent: two periods of the person's commands, so both
//   windows hold as many of those runs, and both after the online probe's first round, which
//   asks every stored entry once after the port opens, so both hold its usual rounds. The
//   unit falls silent no earlier than 16 s after that round, so the run may last longer.
// Then, with the rest of the line still at work, the slow unit answers 800 ms late and in turn,
// as a real slow unit reads one request at a time, and a person's Get all and Import of 45 rows
// each go to it, one request every frame pause as the parameter page sends them: for each, the
// requests sent, answered and given up, and the time from the first request to the last result
// (goal: every request answered, none given up). Last, the slow unit is selected and shown on the
// parameter page, where the curve polling records it, and the Get all goes to it again: the
// longest stretch of that run without a row of the unit in table Curve of data.db3 (goal: at
// most two passes of the polling, 10 s), and of unit 1 beside it.
//
//   QT_QPA_PLATFORM=offscreen bench_line_scheduler --uneven [reads]
//       [fixed|varying|busy|busyjitter|forced|stray]...
//
// The line as real units make it, apart from the run above: the window beside three answering
// units, unit 1 selected on the main page. A person reads `reads` registers of unit 3 (200
// unless given), one after another, each holding a value of its own, while unit 3 answers in
// turn late: 1.9 s by a fixed delay (fixed), by a delay drawn afresh for every answer within a
// fifth either way (varying); 1.7 s steadily with every ninth answer 350 ms later, a busy moment
// stepped while the read's retry waits in the unit (busy), the same within 2 % either way
// (busyjitter); 1.3 s with every tenth answer at 2.5 s, which puts the link an answer behind
// (forced). For each: the reads answered with their own value, with another's (goal: none), and
// failed; beside them the intervals of unit 1's main page meanwhile, the answers the master threw
// away for a bad CRC, and the unit's exchanges another read's answer ended, from the traffic
// page (forced: at most two in a row, the link right again within two exchanges). Then a stray byte
// every 40 ms on the idle line for 20 s while a person reads unit 1 and writes unit 2 every second:
// the longest from a command's asking to its result, and whether every one ended (goal: all, each
// within its deadline and exchange). Naming parts runs only those, so that long runs of each can go
// side by side.
//
//   QT_QPA_PLATFORM=offscreen bench_line_scheduler --shares late|first-round|silent
//
// Every kind of work in its share of the line, each part a run of its own:
// - late: through the program's link alone, unit 1 answering at once and read as its main page
//   reads it (a frame of 40 registers, the next a second after the last ended), beside units
//   2-5 answering 1.9 s late (5 % either way) and 6-11 in 900 ms (10 %), sampled as the curve
//   recorder samples them (one read a unit, the next once the last ended, a pass every 5 s);
//   3 s in, unit 1 is probed and addresses 12-14, absent, are searched. Over 60 s: unit 1's page
//   answers (goal at least 40), whether the probe was answered and the search done, and the
//   fewest samples a sampled unit got (goal at least 2);
// - first-round: the window opened over a stored tree of 30 entries that all answered when
//   stored, 21 of them (10-30) gone, units 2-5 answering 1.9 s late and 6-9 in 900 ms, unit 1
//   selected: until every entry is known, the median and longest interval between unit 1's
//   main-page answers (goals 1.2 s and 3 s), and when the last entry was known (goal 90 s);
// - silent: the window over units 1-4 (2 and 3 at 900 ms, 4 at 1.9 s) and 22 silent stored
//   entries, the curves recording; once every late unit was sampled, unit 1, selected, falls
//   silent: the time until its entry is red (goal 10 s).
#include "home.h"
#include "karvelresources.h"
#include "linebench.h"
#include "linescheduler.h"
#include "linestate.h"
#include "linktiming.h"
#include "logreader.h"
#include "modbus.h"
#include "onlineprobe.h"
#include "simulatedline.h"
#include "storedcurves.h"
#include "treeitem.h"
#include "windowwait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

constexpr int kAnswering = 6;
constexpr int kSilent = 24;
constexpr int kSelected = 1;
constexpr int kSlowUnit = 6;
constexpr int kSlowMs = 700;
constexpr int kRedGoalMs = 10000;
// How long the selected unit stays silent: long enough for reads to pile up behind it.
constexpr int kSilentForMs = 15000;
// A person's parameter Read of the selected unit, and a Write to the slow unit every few.
constexpr int kCommandEveryMs = 8000;
// The windows that compare the line before and after: two periods of the commands.
constexpr int kRateWindowS = 2 * kCommandEveryMs / 1000;
constexpr int kWriteEvery = 3;
constexpr int kParameterBase = 0x3100;
constexpr int kParametersRead = 6;
// The slow unit's lateness for the person's long runs, and the rows of each run.
constexpr int kRunSlowMs = 800;
constexpr int kRunRows = 45;
constexpr int kRunBase = kParameterBase + 0x40;
// The installed curve.xml's showInterval: the curve polling's pass over the units.
constexpr int kCurvePassMs = 5000;
// Two passes: one sample may come late, none may be missing.
constexpr int kCurveHoleGoalMs = 2 * kCurvePassMs;

using WindowWait::click;
using WindowWait::entryOf;
using WindowWait::runFor;
using WindowWait::selectedAddress;
using WindowWait::waitUntil;

char entryType(Home &home, int address)
{
    const TreeItem *entry = entryOf(home, address);
    return entry ? entry->itemType() : '?';
}

bool clickMenu(Home &home, const char *name)
{
    auto *button = home.findChild<QAbstractButton *>(QLatin1String(name));
    if (!button) {
        return false;
    }
    button->click();
    return true;
}

// One setting of the application folder's app.xml, as text; empty when it is not there.
QString appSetting(const QString &app, const QString &name)
{
    QFile file(QDir(app).filePath(QStringLiteral("xml/app.xml")));
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QRegularExpression setting(QStringLiteral("<%1>\\s*(\\w+)\\s*</%1>").arg(name));
    return setting.match(QString::fromUtf8(file.readAll())).captured(1);
}

int sum(const QList<int> &counts)
{
    int total = 0;
    for (const int count : counts) {
        total += count;
    }
    return total;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

void printFigure(const char *what, const QString &measured, const QString &goal, bool met)
{
    std::printf("%-44s %12s   goal %-22s %s\n", what, qPrintable(measured), qPrintable(goal),
                met ? "met" : "MISSED");
}

// What became of one run of a person's requests to one unit.
struct RunFigures
{
    int given = 0;
    // Requests that went on the wire, and their frames with the retries.
    int sent = 0;
    int framesOnWire = 0;
    int answered = 0;
    int failed = 0;
    int givenUp = 0;
    qint64 tookMs = 0;
    bool ended = false;
};

// A Get all (reads) or an Import (writes) of kRunRows rows of `unit`, one request every `pause`
// ms as the parameter page sends them, until every request has its result or the longest a
// run can take has passed. What went on the wire is counted from `line`.
RunFigures personRun(SimulatedLine &line, int unit, bool writes, int pause)
{
    ModBus *bus = ModBus::instance();
    RunFigures figures;
    figures.given = kRunRows;
    QObject context;
    const auto inRun = [](int address) {
        return address >= kRunBase && address < kRunBase + kRunRows;
    };
    QSet<int> ended;
    if (writes) {
        QObject::connect(bus, &ModBus::writeMultipleRegisterValueResult, &context,
                         [&](int server, int address, const QVariant &code) {
                             if (server != unit || !inRun(address) || ended.contains(address)) {
                                 return;
                             }
                             ended.insert(address);
                             const int result = code.toInt();
                             if (result == 0) {
                                 ++figures.answered;
                             } else if (result == ModBus::WriteNotSent ||
                                        result == ModBus::WriteNotSentSilent) {
                                 ++figures.givenUp;
                             } else {
                                 ++figures.failed;
                             }
                         });
    } else {
        // A read that failed names no register; it is counted by its unit alone.
        QObject::connect(bus, &ModBus::readRegisterOfParmValueResult, &context,
                         [&](int server, int address, const QVariant &registers) {
                             if (server != unit) {
                                 return;
                             }
                             if (inRun(address) && !registers.toList().isEmpty()) {
                                 ended.insert(address);
                                 ++figures.answered;
                             } else {
                                 ended.insert(-1 - figures.failed);
                                 ++figures.failed;
                             }
                         });
    }
    const int notSentBefore = bus->lineState().commandsNotSent;
    const int framesBefore = line.receivedFrames().size();
    QElapsedTimer took;
    took.start();
    for (int i = 0; i < kRunRows; ++i) {
        QTimer::singleShot(i * pause, &context, [bus, unit, writes, i]() {
            if (writes) {
                bus->writeMultipleRegisterValue(unit, kRunBase + i, {quint16(500 + i)});
            } else {
                bus->readRegisterOfParmValue(unit, kRunBase + i, 1);
            }
        });
    }
    // Every request of the run may wait its turn behind the ones before it, each up to a
    // timeout and its retry, and then up to its deadline behind other work.
    const LinkTiming timing = LinkTiming::current();
    const int longest = kRunRows * (pause + (timing.retries + 1) * timing.replyTimeoutMs) +
                        timing.commandDeadlineMs();
    figures.ended = waitUntil([&]() { return ended.size() >= kRunRows; }, longest);
    figures.tookMs = took.elapsed();
    // Reads can be failed without naming their register; the scheduler counts what it gave up.
    if (!writes) {
        figures.givenUp = bus->lineState().commandsNotSent - notSentBefore;
        figures.failed -= figures.givenUp;
    }
    const QString function = writes ? QStringLiteral("10") : QStringLiteral("03");
    const QStringList frames = line.receivedFrames();
    QSet<int> sent;
    for (int i = framesBefore; i < frames.size(); ++i) {
        const QStringList bytes = frames.at(i).split(QLatin1Char(' '));
        const int address = bytes.size() >= 4 ? (bytes.at(2) + bytes.at(3)).toInt(nullptr, 16) : -1;
        if (bytes.size() >= 4 && bytes.at(0).toInt(nullptr, 16) == unit &&
            bytes.at(1) == function && inRun(address)) {
            ++figures.framesOnWire;
            sent.insert(address);
        }
    }
    figures.sent = sent.size();
    return figures;
}

// The longest stretch from `from` to `to` in which data.db3 holds no curve row of `unit`, in
// milliseconds at the rows' second; -1 when it holds none.
qint64 longestCurveHole(const QString &file, int unit, const QDateTime &from, const QDateTime &to)
{
    const QString format = QStringLiteral("yyyyMMddhhmmss");
    QList<QDateTime> times;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                    QStringLiteral("bench curve holes"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("select distinct rcdtm from Curve where device=? and "
                                         "rcdtm>=? and rcdtm<=? order by rcdtm"));
            query.addBindValue(unit);
            query.addBindValue(from.toString(format));
            query.addBindValue(to.toString(format));
            if (query.exec()) {
                while (query.next()) {
                    times.append(QDateTime::fromString(query.value(0).toString(), format));
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench curve holes"));
    if (times.isEmpty()) {
        return -1;
    }
    times.prepend(from);
    times.append(to);
    qint64 longest = 0;
    for (int i = 1; i < times.size(); ++i) {
        longest = std::max(longest, times.at(i - 1).msecsTo(times.at(i)));
    }
    return longest;
}

void printRun(const char *what, const RunFigures &figures)
{
    printFigure(what,
                QStringLiteral("%1 of %2 in %3 s")
                    .arg(figures.answered)
                    .arg(figures.given)
                    .arg(figures.tookMs / 1000.0, 0, 'f', 1),
                QStringLiteral("%1 of %1, none given up").arg(figures.given),
                figures.ended && figures.answered == figures.given && figures.givenUp == 0);
    std::printf("%-44s %d sent (%d frames with retries), %d answered, %d failed, %d given up%s\n",
                "", figures.sent, figures.framesOnWire, figures.answered, figures.failed,
                figures.givenUp, figures.ended ? "" : ", the rest never ended");
}

// The application folder "app" inside `dir`, laid out as installed; empty with a message when
// it could not be.
QString layOutApp(const QTemporaryDir &dir)
{
    // The file log goes beside the application folder; both stay inside the temporary one.
    const QString app = QDir(dir.path()).filePath(QStringLiteral("app"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return QString();
    }
    const QString laidOut = StoredCurves::layOutFolder(app, {});
    if (!laidOut.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(laidOut));
        return QString();
    }
    return app;
}

int run(int seconds)
{
    QTemporaryDir dir;
    const QString app = layOutApp(dir);
    if (app.isEmpty()) {
        return 1;
    }
    // The interval the main page reads its values at, and the register the probes read, as
    // the installed app.xml gives them.
    const int intervalMs = appSetting(app, QStringLiteral("infoInterval")).toInt();
    const QString probeRegister = appSetting(app, QStringLiteral("deviceAddress")).toLower();
    if (intervalMs <= 0 || probeRegister.size() != 4) {
        std::fprintf(stderr, "app.xml gives no infoInterval or deviceAddress\n");
        return 1;
    }
    // The entries of an earlier search: the answering units and the addresses now silent.
    LineBench::storeEarlierSearch(kAnswering, kSilent);
    SimulatedLine line;
    if (!LineBench::startAnsweringUnits(
            line, app, kAnswering,
            {QStringLiteral("--delay"), QStringLiteral("%1:%2").arg(kSlowUnit).arg(kSlowMs)})) {
        std::fprintf(stderr, "could not start the simulated line\n");
        return 1;
    }
    LineBench::Window window;
    Home &home = window.home;

    ModBus *bus = ModBus::instance();
    QElapsedTimer clock;
    int marker = -1;
    LineBench::watchMainPageCycles(&home, kSelected, &marker);
    // Answers are kept by stretch: a stretch ends when the main page leaves the screen or the
    // unit falls silent, and an interval is only taken between answers of one stretch.
    int stretch = 0;
    bool counting = true;
    QVector<QPair<int, qint64>> answers;
    QObject::connect(bus, &ModBus::readRegisterValueResult, &home,
                     [&](int server, int address, const QVariant &registers) {
                         if (counting && server == kSelected && address == marker && marker >= 0 &&
                             !registers.toList().isEmpty()) {
                             answers.append({stretch, clock.elapsed()});
                         }
                     });

    qint64 firstRoundOverAt = -1;
    if (!LineBench::watchFirstProbeRound(home, clock, &firstRoundOverAt)) {
        std::fprintf(stderr, "the window has no online probe\n");
        return 1;
    }

    clock.start();
    if (!LineBench::openPort() || !LineBench::selectAfterOpening(home, kSelected)) {
        return 1;
    }

    // The other readers are at work too.
    int statisticsAnswers = 0;
    int curveAnswers = 0;
    QObject::connect(bus, &ModBus::readStatisticTotalValueResult, &home,
                     [&](int, int, const QVariant &registers) {
                         statisticsAnswers += registers.toList().isEmpty() ? 0 : 1;
                     });
    // Curve polling reads the other answering units through the same request as the main page.
    QObject::connect(bus, &ModBus::readRegisterValueResult, &home,
                     [&](int server, int, const QVariant &registers) {
                         curveAnswers += server != kSelected && !registers.toList().isEmpty();
                     });

    // The person's commands, and what became of them.
    bool selectedSilent = false;
    int commandsGiven = 0;
    int commandsAnswered = 0;
    int commandsFailed = 0;
    QObject::connect(bus, &ModBus::readRegisterOfParmValueResult, &home,
                     [&](int, int, const QVariant &registers) {
                         ++(registers.toList().isEmpty() ? commandsFailed : commandsAnswered);
                     });
    QObject::connect(bus, &ModBus::writeMultipleRegisterValueResult, &home,
                     [&](int, int, const QVariant &code) {
                         ++(code.toInt() == 0 ? commandsAnswered : commandsFailed);
                     });
    const int pause = qMax(0, qApp->property("frame").toInt());
    int commandTick = 0;
    QTimer commands;
    commands.setInterval(kCommandEveryMs);
    QObject::connect(&commands, &QTimer::timeout, &home, [&]() {
        // A run of requests with the page's pause after each, as the parameter page sends them.
        QVector<std::function<void()>> run;
        if (!selectedSilent) {
            for (int i = 0; i < kParametersRead; ++i) {
                run.append(
                    [bus, i]() { bus->readRegisterOfParmValue(kSelected, kParameterBase + i, 1); });
            }
        }
        if (++commandTick % kWriteEvery == 0) {
            for (int i = 0; i < 2; ++i) {
                run.append([bus, i, commandTick]() {
                    bus->writeMultipleRegisterValue(kSlowUnit, kParameterBase + 0x10 + i,
                                                    {quint16(commandTick + i)});
                });
            }
        }
        for (int i = 0; i < run.size(); ++i) {
            QTimer::singleShot(i * pause, &home, run.at(i));
        }
        commandsGiven += run.size();
    });
    commands.start();

    // The queue's peak as seen from outside, beside the scheduler's own count.
    int sampledPeak = 0;
    QTimer sampler;
    sampler.setInterval(100);
    QObject::connect(&sampler, &QTimer::timeout, &home,
                     [&]() { sampledPeak = std::max(sampledPeak, bus->lineState().waiting()); });
    sampler.start();

    const qint64 totalMs = qint64(seconds) * 1000;
    const qint64 statisticsAt = totalMs / 4;
    const qint64 mainAgainAt = totalMs * 2 / 5;
    qint64 silentAt = std::max(totalMs * 11 / 20, mainAgainAt + kRateWindowS * 1000 + 5000);
    auto runUntil = [&clock](qint64 at) { runFor(int(std::max<qint64>(0, at - clock.elapsed()))); };

    runUntil(statisticsAt);
    counting = false;
    ++stretch;
    if (!clickMenu(home, "btnStatistics")) {
        std::fprintf(stderr, "no statistics button\n");
        return 1;
    }
    runUntil(mainAgainAt);
    clickMenu(home, "btnMainPage");
    counting = true;
    if (!waitUntil([&]() { return firstRoundOverAt >= 0; }, 300000)) {
        std::fprintf(stderr, "the online probe's first round did not end\n");
        return 1;
    }
    silentAt = std::max(silentAt, firstRoundOverAt + kRateWindowS * 1000);
    runUntil(silentAt - kRateWindowS * 1000);
    const int beforeFrom = line.receivedFrames().size();
    runUntil(silentAt);

    const int beforeTo = line.receivedFrames().size();
    const QList<int> before = line.requestRate(kRateWindowS);
    const int normalCycle = sum(before);
    if (!line.command(QStringLiteral("silent %1 on").arg(kSelected))
             .startsWith(QLatin1String("ok"))) {
        std::fprintf(stderr, "the simulator did not silence unit %d\n", kSelected);
        return 1;
    }
    selectedSilent = true;
    counting = false;
    ++stretch;
    QElapsedTimer fault;
    fault.start();
    const bool red = waitUntil([&]() { return entryType(home, kSelected) == 'R'; }, 60000);
    const qint64 redMs = fault.elapsed();
    runFor(int(std::max<qint64>(0, kSilentForMs - fault.elapsed())));
    line.command(QStringLiteral("silent %1 off").arg(kSelected));
    fault.restart();
    const bool green = waitUntil([&]() { return entryType(home, kSelected) == 'G'; }, 60000);
    const qint64 greenMs = fault.elapsed();
    selectedSilent = false;
    counting = true;
    const int afterFrom = line.receivedFrames().size();
    runFor(kRateWindowS * 1000);
    const int afterTo = line.receivedFrames().size();
    const QList<int> after = line.requestRate(kRateWindowS);
    const int afterCount = sum(after);
    runUntil(totalMs);
    const qint64 elapsedMs = clock.elapsed();
    commands.stop();
    // The last commands given are told before the figures are taken.
    waitUntil([&]() { return commandsAnswered + commandsFailed >= commandsGiven; },
              LinkTiming::current().commandDeadlineMs() + 10000);
    sampler.stop();
    const LineState state = bus->lineState();

    // Where the line's frames went: the selected unit, the other answering units (probes
    // apart), and the probes of every entry.
    int toSelected = 0;
    int toOthers = 0;
    int probes = 0;
    int toSilent = 0;
    const QStringList frames = line.receivedFrames();
    // What a window of the line carried: reads of the selected unit (the person's apart),
    // its probes, the other answering units, the silent entries.
    const auto windowOf = [&frames, &probeRegister](int from, int to) {
        int selected = 0;
        int person = 0;
        int probed = 0;
        int others = 0;
        int silent = 0;
        for (int i = from; i < std::min(to, int(frames.size())); ++i) {
            const QStringList bytes = frames.at(i).split(QLatin1Char(' '));
            if (bytes.size() < 4) {
                continue;
            }
            const int server = bytes.at(0).toInt(nullptr, 16);
            const int reg = (bytes.at(2) + bytes.at(3)).toInt(nullptr, 16);
            if (server > kAnswering) {
                ++silent;
            } else if (bytes.at(2) + bytes.at(3) == probeRegister) {
                ++probed;
            } else if (reg >= kParameterBase && reg < kParameterBase + 0x20) {
                ++person;
            } else if (server == kSelected) {
                ++selected;
            } else {
                ++others;
            }
        }
        return QStringLiteral("unit %1 %2, commands %3, probes %4, other units %5, silent %6")
            .arg(kSelected)
            .arg(selected)
            .arg(person)
            .arg(probed)
            .arg(others)
            .arg(silent);
    };
    for (const QString &frame : frames) {
        const QStringList bytes = frame.split(QLatin1Char(' '));
        if (bytes.size() < 4) {
            continue;
        }
        const int server = bytes.at(0).toInt(nullptr, 16);
        if (server > kAnswering) {
            ++toSilent;
        } else if (bytes.at(2) + bytes.at(3) == probeRegister) {
            ++probes;
        } else if (server == kSelected) {
            ++toSelected;
        } else {
            ++toOthers;
        }
    }

    QVector<double> intervals;
    for (int i = 1; i < answers.size(); ++i) {
        if (answers.at(i).first == answers.at(i - 1).first) {
            intervals.append(double(answers.at(i).second - answers.at(i - 1).second) / 1000.0);
        }
    }
    const double longest =
        intervals.isEmpty() ? 0 : *std::max_element(intervals.cbegin(), intervals.cend());
    const double intervalGoal = 1.5 * intervalMs / 1000.0;

    std::printf("Line scheduler over %.0f s: %d answering units (unit %d at %d ms), %d silent "
                "entries, unit %d selected\n",
                elapsedMs / 1000.0, kAnswering, kSlowUnit, kSlowMs, kSilent, kSelected);
    std::printf("the online probe's first round over after %.1f s\n", firstRoundOverAt / 1000.0);
    std::printf("%d requests sent, %d user commands given: %d answered, %d failed or not sent "
                "(%d not sent by the scheduler)\n",
                state.sent, commandsGiven, commandsAnswered, commandsFailed, state.commandsNotSent);
    std::printf("answers to the statistics page %d, to curve polling %d\n", statisticsAnswers,
                curveAnswers);
    std::printf("frames received by the units: %d to unit %d, %d to the other answering units, %d "
                "probes of these, %d to the silent entries\n\n",
                toSelected, kSelected, toOthers, probes, toSilent);
    printFigure("longest queue (sampled peak)",
                QStringLiteral("%1 (%2)").arg(state.longestQueue).arg(sampledPeak),
                QStringLiteral("<= %1").arg(LineScheduler::MaxWaiting),
                state.longestQueue <= LineScheduler::MaxWaiting &&
                    sampledPeak <= LineScheduler::MaxWaiting);
    std::printf(
        "%-44s %12s\n", "longest wait of a user command",
        qPrintable(QStringLiteral("%1 s").arg(state.longestCommandWaitMs / 1000.0, 0, 'f', 2)));
    printFigure("longest a user command was held by other work",
                QStringLiteral("%1 s").arg(state.longestCommandHeldMs / 1000.0, 0, 'f', 2),
                QStringLiteral("<= %1 s").arg(LinkTiming::current().commandDeadlineMs() / 1000.0, 0,
                                              'f', 2),
                commandsGiven > 0 &&
                    state.longestCommandHeldMs <= LinkTiming::current().commandDeadlineMs());
    printFigure(
        "main-page reads of unit 1: median interval",
        QStringLiteral("%1 s").arg(median(intervals), 0, 'f', 2),
        QStringLiteral("<= %1 s (1.5 x %2 ms)").arg(intervalGoal, 0, 'f', 2).arg(intervalMs),
        !intervals.isEmpty() && median(intervals) <= intervalGoal);
    std::printf("%-44s %12s   (%d intervals)\n", "main-page reads of unit 1: longest interval",
                qPrintable(QStringLiteral("%1 s").arg(longest, 0, 'f', 2)), intervals.size());
    printFigure("unit 1 silent to its entry red",
                red ? QStringLiteral("%1 s").arg(redMs / 1000.0, 0, 'f', 2)
                    : QStringLiteral("never"),
                QStringLiteral("<= %1 s").arg(kRedGoalMs / 1000), red && redMs <= kRedGoalMs);
    std::printf("%-44s %12s\n", "unit 1 answering again to its entry green",
                qPrintable(green ? QStringLiteral("%1 s").arg(greenMs / 1000.0, 0, 'f', 2)
                                 : QStringLiteral("never")));
    printFigure(
        qPrintable(QStringLiteral("frames in the %1 s after it is green again").arg(kRateWindowS)),
        QString::number(afterCount),
        QStringLiteral("<= %1 (%2 s before)").arg(normalCycle).arg(kRateWindowS),
        green && afterCount <= normalCycle);
    // A burst shows in single seconds before it shows in the sum.
    auto perSecond = [](const QList<int> &counts) {
        QStringList text;
        for (const int count : counts) {
            text << QString::number(count);
        }
        return text.join(QLatin1Char(' '));
    };
    std::printf("%-44s %s\n%-44s %s\n", "  before", qPrintable(windowOf(beforeFrom, beforeTo)),
                "  after", qPrintable(windowOf(afterFrom, afterTo)));
    std::printf("%-44s %s\n%-44s %s\n", "  frames a second, before", qPrintable(perSecond(before)),
                "  frames a second, after", qPrintable(perSecond(after)));
    std::fflush(stdout);

    // The person's long runs to the slow unit, the rest of the line still at work.
    if (!line.command(QStringLiteral("delay %1 %2").arg(kSlowUnit).arg(kRunSlowMs))
             .startsWith(QLatin1String("ok"))) {
        std::fprintf(stderr, "the simulator did not slow unit %d\n", kSlowUnit);
        return 1;
    }
    const RunFigures getAll = personRun(line, kSlowUnit, false, pause);
    const RunFigures import = personRun(line, kSlowUnit, true, pause);
    std::printf("\nunit %d at %d ms answering in turn, %d rows a run, one request every %d ms\n",
                kSlowUnit, kRunSlowMs, kRunRows, pause);
    printRun("Get all: answered", getAll);
    printRun("Import: answered", import);
    std::fflush(stdout);

    // The same Get all as a person runs it: the slow unit selected and the parameter page on
    // screen, so the curve polling records the unit in the main page's stead. Its samples
    // keep their pace beside the run, as every other unit's do.
    TreeItem *slowEntry = entryOf(home, kSlowUnit);
    if (!slowEntry) {
        std::fprintf(stderr, "unit %d is not in the tree\n", kSlowUnit);
        return 1;
    }
    click(slowEntry);
    if (!waitUntil([]() { return selectedAddress() == kSlowUnit; }, 10000) ||
        !clickMenu(home, "btnConfigure")) {
        std::fprintf(stderr, "unit %d could not be shown on the parameter page\n", kSlowUnit);
        return 1;
    }
    // The worker's first pass over the unit, so the record runs before the person starts.
    runFor(kCurvePassMs);
    const QDateTime runFrom = QDateTime::currentDateTime();
    const RunFigures selectedRun = personRun(line, kSlowUnit, false, pause);
    const QDateTime runTo = QDateTime::currentDateTime();
    // The worker stores a pass's rows when the pass is over.
    runFor(2 * kCurvePassMs);
    const QString store = QDir(app).filePath(QStringLiteral("data.db3"));
    const qint64 slowHole = longestCurveHole(store, kSlowUnit, runFrom, runTo);
    const qint64 otherHole = longestCurveHole(store, kSelected, runFrom, runTo);
    std::printf("\nunit %d selected on the parameter page, the same Get all\n", kSlowUnit);
    printRun("Get all: answered", selectedRun);
    printFigure(qPrintable(QStringLiteral("longest hole in unit %1's curve rows").arg(kSlowUnit)),
                slowHole < 0 ? QStringLiteral("no rows")
                             : QStringLiteral("%1 s").arg(slowHole / 1000),
                QStringLiteral("<= %1 s").arg(kCurveHoleGoalMs / 1000),
                slowHole >= 0 && slowHole <= kCurveHoleGoalMs);
    std::printf("%-44s %12s\n",
                qPrintable(QStringLiteral("longest hole in unit %1's curve rows").arg(kSelected)),
                qPrintable(otherHole < 0 ? QStringLiteral("no rows")
                                         : QStringLiteral("%1 s").arg(otherHole / 1000)));
    return 0;
}

constexpr int kUnevenUnits = 3;
constexpr int kLateUnit = 3;
constexpr int kUnevenBase = 0x3200;
constexpr int kChatterMs = 40;
constexpr int kChatterForMs = 20000;

// Answers the master threw away for their CRC: spoiled on the line, most often by two units
// talking at once.
std::atomic<int> g_crcDiscarded{0};
QtMessageHandler g_nextHandler = nullptr;

void countCrcDiscards(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("wrong CRC"))) {
        ++g_crcDiscarded;
    }
    if (g_nextHandler) {
        g_nextHandler(type, context, message);
    }
}

// What became of a person's reads of a late unit, one after another.
struct LateReads
{
    int right = 0;
    int wrong = 0;
    int failed = 0;
    bool ended = true;
    qint64 tookMs = 0;
    // The first few values taken for another register's, beside the one the register holds.
    QStringList examples;
};

// A unit steady but for a moment now and then: before every `every`-th read, once it owes
// nothing, the read goes out and `after` ms later, while the read's retry waits in the unit, its
// delay is stepped to `moment`; once the read ended, back to `steady`.
struct Moments
{
    SimulatedLine *line = nullptr;
    int every = 0;
    QString steady;
    QString moment;
    int after = 0;
    std::function<bool()> settled;
};

LateReads readOneByOne(int unit, int reads, const Moments &moments = Moments())
{
    ModBus *bus = ModBus::instance();
    LateReads figures;
    QObject context;
    int asked = -1;
    bool answered = false;
    QObject::connect(bus, &ModBus::readRegisterOfParmValueResult, &context,
                     [&](int server, int, const QVariant &registers) {
                         if (server != unit || answered) {
                             return;
                         }
                         answered = true;
                         const QVariantList values = registers.toList();
                         if (values.isEmpty()) {
                             ++figures.failed;
                         } else if (values.size() == 1 && values.first().toInt() == 1000 + asked) {
                             ++figures.right;
                         } else {
                             ++figures.wrong;
                             if (figures.examples.size() < 4) {
                                 figures.examples << QStringLiteral("%1 for %2")
                                                         .arg(values.first().toInt())
                                                         .arg(1000 + asked);
                             }
                         }
                     });
    QElapsedTimer took;
    took.start();
    QTimer step;
    step.setSingleShot(true);
    QObject::connect(&step, &QTimer::timeout, &context,
                     [&moments]() { moments.line->command(moments.moment); });
    // Timed from the read going on the wire: it may wait for the line a while first.
    bool momentDue = false;
    QObject::connect(bus, &ModBus::readWriteLog, &context,
                     [&](bool isReply, int server, int address, const QByteArray &) {
                         if (momentDue && !isReply && server == unit &&
                             address == kUnevenBase + asked) {
                             momentDue = false;
                             step.start(moments.after);
                         }
                     });
    for (asked = 0; asked < reads && figures.ended; ++asked) {
        answered = false;
        const bool moment = moments.every > 0 && asked % moments.every == moments.every - 1;
        if (moment) {
            waitUntil(moments.settled, LinkTiming::current().maxLateWaitMs() + 10000);
        }
        momentDue = moment;
        bus->readRegisterOfParmValue(unit, kUnevenBase + asked, 1);
        figures.ended =
            waitUntil([&]() { return answered; }, LinkTiming::current().answersWithinMs() + 10000);
        if (moment) {
            momentDue = false;
            step.stop();
            moments.line->command(moments.steady);
        }
    }
    figures.tookMs = took.elapsed();
    return figures;
}

int unevenRun(int reads, QStringList parts)
{
    const QStringList known = {QStringLiteral("fixed"),  QStringLiteral("varying"),
                               QStringLiteral("busy"),   QStringLiteral("busyjitter"),
                               QStringLiteral("forced"), QStringLiteral("stray")};
    if (parts.isEmpty()) {
        parts = known;
    }
    for (const QString &part : parts) {
        if (!known.contains(part)) {
            std::fprintf(stderr, "unknown part %s: give any of %s\n", qPrintable(part),
                         qPrintable(known.join(QLatin1Char(' '))));
            return 2;
        }
    }
    QTemporaryDir dir;
    const QString app = layOutApp(dir);
    if (app.isEmpty()) {
        return 1;
    }
    LineBench::storeEarlierSearch(kUnevenUnits, 0);
    SimulatedLine line;
    if (!LineBench::startAnsweringUnits(line, app, kUnevenUnits)) {
        std::fprintf(stderr, "could not start the simulated line\n");
        return 1;
    }
    for (int i = 0; i < reads; ++i) {
        line.setRegisterValue(kLateUnit, kUnevenBase + i, 1000 + i);
    }
    LineBench::Window window;
    ModBus *bus = ModBus::instance();
    if (!LineBench::openPort() || !LineBench::selectAfterOpening(window.home, kSelected)) {
        return 1;
    }
    runFor(3000);

    std::printf("The line as real units make it: %d answering units, unit %d selected on the main "
                "page, unit %d answering in turn\n",
                kUnevenUnits, kSelected, kLateUnit);
    // The selected unit's main page meanwhile: a late answer that meets its exchange spoils
    // both, and the page waits for its retry and for the answer it may then owe.
    int marker = -1;
    LineBench::watchMainPageCycles(&window.home, kSelected, &marker);
    QElapsedTimer pageClock;
    pageClock.start();
    QVector<qint64> pageAnswers;
    QObject::connect(bus, &ModBus::readRegisterValueResult, &window.home,
                     [&](int server, int address, const QVariant &registers) {
                         if (server == kSelected && address == marker && marker >= 0 &&
                             !registers.toList().isEmpty()) {
                             pageAnswers.append(pageClock.elapsed());
                         }
                     });
    g_nextHandler = qInstallMessageHandler(countCrcDiscards);
    const auto unsettled = [bus]() {
        const LineState state = bus->lineState();
        return !state.lateUnits.isEmpty() || !state.owingUnits.isEmpty();
    };
    // Each row: the unit's delay, and its moments (every how many reads, the delay of the
    // moment, and when it is stepped: after the retry went out, before the unit reads it).
    struct Row
    {
        QString part;
        QString delay;
        int every;
        QString moment;
        int after;
        QString what;
    };
    const QList<Row> rows = {
        {QStringLiteral("fixed"), QStringLiteral("1900"), 0, QString(), 0,
         QStringLiteral("unit %1 at 1900 ms")},
        {QStringLiteral("varying"), QStringLiteral("1900~20"), 0, QString(), 0,
         QStringLiteral("unit %1 at 1900 +-20 %")},
        // Steady, and every ninth answer 350 ms later: a busy moment.
        {QStringLiteral("busy"), QStringLiteral("1700"), 9, QStringLiteral("2050"), 1350,
         QStringLiteral("unit %1 at 1700 ms, every 9th +350")},
        {QStringLiteral("busyjitter"), QStringLiteral("1700~2"), 9, QStringLiteral("2050~2"), 1350,
         QStringLiteral("unit %1 at 1700 +-2 %, every 9th +350")},
        // Every tenth answer far later than any wait for it allows: the link is put behind.
        {QStringLiteral("forced"), QStringLiteral("1300"), 10, QStringLiteral("2500"), 1150,
         QStringLiteral("unit %1 at 1300 ms, every 10th at 2500")},
    };
    // The unit's exchanges ended by another read's answer, from the traffic page: each reply
    // carries the value of the register it answered.
    int endedByAnother = 0;
    int behindFor = 0;
    int longestBehind = 0;
    const QRegularExpression pdu(QStringLiteral("^03 02 ([0-9a-f]{2}) ([0-9a-f]{2})$"));
    QObject::connect(bus, &ModBus::readWriteLog, &window.home,
                     [&](bool isReply, int server, int address, const QByteArray &data) {
                         const QRegularExpressionMatch answer = pdu.match(QString::fromUtf8(data));
                         if (!isReply || server != kLateUnit || !answer.hasMatch()) {
                             return;
                         }
                         const int value = answer.captured(1).toInt(nullptr, 16) * 256 +
                                           answer.captured(2).toInt(nullptr, 16);
                         if (value == 1000 + address - kUnevenBase) {
                             behindFor = 0;
                             return;
                         }
                         ++endedByAnother;
                         longestBehind = std::max(longestBehind, ++behindFor);
                     });
    for (const Row &row : rows) {
        if (!parts.contains(row.part)) {
            continue;
        }
        const QString delay = row.delay;
        line.command(QStringLiteral("delay %1 %2").arg(kLateUnit).arg(delay));
        pageAnswers.clear();
        g_crcDiscarded = 0;
        endedByAnother = 0;
        behindFor = 0;
        longestBehind = 0;
        Moments moments;
        moments.line = &line;
        moments.every = row.every;
        moments.steady = QStringLiteral("delay %1 %2").arg(kLateUnit).arg(delay);
        moments.moment = QStringLiteral("delay %1 %2").arg(kLateUnit).arg(row.moment);
        moments.after = row.after;
        moments.settled = [&unsettled]() { return !unsettled(); };
        const LateReads figures = readOneByOne(kLateUnit, reads, moments);
        const int discarded = g_crcDiscarded;
        QVector<double> intervals;
        int stalls = 0;
        for (int i = 1; i < pageAnswers.size(); ++i) {
            intervals.append(double(pageAnswers.at(i) - pageAnswers.at(i - 1)) / 1000.0);
            stalls += intervals.last() > 3.0 ? 1 : 0;
        }
        line.command(QStringLiteral("delay %1 0").arg(kLateUnit));
        waitUntil([&]() { return !unsettled(); }, 30000);
        const QString what = QStringLiteral("%1 reads, ").arg(reads) + row.what.arg(kLateUnit);
        printFigure(qPrintable(what), QStringLiteral("%1 wrong").arg(figures.wrong),
                    QStringLiteral("0 wrong"), figures.wrong == 0 && figures.ended);
        if (row.part == QLatin1String("forced")) {
            printFigure("  exchanges until the link is right again", QString::number(longestBehind),
                        QStringLiteral("<= 2"), longestBehind <= 2);
        }
        std::printf("%-44s %d right, %d wrong, %d failed%s, in %.0f s%s\n", "", figures.right,
                    figures.wrong, figures.failed, figures.ended ? "" : ", the last never ended",
                    figures.tookMs / 1000.0,
                    qPrintable(figures.examples.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" (") +
                                         figures.examples.join(QLatin1String(", ")) +
                                         QLatin1Char(')')));
        std::printf("%-44s unit %d's main page meanwhile: median %.2f s, longest %.2f s, %d of %d "
                    "intervals over 3 s; %d answers thrown away for their CRC\n",
                    "", kSelected, intervals.isEmpty() ? 0.0 : median(intervals),
                    intervals.isEmpty() ? 0.0
                                        : *std::max_element(intervals.cbegin(), intervals.cend()),
                    stalls, intervals.size(), discarded);
        std::printf("%-44s %d exchanges of unit %d ended by another read's answer, at most %d in "
                    "a row\n",
                    "", endedByAnother, kLateUnit, longestBehind);
        std::fflush(stdout);
    }

    if (!parts.contains(QStringLiteral("stray"))) {
        return 0;
    }
    // A person's read of unit 1 and write of unit 2 every second on a chattering line.
    QMap<int, qint64> askedAt;
    qint64 longestMs = 0;
    int given = 0;
    int ended = 0;
    QElapsedTimer clock;
    clock.start();
    const auto end = [&](int key) {
        if (askedAt.contains(key)) {
            longestMs = std::max(longestMs, clock.elapsed() - askedAt.take(key));
            ++ended;
        }
    };
    QObject context;
    QObject::connect(bus, &ModBus::readRegisterOfParmValueResult, &context,
                     [&](int server, int, const QVariant &) {
                         // The oldest read still open; a person's reads end in order.
                         if (server == kSelected && !askedAt.isEmpty() &&
                             askedAt.firstKey() < kUnevenBase) {
                             end(askedAt.firstKey());
                         }
                     });
    QObject::connect(bus, &ModBus::writeMultipleRegisterValueResult, &context,
                     [&](int server, int address, const QVariant &) {
                         if (server == 2) {
                             end(address);
                         }
                     });
    line.command(QStringLiteral("chatter %1").arg(kChatterMs));
    QTimer person;
    person.setInterval(1000);
    QObject::connect(&person, &QTimer::timeout, &context, [&]() {
        // Reads are keyed below the writes' registers, in the order they are asked.
        askedAt.insert(given, clock.elapsed());
        bus->readRegisterOfParmValue(kSelected, kUnevenBase, 1);
        askedAt.insert(kUnevenBase + 0x100 + given, clock.elapsed());
        bus->writeMultipleRegisterValue(2, kUnevenBase + 0x100 + given, {quint16(given)});
        given += 2;
    });
    person.start();
    runFor(kChatterForMs);
    person.stop();
    const bool allEnded =
        waitUntil([&]() { return ended >= given; }, LinkTiming::current().answersWithinMs() + 5000);
    line.command(QStringLiteral("chatter 0"));
    const qint64 openLongest =
        askedAt.isEmpty() ? 0
                          : clock.elapsed() - *std::min_element(askedAt.cbegin(), askedAt.cend());
    const int withinMs = LinkTiming::current().answersWithinMs();
    printFigure(qPrintable(QStringLiteral("a stray byte every %1 ms for %2 s")
                               .arg(kChatterMs)
                               .arg(kChatterForMs / 1000)),
                QStringLiteral("%1 of %2 ended").arg(ended).arg(given),
                QStringLiteral("all, each <= %1 s").arg(withinMs / 1000.0, 0, 'f', 0),
                allEnded && std::max(longestMs, openLongest) <= withinMs);
    std::printf("%-44s longest from asking to result %.2f s%s; %d requests sent\n", "",
                longestMs / 1000.0,
                allEnded ? ""
                         : qPrintable(QStringLiteral(", one still open after %1 s")
                                          .arg(openLongest / 1000.0, 0, 'f', 1)),
                bus->lineState().sent);
    return 0;
}

// Units of the "late" part of the shares run.
constexpr int kSharesSelected = 1;
constexpr int kSharesLast = 11;
constexpr int kSharesMeasureMs = 60000;
constexpr int kPageFrame = 0x0210;
constexpr int kPageFrameLength = 40;
constexpr int kSampleFrame = 0x0215;
constexpr int kSampleFrameLength = 11;

QStringList lateDelays(int lastLate, int lastSlow)
{
    QStringList options;
    for (int unit = 2; unit <= lastSlow; ++unit) {
        options << QStringLiteral("--delay")
                << (unit <= lastLate ? QStringLiteral("%1:1900~5").arg(unit)
                                     : QStringLiteral("%1:900~10").arg(unit));
    }
    return options;
}

int sharesLate()
{
    QTemporaryDir dir;
    const QString app = layOutApp(dir);
    if (app.isEmpty()) {
        return 1;
    }
    SimulatedLine line;
    LineBench::PreparedApplication prepared;
    if (!LineBench::startAnsweringUnits(line, app, kSharesLast, lateDelays(5, kSharesLast))) {
        std::fprintf(stderr, "could not start the simulated line\n");
        return 1;
    }
    ModBus *bus = ModBus::instance();
    if (!LineBench::openPort()) {
        return 1;
    }
    // Every unit heard once, as the tree's first round hears it: only those are sampled.
    QSet<int> heard;
    bool hearing = true;
    QObject context;
    QObject::connect(bus, &ModBus::checkDeviceOnlineResult, &context, [&](int server, bool on) {
        if (on) {
            heard.insert(server);
        } else if (hearing) {
            // A late unit's probe can fail behind the answers it still owes: asked again.
            bus->checkDeviceOnline(server, 0xE201);
        }
    });
    for (int unit = 1; unit <= kSharesLast; ++unit) {
        bus->checkDeviceOnline(unit, 0xE201);
    }
    if (!waitUntil([&]() { return heard.size() == kSharesLast; }, 120000)) {
        std::fprintf(stderr, "only %d of %d units answered their probe\n", int(heard.size()),
                     kSharesLast);
        return 1;
    }
    hearing = false;
    heard.clear();
    waitUntil([bus]() { return bus->lineState().waiting() == 0; }, 30000);

    QElapsedTimer clock;
    clock.start();
    bool measuring = true;
    int pageAnswers = 0;
    QMap<int, int> samples;
    // Each unit's read that is out, by a serial: the search replaces the tree, and the link
    // drops the reads queued for the old one unsaid; a read with no result by the next pass is
    // asked again, which merges with it while it still waits.
    QMap<int, int> serial;
    QMap<int, qint64> askedAt;
    const int longestMs = kCurvePassMs;
    std::function<void(int)> ask = [&](int unit) {
        const int mine = ++serial[unit];
        askedAt[unit] = clock.elapsed();
        if (unit == kSharesSelected) {
            bus->readRegisterValue(unit, kPageFrame, kPageFrameLength);
        } else {
            bus->recordCurveSample(unit, kSampleFrame, kSampleFrameLength);
        }
        QTimer::singleShot(longestMs, &context, [&ask, &serial, unit, mine]() {
            if (serial.value(unit) == mine) {
                ask(unit);
            }
        });
    };
    QObject::connect(bus, &ModBus::readRegisterValueResult, &context,
                     [&](int server, int, const QVariant &registers) {
                         if (!measuring || !serial.contains(server)) {
                             return;
                         }
                         const int mine = ++serial[server];
                         const bool answered = !registers.toList().isEmpty();
                         // The page's next read a second after its last ended; a unit's next
                         // sample at its next pass, or at once when the line took longer.
                         qint64 next = clock.elapsed() + 1000;
                         if (server == kSharesSelected) {
                             pageAnswers += answered ? 1 : 0;
                         } else {
                             samples[server] += answered ? 1 : 0;
                             next = askedAt.value(server) + kCurvePassMs;
                         }
                         QTimer::singleShot(int(std::max<qint64>(0, next - clock.elapsed())),
                                            &context, [&ask, &serial, server, mine]() {
                                                if (serial.value(server) == mine) {
                                                    ask(server);
                                                }
                                            });
                     });
    qint64 probeAskedAt = -1;
    qint64 probeAnsweredAt = -1;
    QObject::connect(bus, &ModBus::checkDeviceOnlineResult, &context, [&](int server, bool on) {
        if (server == kSharesSelected && on && probeAnsweredAt < 0 && probeAskedAt >= 0) {
            probeAnsweredAt = clock.elapsed();
        }
    });
    QSet<int> searched;
    qint64 searchDoneAt = -1;
    QObject::connect(bus, &ModBus::searchDeviceResult, &context, [&](int address, int) {
        searched.insert(address);
        if (searched.size() == 3 && searchDoneAt < 0) {
            searchDoneAt = clock.elapsed();
        }
    });
    for (int unit = 1; unit <= kSharesLast; ++unit) {
        if (unit != kSharesSelected) {
            samples[unit] = 0;
        }
        ask(unit);
    }
    QTimer::singleShot(3000, &context, [&]() {
        probeAskedAt = clock.elapsed();
        bus->checkDeviceOnline(kSharesSelected, 0xE201);
        bus->searchDevice(kSharesLast + 1, kSharesLast + 3);
    });
    runFor(kSharesMeasureMs);
    measuring = false;

    std::printf("Every kind in its share: unit %d prompt, its page read every second, beside "
                "units 2-5 at 1.9 s and 6-%d at 900 ms sampled every 5 s; 3 s in, a probe of "
                "unit %d and a search of %d-%d (absent), over %d s\n",
                kSharesSelected, kSharesLast, kSharesSelected, kSharesLast + 1, kSharesLast + 3,
                kSharesMeasureMs / 1000);
    printFigure("page answers a minute", QString::number(pageAnswers), QStringLiteral(">= 40"),
                pageAnswers >= 40);
    printFigure("probe of the selected unit",
                probeAnsweredAt < 0
                    ? QStringLiteral("never answered")
                    : QStringLiteral("answered in %1 s")
                          .arg((probeAnsweredAt - probeAskedAt) / 1000.0, 0, 'f', 2),
                QStringLiteral("answered"), probeAnsweredAt >= 0);
    printFigure(
        "search of 3 absent addresses",
        searchDoneAt < 0
            ? QStringLiteral("%1 of 3").arg(searched.size())
            : QStringLiteral("done in %1 s").arg((searchDoneAt - probeAskedAt) / 1000.0, 0, 'f', 1),
        QStringLiteral("done"), searchDoneAt >= 0);
    QStringList perUnit;
    int fewest = std::numeric_limits<int>::max();
    for (auto it = samples.cbegin(); it != samples.cend(); ++it) {
        perUnit << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
        fewest = std::min(fewest, it.value());
    }
    printFigure("fewest samples of a unit a minute", QString::number(fewest),
                QStringLiteral(">= 2"), fewest >= 2);
    std::printf("%-44s by unit %s\n", "", qPrintable(perUnit.join(QLatin1Char(' '))));
    return 0;
}

int sharesFirstRound()
{
    QTemporaryDir dir;
    const QString app = layOutApp(dir);
    if (app.isEmpty()) {
        return 1;
    }
    constexpr int kOnLine = 9;
    constexpr int kStored = 30;
    // Every entry answered when it was stored; 10-30 are gone since.
    LineBench::storeEarlierSearch(kStored, 0);
    SimulatedLine line;
    if (!LineBench::startAnsweringUnits(line, app, kOnLine, lateDelays(5, kOnLine))) {
        std::fprintf(stderr, "could not start the simulated line\n");
        return 1;
    }
    LineBench::Window window;
    Home &home = window.home;
    QElapsedTimer clock;
    int marker = -1;
    LineBench::watchMainPageCycles(&home, kSelected, &marker);
    QVector<qint64> answers;
    QObject::connect(ModBus::instance(), &ModBus::readRegisterValueResult, &home,
                     [&](int server, int address, const QVariant &registers) {
                         if (server == kSelected && address == marker && marker >= 0 &&
                             !registers.toList().isEmpty()) {
                             answers.append(clock.elapsed());
                         }
                     });
    clock.start();
    if (!LineBench::openPort() || !LineBench::selectAfterOpening(home, kSelected)) {
        return 1;
    }
    const auto allKnown = [&]() {
        for (int address = 1; address <= kStored; ++address) {
            if (entryType(home, address) != (address <= kOnLine ? 'G' : 'R')) {
                return false;
            }
        }
        return true;
    };
    const bool known = waitUntil(allKnown, 300000);
    const qint64 knownAt = clock.elapsed();
    QVector<double> intervals;
    for (int i = 1; i < answers.size(); ++i) {
        intervals.append(double(answers.at(i) - answers.at(i - 1)) / 1000.0);
    }
    std::printf("The first round after opening: %d stored entries that all answered, %d gone; "
                "units 2-5 at 1.9 s and 6-%d at 900 ms, recorded; unit %d selected\n",
                kStored, kStored - kOnLine, kOnLine, kSelected);
    const double med = intervals.isEmpty() ? 0.0 : median(intervals);
    const double longest =
        intervals.isEmpty() ? 0.0 : *std::max_element(intervals.cbegin(), intervals.cend());
    printFigure("page interval until known, median", QStringLiteral("%1 s").arg(med, 0, 'f', 2),
                QStringLiteral("<= 1.2 s"), !intervals.isEmpty() && med <= 1.2);
    printFigure("page interval until known, longest",
                QStringLiteral("%1 s").arg(longest, 0, 'f', 2), QStringLiteral("<= 3 s"),
                !intervals.isEmpty() && longest <= 3.0);
    printFigure("every entry known",
                known ? QStringLiteral("at %1 s").arg(knownAt / 1000.0, 0, 'f', 1)
                      : QStringLiteral("not after %1 s").arg(knownAt / 1000.0, 0, 'f', 0),
                QStringLiteral("<= 90 s"), known && knownAt <= 90000);
    return 0;
}

int sharesSilent()
{
    QTemporaryDir dir;
    const QString app = layOutApp(dir);
    if (app.isEmpty()) {
        return 1;
    }
    constexpr int kOnLine = 4;
    constexpr int kStoredSilent = 22;
    LineBench::storeEarlierSearch(kOnLine, kStoredSilent);
    SimulatedLine line;
    if (!LineBench::startAnsweringUnits(line, app, kOnLine,
                                        {QStringLiteral("--delay"), QStringLiteral("2:900~10"),
                                         QStringLiteral("--delay"), QStringLiteral("3:900~10"),
                                         QStringLiteral("--delay"), QStringLiteral("4:1900~5")})) {
        std::fprintf(stderr, "could not start the simulated line\n");
        return 1;
    }
    LineBench::Window window;
    Home &home = window.home;
    if (!LineBench::openPort() || !LineBench::selectAfterOpening(home, kSelected)) {
        return 1;
    }
    // The late units are recorded by then.
    const auto sampled = [&line](int unit) {
        const QString start = QStringLiteral("%1 03 02 15").arg(unit, 2, 16, QLatin1Char('0'));
        const QStringList frames = line.receivedFrames();
        return std::any_of(frames.cbegin(), frames.cend(),
                           [&start](const QString &frame) { return frame.startsWith(start); });
    };
    if (!waitUntil([&]() { return sampled(2) && sampled(3) && sampled(4); }, 60000)) {
        std::fprintf(stderr, "the late units were never sampled\n");
        return 1;
    }
    line.command(QStringLiteral("silent %1 on").arg(kSelected));
    QElapsedTimer clock;
    clock.start();
    const bool red = waitUntil([&]() { return entryType(home, kSelected) == 'R'; }, 60000);
    const qint64 redAt = clock.elapsed();
    line.command(QStringLiteral("silent %1 off").arg(kSelected));
    std::printf("The selected unit falls silent: units 2-3 at 900 ms and 4 at 1.9 s recorded, "
                "%d silent stored entries\n",
                kStoredSilent);
    printFigure("selected unit silent to red",
                red ? QStringLiteral("%1 s").arg(redAt / 1000.0, 0, 'f', 2)
                    : QStringLiteral("not red after %1 s").arg(redAt / 1000.0, 0, 'f', 0),
                QStringLiteral("<= 10 s"), red && redAt <= kRedGoalMs);
    return 0;
}

int sharesRun(QStringList parts)
{
    const QStringList known = {QStringLiteral("late"), QStringLiteral("first-round"),
                               QStringLiteral("silent")};
    if (parts.size() != 1 || !known.contains(parts.first())) {
        std::fprintf(stderr, "give one part of %s\n", qPrintable(known.join(QLatin1Char(' '))));
        return 2;
    }
    if (parts.first() == known.at(0)) {
        return sharesLate();
    }
    if (parts.first() == known.at(1)) {
        return sharesFirstRound();
    }
    return sharesSilent();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    initKarvelResources();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("--shares")) {
        return sharesRun(arguments.mid(2));
    }
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String("--uneven")) {
        return unevenRun(arguments.size() > 2 ? std::max(1, arguments.at(2).toInt()) : 200,
                         arguments.mid(3));
    }
    const int seconds = arguments.size() > 1 ? std::max(60, arguments.at(1).toInt()) : 120;
    return run(seconds);
}
