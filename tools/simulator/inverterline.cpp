#include "inverterline.h"

#include "text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

InverterLine::InverterLine() = default;

InverterLine::~InverterLine()
{
    if (m_ctx != nullptr) {
        modbus_free(m_ctx);
    }
    for (int fd : m_pipe) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (m_trace != nullptr) {
        std::fclose(m_trace);
    }
}

bool InverterLine::init(const RegisterMap &map, const std::vector<std::pair<int, int>> &units,
                        std::string *error)
{
    // Never connected: the context only builds replies and writes them to the pipe.
    m_ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    if (m_ctx == nullptr) {
        *error = std::string("libmodbus context: ") + modbus_strerror(errno);
        return false;
    }
    // libmodbus pauses for the response timeout before some exception replies; a device
    // on the line answers at once.
    modbus_set_response_timeout(m_ctx, 0, 1000);
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    modbus_set_socket(m_ctx, m_pipe[1]);

    Clock::time_point epoch = Clock::now();
    for (const auto &entry : units) {
        auto created = std::make_unique<InverterUnit>(entry.first, entry.second,
                                                      map.contentsFor(entry.first), epoch);
        if (!created->isValid()) {
            *error = "no memory for the registers of unit " + std::to_string(entry.first);
            return false;
        }
        m_units[entry.first] = std::move(created);
    }
    return true;
}

