#pragma once

#include "rtuframe.h"

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

// The faults a test can put on the line, from command-line options or control commands.
// Option and command spellings are listed in the simulator's --help.
//
// A reply fault (delay, bad-crc, short-reply, garbled, extra-register, lose, foreign-address)
// may be held to a register range, so that one register misbehaves while the probe of the
// unit's address still hears it answer well. A request "touches" the registers it reads or
// writes; `count` is 0 for a request that touches none, which only an unranged fault meets.
class FaultRules
{
public:
    // `name` is the option without its dashes, e.g. "silent" with value "5".
    bool addOption(const std::string &name, const std::string &value, std::string *error);
    static bool isOption(const std::string &name);
    // A control command such as "silent 5 on"; false with a message when it is not one of
    // the fault commands or is malformed.
    bool applyCommand(const std::vector<std::string> &words, std::string *error);

    bool isSilent(int unit) const;
    // The exception code for a request touching first..first+count-1, or 0.
    int exceptionFor(int unit, int first, int count) const;
    // How long the unit works on a request before its answer goes out; a delay given a spread
    // is drawn afresh for every answer.
    int delayMs(int unit, int first, int count);
    // The period of the stray bytes on the idle line, 0 for none.
    int chatterMs() const { return m_chatterMs; }
    // Every random draw (delays, stray bytes) follows from this, so a run can be repeated.
    void seed(unsigned value) { m_random.seed(value); }
    // A byte of noise.
    uint8_t strayByte();
    // True when the reply to this request is to be lost; counts it against the losses asked.
    bool takeLostReply(int unit, int first, int count);
    // Seconds of silence that a write to first..first+count-1 earns, or 0.
    double silenceAfterWrite(int first, int count) const;
    // Damages a finished reply as the unit's faults say.
    void spoil(int unit, int first, int count, Bytes *reply) const;

private:
    struct ExceptionRange
    {
        int first = 0;
        int last = 0;
        int code = 0;
    };

    // One reply fault of one unit: the requests it meets, and its value (the delay, the
    // replies still to lose, the foreign address; 1 for a fault that is simply on).
    struct ReplyFault
    {
        bool everyRequest = true;
        int first = 0;
        int last = 0;
        int value = 1;
        // A delay's variation from one answer to the next, in percent either way.
        int spread = 0;

        bool meets(int requestFirst, int requestCount) const;
    };
    using ReplyFaults = std::map<int, ReplyFault>;

    static bool parseSwitch(const std::string &text, bool *on);
    static bool parseUnit(const std::string &text, int *unit);
    static bool parseRange(const std::string &text, int *first, int *last);
    static bool parseExceptionCode(const std::string &text, int *code);
    static bool parseScope(const std::string &word, ReplyFault *fault);
    bool applyReplyFault(const std::vector<std::string> &words, std::string *error);
    const ReplyFault *replyFault(const std::string &name, int unit, int first, int count) const;

    std::set<int> m_silent;
    // Keyed by the fault's name, then by unit; a unit has at most one of each kind.
    std::map<std::string, ReplyFaults> m_replyFaults;
    std::multimap<int, ExceptionRange> m_exceptions;
    std::map<int, double> m_silenceAfterWrite;
    int m_chatterMs = 0;
    std::mt19937 m_random{1};
};
