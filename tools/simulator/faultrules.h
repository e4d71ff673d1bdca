#pragma once

#include "rtuframe.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// The faults a test can put on the line, from command-line options or control commands.
// Option and command spellings are listed in the simulator's --help.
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
    int delayMs(int unit) const;
    // Seconds of silence that a write to first..first+count-1 earns, or 0.
    double silenceAfterWrite(int first, int count) const;
    // Damages a finished reply as the unit's faults say.
    void spoil(int unit, Bytes *reply) const;

private:
    struct ExceptionRange
    {
        int first = 0;
        int last = 0;
        int code = 0;
    };

    static bool parseSwitch(const std::string &text, bool *on);
    static bool parseUnit(const std::string &text, int *unit);
    static bool parseRange(const std::string &text, int *first, int *last);
    static bool parseExceptionCode(const std::string &text, int *code);
    void setFlag(std::set<int> *flags, int unit, bool on);

    std::set<int> m_silent;
    std::set<int> m_badCrc;
    std::set<int> m_shortReply;
    std::set<int> m_garbled;
    std::set<int> m_extraRegister;
    std::map<int, int> m_delayMs;
    std::multimap<int, ExceptionRange> m_exceptions;
    std::map<int, double> m_silenceAfterWrite;
};