bool InverterLine::openTrace(const std::string &path, std::string *error)
{
    m_trace = std::fopen(path.c_str(), "w");
    if (m_trace == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void InverterLine::record(const Bytes &frame, Clock::time_point now)
{
    m_receiveTimes.push_back(now);
    while (!m_receiveTimes.empty() &&
           now - m_receiveTimes.front() > std::chrono::seconds(RateSeconds)) {
        m_receiveTimes.pop_front();
    }
    m_recent.push_back(frame);
    if (m_recent.size() > RecentFrames) {
        m_recent.pop_front();
    }
    if (m_trace != nullptr) {
        std::fprintf(m_trace, "%s\n", RtuFrame::toHex(frame).c_str());
        std::fflush(m_trace);
    }
}

void InverterLine::handleFrame(const Bytes &frame, Clock::time_point now)
{
    record(frame, now);
    if (frame.size() < 4 || frame.size() > MODBUS_RTU_MAX_ADU_LENGTH ||
        !RtuFrame::hasValidCrc(frame.data(), frame.size())) {
        return;
    }
    auto found = m_units.find(frame[0]);
    if (found == m_units.end()) {
        return;
    }
    InverterUnit &target = *found->second;
    target.update(now);
    if (m_faults.isSilent(target.address()) || target.isQuiet(now)) {
        return;
    }

    // The master's writes carry the standard frame and then a CRC over all of it; the
    // standard frame inside is what the device acts on, and it must be sound on its own.
    int length = RtuFrame::requestLength(frame);
    if (length < 0 || length > static_cast<int>(frame.size())) {
        return;
    }
    Bytes request = frame;
    if (length > 0 && length < static_cast<int>(frame.size())) {
        if (!RtuFrame::hasValidCrc(frame.data(), static_cast<size_t>(length))) {
            return;
        }
        request.resize(static_cast<size_t>(length));
    }

    int first = 0;
    int count = 0;
    bool ranged = RtuFrame::requestRange(request, &first, &count);
    // What a ranged reply fault looks at: a request without registers touches none.
    const int touched = ranged ? count : 0;
    int exceptionCode = ranged ? m_faults.exceptionFor(target.address(), first, count) : 0;
    // libmodbus takes the register count on trust and would read values beyond the data.
    if (exceptionCode == 0 && request[1] == 0x10 && request[6] != 2 * count) {
        exceptionCode = MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    }

    Bytes answer;
    if (!buildReply(target, request, exceptionCode, &answer)) {
        return;
    }
    bool accepted = answer.size() > 1 && answer[1] == request[1];
    if (accepted && ranged && RtuFrame::isWrite(request)) {
        target.written(first, count, now, m_resetSeconds);
        double silence = m_faults.silenceAfterWrite(first, count);
        if (silence > 0) {
            target.beQuietUntil(now + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(silence)));
        }
    }
    m_faults.spoil(target.address(), first, touched, &answer);

    Owed owed;
    owed.answer = std::move(answer);
    owed.lost = m_faults.takeLostReply(target.address(), first, touched);
    owed.arrived = now;
    owed.first = first;
    owed.touched = touched;
    std::deque<Owed> &queue = m_owed[target.address()];
    queue.push_back(std::move(owed));
    if (queue.size() == 1) {
        readNext(target.address(), &queue, now);
    }
}

// A slow unit reads one request at a time: one that comes while an answer is still owed is
// read once that answer has gone out, and then takes the unit's time of its own. So a
// master's retry is answered a whole delay after the first answer, not after the retry. The
// delay is the one in force when the unit reads the request: a unit whose delay is taken off
// answers what it has not yet read at once. A delay with a spread is drawn as the unit reads
// the request, so each answer takes its own time, as a real unit's do. The request itself was
// acted on as it came.
void InverterLine::readNext(int unit, std::deque<Owed> *owed, Clock::time_point readAt)
{
    Owed &next = owed->front();
    readAt = std::max(readAt, next.arrived);
    const int delayMs = m_faults.delayMs(unit, next.first, next.touched);
    next.due = readAt + std::chrono::milliseconds(delayMs);
    m_drawnDelays.push_back(delayMs);
    if (m_drawnDelays.size() > RecentFrames) {
        m_drawnDelays.pop_front();
    }
}

std::vector<InverterLine::Reply> InverterLine::takeDueReplies(Clock::time_point now)
{
    std::vector<Reply> due;
    for (auto &entry : m_owed) {
        std::deque<Owed> &queue = entry.second;
        while (!queue.empty() && queue.front().due <= now) {
            const Clock::time_point sent = queue.front().due;
            if (!queue.front().lost) {
                due.emplace_back(sent, std::move(queue.front().answer));
            }
            queue.pop_front();
            if (!queue.empty()) {
                readNext(entry.first, &queue, sent);
            }
        }
    }
    // Equal times keep the order of the units; a unit's own answers are already in order.
    std::stable_sort(due.begin(), due.end(),
                     [](const Reply &a, const Reply &b) { return a.first < b.first; });
    return due;
}

InverterLine::Clock::time_point InverterLine::nextDue() const
{
    Clock::time_point next = Clock::time_point::max();
    for (const auto &entry : m_owed) {
        if (!entry.second.empty()) {
            next = std::min(next, entry.second.front().due);
        }
    }
    return next;
}

bool InverterLine::buildReply(const InverterUnit &unit, const Bytes &request, int exceptionCode,
                              Bytes *reply)
{
    // libmodbus may look a few bytes past a short request; give it a full-sized buffer.
    uint8_t buffer[MODBUS_RTU_MAX_ADU_LENGTH] = {};
    std::memcpy(buffer, request.data(), request.size());
    modbus_set_slave(m_ctx, unit.address());
    int rc = exceptionCode != 0
                 ? modbus_reply_exception(m_ctx, buffer, static_cast<unsigned>(exceptionCode))
                 : modbus_reply(m_ctx, buffer, static_cast<int>(request.size()), unit.mapping());
    if (rc < 0) {
        std::fprintf(stderr, "karvel-sim: libmodbus could not reply: %s\n", modbus_strerror(errno));
        return false;
    }
    uint8_t out[2 * MODBUS_RTU_MAX_ADU_LENGTH];
    ssize_t n = read(m_pipe[0], out, sizeof out);
    if (n <= 0) {
        return false;
    }
    reply->assign(out, out + n);
    return true;
}

InverterUnit *InverterLine::unit(const std::string &address, Clock::time_point now,
                                 std::string *error)
{
    long parsed = 0;
    if (!Text::parseInt(address, &parsed)) {
        *error = "not a unit address: " + address;
        return nullptr;
    }
    auto found = m_units.find(static_cast<int>(parsed));
    if (found == m_units.end()) {
        *error = "no unit " + address + " on the line";
        return nullptr;
    }
    found->second->update(now);
    return found->second.get();
}

std::string InverterLine::command(const std::string &line, Clock::time_point now)
{
    std::vector<std::string> words = Text::words(line);
    if (words.empty()) {
        return "error empty command";
    }
    const std::string &name = words[0];
    std::string error;
    if (name == "get" || name == "set") {
        int reg = 0;
        bool shaped = name == "get" ? words.size() == 3 : words.size() == 4;
        if (!shaped || !Text::parseRegister(words[2], &reg)) {
            return name == "get" ? "error get UNIT REGISTER" : "error set UNIT REGISTER VALUE";
        }
        InverterUnit *target = unit(words[1], now, &error);
        if (target == nullptr) {
            return "error " + error;
        }
        if (name == "get") {
            return std::to_string(target->value(reg));
        }
        int value = 0;
        if (!Text::parseValue(words[3], &value)) {
            return "error not a register value -32768..65535: " + words[3];
        }
        target->setValue(reg, static_cast<uint16_t>(value));
        return "ok";
    }
    if (name == "frames" || name == "delays") {
        // The latest COUNT of what is kept, oldest first.
        const size_t kept = name == "frames" ? m_recent.size() : m_drawnDelays.size();
        long wanted = static_cast<long>(kept);
        if (words.size() > 2 ||
            (words.size() == 2 && (!Text::parseInt(words[1], &wanted) || wanted < 0))) {
            return "error " + name + " [COUNT]";
        }
        std::string answer;
        for (size_t i = kept - std::min(kept, static_cast<size_t>(wanted)); i < kept; ++i) {
            if (!answer.empty()) {
                answer += ',';
            }
            answer +=
                name == "frames" ? RtuFrame::toHex(m_recent[i]) : std::to_string(m_drawnDelays[i]);
        }
        return answer;
    }
    if (name == "rate") {
        // Frames received in each of the last SECONDS seconds, oldest first, the current
        // second last.
        long seconds = 0;
        if (words.size() != 2 || !Text::parseInt(words[1], &seconds) || seconds < 1 ||
            seconds > RateSeconds) {
            return "error rate SECONDS (1.." + std::to_string(RateSeconds) + ")";
        }
        std::vector<long> counts(static_cast<size_t>(seconds), 0);
        for (const Clock::time_point &received : m_receiveTimes) {
            const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - received);
            if (age.count() >= 0 && age.count() < seconds) {
                ++counts[static_cast<size_t>(seconds - 1 - age.count())];
            }
        }
        std::string answer;
        for (const long count : counts) {
            if (!answer.empty()) {
                answer += ',';
            }
            answer += std::to_string(count);
        }
        return answer;
    }
    if (name == "clear-frames") {
        m_recent.clear();
        if (m_trace != nullptr && ftruncate(fileno(m_trace), 0) == 0) {
            std::rewind(m_trace);
        }
        return "ok";
    }
    if (name == "units") {
        std::string answer;
        for (const auto &entry : m_units) {
            if (!answer.empty()) {
                answer += ' ';
            }
            answer += std::to_string(entry.first) + ":" +
                      std::to_string(entry.second->value(InverterUnit::ProbeRegister));
        }
        return answer;
    }
    if (name == "reset-time") {
        double seconds = 0;
        if (words.size() != 2 || !Text::parseSeconds(words[1], &seconds)) {
            return "error reset-time SECONDS";
        }
        m_resetSeconds = seconds;
        return "ok";
    }
    if (m_faults.applyCommand(words, &error)) {
        return "ok";
    }
    return "error " + error;
}
