// karvel-sim: one RS485 line of simulated inverters on one end of a pty pair.

#include "frameassembler.h"
#include "inverterline.h"
#include "linewriter.h"
#include "registermap.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Written only by requestStop; volatile sig_atomic_t makes the handler's store safe to make and
// visible to the loop's check at the top of each turn.
volatile std::sig_atomic_t stopRequested = 0;

// Installed for SIGTERM and SIGINT. It only raises the flag: the blocked signal is delivered
// inside ppoll, which then fails with EINTR, and the loop condition ends the run.
void requestStop(int)
{
    stopRequested = 1;
}

// Printed on stdout for --help or -h. It is also the only description of the options and control
// commands, so it has to follow parseOptions, FaultRules and InverterLine::command when they
// change.
const char *const usage = R"(Usage: karvel-sim --port PATH [options]
Plays one RS485 line of simulated inverters on the serial device PATH, one end of a
socat pty pair; the program under test opens the other end. Replies are built by
libmodbus. Numbers are decimal or hexadecimal with 0x.

Line:
  --port PATH            serial device to serve (required)
  --units LIST           ADDRESS:MODE[,ADDRESS:MODE...]; MODE is the ParallelMode 0..7 the
                         unit reports in register 0xE201 (default 1:0,2:1,3:1,4:5,5:6,6:7)
  --map FILE             register map (default: inverter.map of the source tree)
  --gap MS               line silence that ends a frame, 1..100 (default 5)
  --reset-time SECONDS   how long a unit is silent after 1 is written to 0xDF01 (default 3);
                         the write itself is answered
  --trace FILE           write every frame received, valid or not, as one hex line
  --stdin-control        take control commands on stdin; end when stdin closes
  --chunk-ms MS          hand what the line carries to the master in chunks every MS
                         milliseconds, 1..100, as a USB adapter does; by default each byte
                         comes at its time on a 9600-baud line, 8N1 (about 1.04 ms a byte)
  --seed N               starts every random draw (varying delays, stray bytes), so a run
                         can be repeated (default 1)

Faults (repeat and combine freely; UNIT is a server address 1..247):
  --silent UNIT          the unit never answers
  --exception UNIT:FIRST[-LAST]:CODE
                         requests touching those registers get exception CODE (1..11)
  --bad-crc UNIT[@R]     replies carry a wrong CRC
  --short-reply UNIT[@R] replies are cut to half their length
  --garbled UNIT[@R]     reply bytes after the address are scrambled, with a valid CRC
  --extra-register UNIT[@R]
                         register reads are answered with one register more than asked
  --delay UNIT:MS[~PCT][@R]
                         the unit takes MS milliseconds over a request, and reads one at a
                         time: a request that comes while an answer is still owed is read
                         once that answer has gone out, and answered MS after that (a
                         request and its retry 1 s later, MS 1700: answers at 1.7 and 3.4 s);
                         other units answer at once meanwhile. With ~PCT (0..100) each
                         answer's delay is drawn anew, anywhere within PCT percent either
                         side of MS
  --lose UNIT[:COUNT][@R]
                         the unit's next COUNT replies (default 1) are not sent; the
                         requests are still acted on, a write takes effect
  --foreign-address UNIT:OTHER[@R]
                         replies carry server address OTHER (0..255), with a valid CRC
  --silence-after-write REGISTER:SECONDS
                         a unit that accepts a write touching REGISTER answers it, then
                         stays silent for SECONDS
  --chatter MS           a stray byte of noise on the idle line every MS milliseconds
                         (1..60000), never inside or right beside an answer
  @R is a register range @FIRST[-LAST]: the fault meets only requests that read or write
  one of those registers (a probe of 0xE201 does not hear it); without it, every request.
  A unit has one fault of each kind: setting it again replaces it, range and all.

Control commands, one per line on stdin, each answered by one line on stdout
("error ..." when refused):
  get UNIT REGISTER      the value in decimal
  set UNIT REGISTER VALUE
                         ok; a moving value stops moving
  frames [COUNT]         the last COUNT received frames (default all kept, at most 64),
                         hex, separated by commas
  delays [COUNT]         the delays in milliseconds the units took over the last COUNT
                         answers, as drawn, 0 for one at once (default all kept, at most
                         64), oldest first, separated by commas
  rate SECONDS           frames received in each of the last SECONDS seconds (1..600),
                         oldest first, separated by commas
  clear-frames           ok; forgets the received frames and empties the trace file
  units                  ADDRESS:MODE of every unit
  reset-time SECONDS
  silent UNIT on|off
  bad-crc|short-reply|garbled|extra-register UNIT on|off [@FIRST[-LAST]]
  delay UNIT MS[~PCT] [@FIRST[-LAST]]
                         0 for none; the answer being worked on keeps its time, the
                         requests still waiting are read with the new delay
  chatter MS             0 for none
  lose UNIT COUNT [@FIRST[-LAST]]
                         0 or off for none
  foreign-address UNIT OTHER|off [@FIRST[-LAST]]
  exception UNIT FIRST[-LAST] CODE | exception UNIT off
  silence-after-write REGISTER SECONDS
                         0 for none
  A fault is taken off (off, 0) without a range, whatever range it was given.

