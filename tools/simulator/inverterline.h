#pragma once

#include "faultrules.h"
#include "inverterunit.h"
#include "registermap.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The inverters sharing one RS485 line: takes the frames the master sent, lets the addressed
// unit answer through libmodbus, and applies the faults. Also serves the control commands.
class InverterLine
{
public:
    using Clock = std::chrono::steady_clock;

    InverterLine();
    ~InverterLine();
    InverterLine(const InverterLine &) = delete;
    InverterLine &operator=(const InverterLine &) = delete;

    // `units` holds (server address, ParallelMode) pairs.
    bool init(const RegisterMap &map, const std::vector<std::pair<int, int>> &units,
              std::string *error);
    FaultRules &faults() { return m_faults; }
    void setResetSeconds(double seconds) { m_resetSeconds = seconds; }
    // Every frame received is appended as one hex line, flushed at once.
    bool openTrace(const std::string &path, std::string *error);

    // One frame as the silence cut it; the addressed unit acts on it at once, and owes its
    // answer (if it gives one) until takeDueReplies hands it over.
    void handleFrame(const Bytes &frame, Clock::time_point now);
    // An answer and when the unit starts to send it.
    using Reply = std::pair<Clock::time_point, Bytes>;
    // The answers that are due by `now`, in the order they fall due.
    std::vector<Reply> takeDueReplies(Clock::time_point now);
    // When the next owed answer falls due; max() when none is owed.
    Clock::time_point nextDue() const;
    // One control command; the answer is one line, without its line feed.
    std::string command(const std::string &line, Clock::time_point now);

private:
    static constexpr size_t RecentFrames = 64;

    // A request the unit has acted on, and what it answers.
    struct Owed
    {
        Bytes answer;
        // Lost answers hold the unit as long as sent ones, and then go nowhere.
        bool lost = false;
        Clock::time_point arrived;
        // The registers it touches, for a delay held to a range.
        int first = 0;
        int touched = 0;
        // Set once the unit reads it: when the answer goes out.
        Clock::time_point due;
    };
    // How far back the receive times go, for the request rate.
    static constexpr int RateSeconds = 600;

    void record(const Bytes &frame, Clock::time_point now);
    void readNext(int unit, std::deque<Owed> *owed, Clock::time_point readAt);
    bool buildReply(const InverterUnit &unit, const Bytes &request, int exceptionCode,
                    Bytes *reply);
    InverterUnit *unit(const std::string &address, Clock::time_point now, std::string *error);

    modbus_t *m_ctx = nullptr;
    // libmodbus writes its replies here; they are read back, possibly spoiled, then sent.
    int m_pipe[2] = {-1, -1};
    std::map<int, std::unique_ptr<InverterUnit>> m_units;
    FaultRules m_faults;
    double m_resetSeconds = 3;
    // Per unit, the requests whose answers are owed, in the order they came; the front one
    // is being worked on and has its due time.
    std::map<int, std::deque<Owed>> m_owed;
    std::deque<Bytes> m_recent;
    std::deque<Clock::time_point> m_receiveTimes;
    // The delays the units took over their latest answers, as drawn, oldest first: what a
    // run with a seed repeats, told without the timing of a loaded machine in it.
    std::deque<int> m_drawnDelays;
    FILE *m_trace = nullptr;
};
