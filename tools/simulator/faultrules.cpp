#include "faultrules.h"

#include "text.h"

namespace {

// The faults that are simply on or off for a unit.
bool isFlag(const std::string &name)
{
    return name == "silent" || name == "bad-crc" || name == "short-reply" || name == "garbled" ||
           name == "extra-register";
}

} // namespace

bool FaultRules::isOption(const std::string &name)
{
    return isFlag(name) || name == "delay" || name == "exception" || name == "silence-after-write";
}

bool FaultRules::parseUnit(const std::string &text, int *unit)
{
    long parsed = 0;
    if (!Text::parseInt(text, &parsed) || parsed < 1 || parsed > 247) {
        return false;
    }
    *unit = static_cast<int>(parsed);
    return true;
}

bool FaultRules::parseRange(const std::string &text, int *first, int *last)
{
    std::vector<std::string> ends = Text::split(text, '-');
    if (ends.size() == 1) {
        ends.push_back(ends[0]);
    }
    return ends.size() == 2 && Text::parseRegister(ends[0], first) &&
           Text::parseRegister(ends[1], last) && *first <= *last;
}

bool FaultRules::parseExceptionCode(const std::string &text, int *code)
{
    long parsed = 0;
    // libmodbus refuses to send codes outside 1..11.
    if (!Text::parseInt(text, &parsed) || parsed < 1 || parsed > 11) {
        return false;
    }
    *code = static_cast<int>(parsed);
    return true;
}

bool FaultRules::parseSwitch(const std::string &text, bool *on)
{
    if (text == "on") {
        *on = true;
        return true;
    }
    if (text == "off") {
        *on = false;
        return true;
    }
    return false;
}

void FaultRules::setFlag(std::set<int> *flags, int unit, bool on)
{
    if (on) {
        flags->insert(unit);
    } else {
        flags->erase(unit);
    }
}

bool FaultRules::addOption(const std::string &name, const std::string &value, std::string *error)
{
    std::vector<std::string> parts = Text::split(value, ':');
    int unit = 0;
    if (isFlag(name)) {
        if (parts.size() != 1 || !parseUnit(parts[0], &unit)) {
            *error = "--" + name + " UNIT, with UNIT 1..247";
            return false;
        }
        std::vector<std::string> words{name, parts[0], "on"};
        return applyCommand(words, error);
    }
    if (name == "delay") {
        if (parts.size() != 2) {
            *error = "--delay UNIT:MILLISECONDS";
            return false;
        }
        return applyCommand({"delay", parts[0], parts[1]}, error);
    }
    if (name == "exception") {
        if (parts.size() != 3) {
            *error = "--exception UNIT:FIRST[-LAST]:CODE";
            return false;
        }
        return applyCommand({"exception", parts[0], parts[1], parts[2]}, error);
    }
    if (name == "silence-after-write") {
        if (parts.size() != 2) {
            *error = "--silence-after-write REGISTER:SECONDS";
            return false;
        }
        return applyCommand({"silence-after-write", parts[0], parts[1]}, error);
    }
    *error = "unknown fault option --" + name;
    return false;
}

bool FaultRules::applyCommand(const std::vector<std::string> &words, std::string *error)
{
    if (words.empty()) {
        *error = "empty command";
        return false;
    }
    const std::string &name = words[0];
    int unit = 0;
    if (isFlag(name)) {
        bool on = false;
        if (words.size() != 3 || !parseUnit(words[1], &unit) || !parseSwitch(words[2], &on)) {
            *error = name + " UNIT on|off";
            return false;
        }
        std::set<int> *flags = name == "silent"           ? &m_silent
                               : name == "bad-crc"        ? &m_badCrc
                               : name == "garbled"        ? &m_garbled
                               : name == "extra-register" ? &m_extraRegister
                                                          : &m_shortReply;
        setFlag(flags, unit, on);
        return true;
    }
    if (name == "delay") {
        long ms = 0;
        if (words.size() != 3 || !parseUnit(words[1], &unit) || !Text::parseInt(words[2], &ms) ||
            ms < 0 || ms > 60000) {
            *error = "delay UNIT MILLISECONDS (0..60000, 0 = none)";
            return false;
        }
        if (ms == 0) {
            m_delayMs.erase(unit);
        } else {
            m_delayMs[unit] = static_cast<int>(ms);
        }
        return true;
    }
    if (name == "exception") {
        if (words.size() == 3 && parseUnit(words[1], &unit) && words[2] == "off") {
            m_exceptions.erase(unit);
            return true;
        }
        ExceptionRange range;
        if (words.size() != 4 || !parseUnit(words[1], &unit) ||
            !parseRange(words[2], &range.first, &range.last) ||
            !parseExceptionCode(words[3], &range.code)) {
            *error = "exception UNIT FIRST[-LAST] CODE (1..11), or exception UNIT off";
            return false;
        }
        m_exceptions.emplace(unit, range);
        return true;
    }
    if (name == "silence-after-write") {
        int reg = 0;
        double seconds = 0;
        if (words.size() != 3 || !Text::parseRegister(words[1], &reg) ||
            !Text::parseSeconds(words[2], &seconds)) {
            *error = "silence-after-write REGISTER SECONDS (0 = none)";
            return false;
        }
        if (seconds == 0) {
            m_silenceAfterWrite.erase(reg);
        } else {
            m_silenceAfterWrite[reg] = seconds;
        }
        return true;
    }
    *error = "unknown command " + name;
    return false;
}

bool FaultRules::isSilent(int unit) const
{
    return m_silent.count(unit) != 0;
}

int FaultRules::exceptionFor(int unit, int first, int count) const
{
    int last = first + count - 1;
    auto rules = m_exceptions.equal_range(unit);
    for (auto it = rules.first; it != rules.second; ++it) {
        if (first <= it->second.last && last >= it->second.first) {
            return it->second.code;
        }
    }
    return 0;
}

int FaultRules::delayMs(int unit) const
{
    auto it = m_delayMs.find(unit);
    return it == m_delayMs.end() ? 0 : it->second;
}

double FaultRules::silenceAfterWrite(int first, int count) const
{
    double longest = 0;
    for (const auto &rule : m_silenceAfterWrite) {
        if (rule.first >= first && rule.first < first + count && rule.second > longest) {
            longest = rule.second;
        }
    }
    return longest;
}

void FaultRules::spoil(int unit, Bytes *reply) const
{
    if (reply->size() < 3) {
        return;
    }
    if (m_garbled.count(unit) != 0) {
        // Noise that still carries a valid CRC, so only the master's checks of the content
        // can catch it; the server address stays so the reply is taken as this unit's.
        reply->resize(reply->size() - 2);
        for (size_t i = 1; i < reply->size(); ++i) {
            (*reply)[i] ^= 0xA5;
        }
        RtuFrame::appendCrc(*reply);
    }
    if (m_extraRegister.count(unit) != 0 && reply->at(1) == 0x03 && reply->size() >= 5) {
        // A well-formed register read that answers a different request than the one asked.
        reply->resize(reply->size() - 2);
        reply->at(2) = static_cast<uint8_t>(reply->at(2) + 2);
        reply->push_back(0);
        reply->push_back(0);
        RtuFrame::appendCrc(*reply);
    }
    if (m_badCrc.count(unit) != 0) {
        reply->at(reply->size() - 2) ^= 0xFF;
        reply->at(reply->size() - 1) ^= 0xFF;
    }
    if (m_shortReply.count(unit) != 0) {
        reply->resize(reply->size() / 2);
    }
}