Once it listens it prints "ready PATH". SIGTERM and SIGINT end it.
)";

// Command-line settings other than faults. The defaults here are the ones the usage text promises,
// and parseOptions overwrites a field each time its option appears, so the last one given wins.
struct Options
{
    std::string port;
    std::string mapPath = KARVEL_SIM_DEFAULT_MAP;
    std::string tracePath;
    // Pairs of server address and ParallelMode, kept in the order given.
    std::vector<std::pair<int, int>> units{{1, 0}, {2, 1}, {3, 1}, {4, 5}, {5, 6}, {6, 7}};
    int gapMs = 5;
    // 0: byte by byte.
    int chunkMs = 0;
    unsigned seed = 1;
    double resetSeconds = 3;
    bool stdinControl = false;
};

// Replaces units with the parsed list and returns false on any bad item. Split trims each part, so
// "1:0, 7:3" gives (1,0) and (7,3). An empty text or a trailing comma yields an empty item, and
// that fails the two-part check.
bool parseUnits(const std::string &text, std::vector<std::pair<int, int>> *units)
{
    units->clear();
    for (const std::string &item : Text::split(text, ',')) {
        std::vector<std::string> parts = Text::split(item, ':');
        long address = 0;
        long mode = 0;
        if (parts.size() != 2 || !Text::parseInt(parts[0], &address) ||
            !Text::parseInt(parts[1], &mode) || address < 1 || address > 247 || mode < 0 ||
            mode > 7) {
            return false;
        }
        // A linear scan rejects a repeated address; the list can never hold more than 247 entries.
        for (const auto &known : *units) {
            if (known.first == address) {
                return false;
            }
        }
        units->emplace_back(static_cast<int>(address), static_cast<int>(mode));
    }
    return !units->empty();
}

// Returns 0 to go on, otherwise the exit code.
int parseOptions(int argc, char **argv, Options *options, FaultRules *faults)
{
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            std::fputs(usage, stdout);
            // -1 means help was printed; main turns it into exit code 0.
            return -1;
        }
        // The only option without a value, so it is matched before a value is fetched.
        if (name == "--stdin-control") {
            options->stdinControl = true;
            continue;
        }
        if (name.compare(0, 2, "--") != 0) {
            std::fprintf(stderr, "karvel-sim: unexpected argument %s (see --help)\n", name.c_str());
            return 2;
        }
        // Both "--gap=7" and "--gap 7" are accepted. Without '=' the next argument is always taken
        // as the value, even when it starts with "--".
        name.erase(0, 2);
        std::string value;
        std::string::size_type equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            std::fprintf(stderr, "karvel-sim: --%s needs a value\n", name.c_str());
            return 2;
        }

        // Each branch sets its message whether or not parsing succeeded; the message is printed
        // only when ok is false.
        std::string error;
        bool ok = true;
        if (name == "port") {
            options->port = value;
        } else if (name == "map") {
            options->mapPath = value;
        } else if (name == "trace") {
            options->tracePath = value;
        } else if (name == "units") {
            ok = parseUnits(value, &options->units);
            error = "--units ADDRESS:MODE[,...] with distinct addresses 1..247, modes 0..7";
        } else if (name == "gap") {
            long ms = 0;
            ok = Text::parseInt(value, &ms) && ms >= 1 && ms <= 100;
            // The field is written even when the check fails. That is harmless, because a failure
            // ends the run with exit code 2 before the field is used.
            options->gapMs = static_cast<int>(ms);
            error = "--gap MS, 1..100";
        } else if (name == "chunk-ms") {
            long ms = 0;
            ok = Text::parseInt(value, &ms) && ms >= 1 && ms <= 100;
            options->chunkMs = static_cast<int>(ms);
            error = "--chunk-ms MS, 1..100";
        } else if (name == "seed") {
            long seed = 0;
            ok = Text::parseInt(value, &seed) && seed >= 0 && seed <= 0xFFFFFFFFL;
            options->seed = static_cast<unsigned>(seed);
            error = "--seed N, 0..4294967295";
        } else if (name == "reset-time") {
            ok = Text::parseSeconds(value, &options->resetSeconds);
            error = "--reset-time SECONDS";
        } else if (FaultRules::isOption(name)) {
            ok = faults->addOption(name, value, &error);
        } else {
            ok = false;
            error = "unknown option --" + name + " (see --help)";
        }
        if (!ok) {
            std::fprintf(stderr, "karvel-sim: %s: %s\n", value.c_str(), error.c_str());
            return 2;
        }
    }
    // Checked after the loop, so --port may appear anywhere among the arguments.
    if (options->port.empty()) {
        std::fprintf(stderr, "karvel-sim: --port PATH is required (see --help)\n");
        return 2;
    }
    return 0;
}

// Returns a raw, non-blocking descriptor set to 9600 baud, or -1 after printing why. O_NOCTTY
// stops the pty from becoming the controlling terminal, and O_NONBLOCK lets the loop keep reading
// until nothing is left.
int openLine(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "karvel-sim: %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    termios tio{};
    // tcgetattr fails on anything that is not a terminal, so it also serves as the check that PATH
    // is a tty.
    if (tcgetattr(fd, &tio) != 0) {
        std::fprintf(stderr, "karvel-sim: %s is not a serial device: %s\n", path.c_str(),
                     std::strerror(errno));
        close(fd);
        return -1;
    }
    // Raw mode turns off echo, line editing and byte translation, so binary Modbus bytes pass
    // through unchanged.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_cflag |= CLOCAL | CREAD;
    // With VMIN and VTIME both 0, read returns at once with whatever is there, possibly nothing;
    // all waiting is left to ppoll.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        std::fprintf(stderr, "karvel-sim: %s: %s\n", path.c_str(), std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// Loops over partial writes, moving the pointer forward. On EAGAIN it waits up to 200 ms for room
// and tries again. It returns false if no room comes or on any other error.
bool writeAll(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            if (poll(&out, 1, 200) > 0) {
                continue;
            }
        }
        return false;
    }
    return true;
}

// Carries every control reply and the ready line. The flush matters because C stdio fully buffers
// stdout on a pipe, and a reader would otherwise see a line only when the buffer fills.
void answer(const std::string &line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

// Loads the map, builds the line and installs the faults, then runs one loop. Each turn cuts
// frames from the line, collects the replies that are due, paces them through LineWriter, adds
// chatter, and sleeps in ppoll until the earliest deadline, line input or stdin wakes it.
int main(int argc, char **argv)
{
    Options options;
    FaultRules faults;
    int parsed = parseOptions(argc, argv, &options, &faults);
    if (parsed != 0) {
        return parsed < 0 ? 0 : parsed;
    }

    RegisterMap map;
    std::string error;
    if (!map.load(options.mapPath, &error)) {
        std::fprintf(stderr, "karvel-sim: %s\n", error.c_str());
        return 2;
    }
    InverterLine line;
    // init must come before openTrace. error holds the message from whichever step failed.
    if (!line.init(map, options.units, &error) ||
        (!options.tracePath.empty() && !line.openTrace(options.tracePath, &error))) {
        std::fprintf(stderr, "karvel-sim: %s\n", error.c_str());
        return 2;
    }
    // The parsed faults replace the line's own. Seeding after the copy makes every random draw
    // start from the chosen seed.
    line.faults() = faults;
    line.faults().seed(options.seed);
    line.setResetSeconds(options.resetSeconds);

    // The stop signals stay blocked except inside ppoll, so one cannot slip in between the
    // check of the flag and the wait.
    sigset_t stopSignals;
    // sigprocmask saves the old mask into waitMask; removing the two stop signals from it gives
    // the mask ppoll installs while it waits.
    sigset_t waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // With SIGPIPE ignored, writing to a closed stdout or line fails with EPIPE instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    int fd = openLine(options.port);
    if (fd < 0) {
        return 2;
    }
    // Printed only after the port is open, so whoever waits for it can start the master straight
    // away.
    answer("ready " + options.port);

    FrameAssembler assembler{std::chrono::milliseconds(options.gapMs)};
    LineWriter writer{LineWriter::byteTimeAt(9600), std::chrono::milliseconds(options.chunkMs),
                      std::chrono::milliseconds(options.gapMs)};
    // The next stray byte's time, when the line chatters.
    Clock::time_point nextStray = Clock::time_point::max();
    std::string commandText;
    int exitCode = 0;

    // Each turn first handles everything due at now, then waits. A deadline that passes during the
    // wait is handled on the next turn.
    while (stopRequested == 0) {
        Clock::time_point now = Clock::now();
        Bytes frame;
        // Takes a frame only once the gap of silence after its last byte has passed.
        if (assembler.takeFrame(now, &frame)) {
            line.handleFrame(frame, now);
        }
        // A Reply holds its due time in first and its bytes in second; send takes them in the
        // opposite order.
        for (const InverterLine::Reply &reply : line.takeDueReplies(now)) {
            writer.send(reply.second, reply.first);
        }
        // Chatter can be switched on or off by a control command, so it is read again on every
        // turn, and switching it off clears the schedule.
        const int chatterMs = line.faults().chatterMs();
        if (chatterMs == 0) {
            nextStray = Clock::time_point::max();
        } else if (nextStray == Clock::time_point::max()) {
            nextStray = now + std::chrono::milliseconds(chatterMs);
        } else if (now >= nextStray) {
            // Noise on a line the units are using garbles their answer; that is another
            // fault. Here the line is idle, or the byte waits for its next turn.
            if (writer.isIdle(now)) {
                writer.send(Bytes{line.faults().strayByte()}, now);
            }
            // Stepping by the period keeps a steady rhythm. If the loop fell far behind, the
            // schedule restarts from now instead of sending a burst of catch-up bytes. For
            // example, with MS 10 and a wake 35 ms late, nextStray + 10 is still past, so it
            // becomes now + 10.
            nextStray += std::chrono::milliseconds(chatterMs);
            if (nextStray <= now) {
                nextStray = now + std::chrono::milliseconds(chatterMs);
            }
        }
        const Bytes out = writer.takeDue(now);
        // A failed write is reported, but the loop goes on.
        if (!out.empty() && !writeAll(fd, out.data(), out.size())) {
            std::fprintf(stderr, "karvel-sim: writing to the line failed: %s\n",
                         std::strerror(errno));
        }

        // Each source gives time_point::max() when nothing is pending; if all of them do, ppoll is
        // given no timeout and waits for input or a signal.
        Clock::time_point wake =
            std::min({assembler.deadline(), line.nextDue(), writer.nextDue(), nextStray});
        timespec timeout{};
        timespec *timeoutPointer = nullptr;
        if (wake != Clock::time_point::max()) {
            auto wait = std::max(Clock::duration::zero(), wake - now);
            // duration_cast truncates, so the extra microsecond keeps ppoll from waking just
            // before the deadline and spinning. For example, 1999.7 µs becomes 1999 and then 2000.
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait).count() + 1;
            timeout.tv_sec = static_cast<time_t>(us / 1000000);
            timeout.tv_nsec = static_cast<long>((us % 1000000) * 1000);
            timeoutPointer = &timeout;
        }

        // stdin is only watched with --stdin-control; with a count of 1, fds[1] is ignored.
        pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // ppoll installs waitMask atomically for the wait only, so the stop signals can arrive
        // only while the loop is blocked here.
        int rc = ppoll(fds, options.stdinControl ? 2 : 1, timeoutPointer, &waitMask);
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "karvel-sim: poll: %s\n", std::strerror(errno));
            exitCode = 1;
            break;
        }

        // Hang-up and error events also lead into the read, which either drains what remains or
        // shows that nothing came.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            uint8_t buffer[512];
            ssize_t n = 0;
            bool gotBytes = false;
            // A raw tty with VMIN 0 reads 0 bytes when idle: only poll tells of a hang-up.
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                gotBytes = true;
                // Each chunk is stamped when it is read, so the gap is measured from the last
                // bytes actually seen.
                Clock::time_point arrived = Clock::now();
                Bytes earlier;
                // Bytes after a full gap belong to the next frame.
                if (assembler.takeFrame(arrived, &earlier)) {
                    line.handleFrame(earlier, arrived);
                }
                assembler.feed(buffer, static_cast<size_t>(n), arrived);
            }
            if (!gotBytes && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
                // The other end of the pair is gone, as when the adapter is unplugged.
                std::fprintf(stderr, "karvel-sim: the line %s was closed\n", options.port.c_str());
                exitCode = 1;
                break;
            }
        }

        if (options.stdinControl && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buffer[4096];
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            // A read of 0 means stdin was closed, which ends the run with exit code 0, as
            // --stdin-control promises; a read error ends it the same way.
            if (n <= 0) {
                break;
            }
            commandText.append(buffer, static_cast<size_t>(n));
            std::string::size_type end;
            // Only complete lines are handled. A trailing partial line stays in commandText until
            // its newline arrives.
            while ((end = commandText.find('\n')) != std::string::npos) {
                std::string command = commandText.substr(0, end);
                commandText.erase(0, end + 1);
                // Takes a fresh clock reading, because time has passed since this turn's now.
                answer(line.command(command, Clock::now()));
            }
            // Stops text without a newline from growing without bound; the partial command is
            // thrown away.
            if (commandText.size() > 65536) {
                commandText.clear();
                answer("error command line too long");
            }
        }
    }
    close(fd);
    return exitCode;
}
