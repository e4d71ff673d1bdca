/*
 * Turns command-line fault options and runtime commands into per-unit fault rules for a simulated
 * Modbus RTU server, then answers questions about those rules while requests are served. addOption
 * rewrites "--name value" text into command words and hands them to applyCommand. applyCommand
 * handles silence, exceptions, chatter and silence-after-write itself and passes reply faults to
 * applyReplyFault, which keeps them in a map from fault name to unit to ReplyFault, optionally
 * limited to a register range by a trailing "@FIRST-LAST" word. While requests are served, the
 * query methods read that state; delayMs, strayByte and takeLostReply are non-const because they
 * draw from the shared random generator or count down losses.
 */
#include "faultrules.h"

#include "text.h"

#include <algorithm>
#include <cmath>

namespace {

// Appended to the usage text of each fault that accepts a register range, so the shown syntax
// matches what parseScope accepts.
const char *const ScopeUsage = "[@FIRST[-LAST]]";

// The faults that spoil, hold back or drop a unit's replies; each may be held to a range.
bool isReplyFault(const std::string &name)
{
    return name == "bad-crc" || name == "short-reply" || name == "garbled" ||
           name == "extra-register" || name == "delay" || name == "lose" ||
           name == "foreign-address";
}

// The reply faults that are simply on or off for a unit.
bool isFlag(const std::string &name)
{
    return name == "bad-crc" || name == "short-reply" || name == "garbled" ||
           name == "extra-register";
}

// "3:1700@0x0301-0x0310" into "3:1700" and "@0x0301-0x0310".
void splitScope(const std::string &value, std::string *body, std::string *scope)
{
    // With no '@', find gives npos, so substr(0, npos) keeps the whole value and the scope stays
    // empty.
    std::string::size_type at = value.find('@');
    *body = value.substr(0, at);
    *scope = at == std::string::npos ? std::string() : value.substr(at);
}

} // namespace

bool FaultRules::isOption(const std::string &name)
{
    return name == "silent" || isReplyFault(name) || name == "exception" ||
           name == "silence-after-write" || name == "chatter";
}

// An overlap test on inclusive ranges. For example, a fault on 0x0301-0x0310 meets a request at
// 0x0310 with count 2, because 0x0310 <= 0x0310 and 0x0311 >= 0x0301. A zero count meets only a
// fault that applies to every request.
bool FaultRules::ReplyFault::meets(int requestFirst, int requestCount) const
{
    return everyRequest ||
           (requestCount > 0 && requestFirst <= last && requestFirst + requestCount - 1 >= first);
}

bool FaultRules::parseUnit(const std::string &text, int *unit)
{
    long parsed = 0;
    // Only server addresses 1..247 name a unit; 0 and anything above are refused.
    if (!Text::parseInt(text, &parsed) || parsed < 1 || parsed > 247) {
        return false;
    }
    *unit = static_cast<int>(parsed);
    return true;
}

bool FaultRules::parseRange(const std::string &text, int *first, int *last)
{
    std::vector<std::string> ends = Text::split(text, '-');
    // A single register such as "0x0301" becomes the range 0x0301-0x0301. Text with two or more
    // dashes splits into more than two ends and fails, and so does a reversed range.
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

bool FaultRules::parseScope(const std::string &word, ReplyFault *fault)
{
    // A lone "@" or a malformed range is refused. Only a successful parse clears everyRequest, so
    // meets starts checking the range.
    if (word.size() < 2 || word[0] != '@' ||
        !parseRange(word.substr(1), &fault->first, &fault->last)) {
        return false;
    }
    fault->everyRequest = false;
    return true;
}

bool FaultRules::addOption(const std::string &name, const std::string &value, std::string *error)
{
    std::string body;
    std::string scope;
    // The scope is split off before the ':' split, so only the options that accept a range pass it
    // on. For example, "--delay 3:1700~10@0x0301" becomes the words delay, 3, 1700~10, @0x0301.
    splitScope(value, &body, &scope);
    std::vector<std::string> parts = Text::split(body, ':');
    // The range rides along as the command's last word.
    auto apply = [&](std::vector<std::string> words) {
        if (!scope.empty()) {
            words.push_back(scope);
        }
        return applyCommand(words, error);
    };
    int unit = 0;
    if (name == "silent") {
        if (!scope.empty() || parts.size() != 1 || !parseUnit(parts[0], &unit)) {
            *error = "--silent UNIT, with UNIT 1..247";
            return false;
        }
        // The on/off flag faults are always switched on from the command line; turning one off is
        // left to the command form.
        return apply({name, parts[0], "on"});
    }
    if (isFlag(name)) {
        if (parts.size() != 1 || !parseUnit(parts[0], &unit)) {
            *error = "--" + name + " UNIT" + ScopeUsage + ", with UNIT 1..247";
            return false;
        }
        return apply({name, parts[0], "on"});
    }
    if (name == "delay") {
        if (parts.size() != 2) {
            *error = std::string("--delay UNIT:MILLISECONDS[~PERCENT]") + ScopeUsage;
            return false;
        }
        return apply({"delay", parts[0], parts[1]});
    }
    if (name == "lose") {
        if (parts.size() != 1 && parts.size() != 2) {
            *error = std::string("--lose UNIT[:COUNT]") + ScopeUsage;
            return false;
        }
        // A bare unit loses exactly one reply.
        return apply({"lose", parts[0], parts.size() == 2 ? parts[1] : "1"});
    }
    if (name == "foreign-address") {
        if (parts.size() != 2) {
            *error = std::string("--foreign-address UNIT:OTHER") + ScopeUsage;
            return false;
        }
        return apply({"foreign-address", parts[0], parts[1]});
    }
    // Every option past this point rejects a range.
    if (!scope.empty()) {
        *error = "--" + name + " takes no @ register range";
        return false;
    }
    if (name == "exception") {
        if (parts.size() != 3) {
            *error = "--exception UNIT:FIRST[-LAST]:CODE";
            return false;
        }
        // Here the register range sits inside the value itself, as in "3:0x0301-0x0310:2", so it
        // needs no '@'.
        return applyCommand({"exception", parts[0], parts[1], parts[2]}, error);
    }
    if (name == "silence-after-write") {
        if (parts.size() != 2) {
            *error = "--silence-after-write REGISTER:SECONDS";
            return false;
        }
        return applyCommand({"silence-after-write", parts[0], parts[1]}, error);
    }
    if (name == "chatter") {
        long ms = 0;
        // The option refuses 0 even though the command accepts it as "none". Any failure,
        // including one from applyCommand, is reported with this option's usage text.
        if (parts.size() != 1 || !Text::parseInt(parts[0], &ms) || ms < 1 ||
            !applyCommand({"chatter", parts[0]}, error)) {
            *error = "--chatter MILLISECONDS (1..60000)";
            return false;
        }
        return true;
    }
    *error = "unknown fault option --" + name;
    return false;
}

bool FaultRules::applyReplyFault(const std::vector<std::string> &words, std::string *error)
{
    const std::string &name = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());
    ReplyFault fault;
    // Any last word starting with '@' counts as a scope. If that scope fails to parse, shaped
    // turns false, but the word is still dropped before the unit and setting are checked.
    bool scoped = !args.empty() && !args.back().empty() && args.back()[0] == '@';
    bool shaped = !scoped || parseScope(args.back(), &fault);
    if (scoped) {
        args.pop_back();
    }
    int unit = 0;
    shaped = shaped && args.size() == 2 && parseUnit(args[0], &unit);
    // When the word count is wrong, shaped is already false and the empty setting only serves to
    // fail the checks below.
    const std::string setting = args.size() == 2 ? args[1] : std::string();
    long parsed = 0;
    std::string usage;
    if (name == "delay") {
        // "1900~20": 1900 ms, each answer drawn anywhere from 20 % sooner to 20 % later.
        const std::vector<std::string> spread = Text::split(setting, '~');
        long percent = 0;
        // "1900" alone leaves percent at 0, which gives a fixed delay. "1900~20" needs both halves
        // to parse and stay in range.
        shaped = shaped && (spread.size() == 1 || spread.size() == 2) &&
                 Text::parseInt(spread[0], &parsed) && parsed >= 0 && parsed <= 60000 &&
                 (spread.size() == 1 ||
                  (Text::parseInt(spread[1], &percent) && percent >= 0 && percent <= 100));
        fault.spread = static_cast<int>(percent);
        usage = std::string("delay UNIT MILLISECONDS[~PERCENT] ") + ScopeUsage +
                " (0..60000, 0 = none; PERCENT 0..100)";
    } else if (name == "lose") {
        // COUNT 0 parses to 0 and therefore removes the rule, just as "off" does.
        shaped = shaped && (setting == "off" ||
                            (Text::parseInt(setting, &parsed) && parsed >= 0 && parsed <= 1000000));
        usage = std::string("lose UNIT COUNT|off ") + ScopeUsage + " (0 = none)";
    } else if (name == "foreign-address") {
        shaped = shaped && (setting == "off" ||
                            (Text::parseInt(setting, &parsed) && parsed >= 0 && parsed <= 255));
        usage = std::string("foreign-address UNIT OTHER|off ") + ScopeUsage + " (OTHER 0..255)";
    } else {
        bool on = false;
        shaped = shaped && parseSwitch(setting, &on);
        parsed = on ? 1 : 0;
        usage = name + " UNIT on|off " + ScopeUsage;
    }
    if (!shaped) {
        *error = usage;
        return false;
    }
    // Address 0 is a real foreign address (the broadcast one), so only "off" takes it away.
    bool on = name == "foreign-address" ? setting != "off" : parsed != 0;
    // operator[] creates an empty per-name map even when the command removes a rule, which is
    // harmless to replyFault.
    ReplyFaults &faults = m_replyFaults[name];
    if (!on) {
        // Removing a fault always drops the whole rule for that unit, so a partial range cannot be
        // cut out.
        if (scoped) {
            *error = name + " is taken off a unit whole, without a register range";
            return false;
        }
        faults.erase(unit);
        return true;
    }
    fault.value = static_cast<int>(parsed);
    // A unit holds one rule per fault name, so a new command replaces both the earlier value and
    // the earlier range.
    faults[unit] = fault;
    return true;
}

bool FaultRules::applyCommand(const std::vector<std::string> &words, std::string *error)
{
    if (words.empty()) {
        *error = "empty command";
        return false;
    }
    const std::string &name = words[0];
    if (isReplyFault(name)) {
        return applyReplyFault(words, error);
    }
    int unit = 0;
    if (name == "silent") {
        bool on = false;
        if (words.size() != 3 || !parseUnit(words[1], &unit) || !parseSwitch(words[2], &on)) {
            *error = name + " UNIT on|off";
            return false;
        }
        if (on) {
            m_silent.insert(unit);
        } else {
            m_silent.erase(unit);
        }
        return true;
    }
    if (name == "exception") {
        // "exception UNIT off" drops every range stored for that unit at once.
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
        // emplace never overwrites an earlier entry; exceptionFor walks whatever ranges
        // equal_range returns for the unit.
        m_exceptions.emplace(unit, range);
        return true;
    }
    if (name == "chatter") {
        long ms = 0;
        if (words.size() != 2 || !Text::parseInt(words[1], &ms) || ms < 0 || ms > 60000) {
            *error = "chatter MILLISECONDS (0..60000, 0 = none)";
            return false;
        }
        m_chatterMs = static_cast<int>(ms);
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
        // Zero seconds clears the register's rule instead of storing a silence that does nothing.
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

// Returns the code of the first stored range the request overlaps, or 0 for none. For example, a
// range of 0x0301-0x0310 catches a request at 0x0300 with count 2, since its last register is
// 0x0301.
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

const FaultRules::ReplyFault *FaultRules::replyFault(const std::string &name, int unit, int first,
                                                     int count) const
{
    // The returned pointer points into m_replyFaults and stays valid only until that unit's rule
    // for this fault is replaced or erased.
    auto kind = m_replyFaults.find(name);
    if (kind == m_replyFaults.end()) {
        return nullptr;
    }
    auto found = kind->second.find(unit);
    if (found == kind->second.end() || !found->second.meets(first, count)) {
        return nullptr;
    }
    return &found->second;
}

int FaultRules::delayMs(int unit, int first, int count)
{
    const ReplyFault *delay = replyFault("delay", unit, first, count);
    if (delay == nullptr) {
        return 0;
    }
    if (delay->spread == 0) {
        return delay->value;
    }
    // With a value of 1900 and a spread of 20, the share is drawn from -0.2..0.2. A draw of 0.1
    // gives lround(1900 * 1.1) = 2090. The max keeps the result from going negative.
    std::uniform_real_distribution<double> share(-delay->spread / 100.0, delay->spread / 100.0);
    return std::max(0, static_cast<int>(std::lround(delay->value * (1.0 + share(m_random)))));
}

uint8_t FaultRules::strayByte()
{
    // Each call draws a fresh, evenly spread value 0..255 from the same generator that delayMs
    // uses.
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(m_random));
}

bool FaultRules::takeLostReply(int unit, int first, int count)
{
    if (replyFault("lose", unit, first, count) == nullptr) {
        return false;
    }
    ReplyFaults &losses = m_replyFaults["lose"];
    // Each matching reply uses up one count, and at zero the rule is erased, so "--lose 3:2" drops
    // two matching replies and then lets replies through. operator[] finds an existing entry here
    // because replyFault has just found it.
    if (--losses[unit].value <= 0) {
        losses.erase(unit);
    }
    return true;
}

double FaultRules::silenceAfterWrite(int first, int count) const
{
    // Picks the longest silence among rules whose register falls in [first, first + count), or 0
    // when no written register has one.
    double longest = 0;
    for (const auto &rule : m_silenceAfterWrite) {
        if (rule.first >= first && rule.first < first + count && rule.second > longest) {
            longest = rule.second;
        }
    }
    return longest;
}

void FaultRules::spoil(int unit, int first, int count, Bytes *reply) const
{
    // Every step below treats the last two bytes as the CRC. Resizing by -2 strips the CRC and
    // appendCrc adds a fresh one, so frames shorter than 3 bytes are left alone.
    if (reply->size() < 3) {
        return;
    }
    auto has = [&](const char *name) { return replyFault(name, unit, first, count) != nullptr; };
    if (const ReplyFault *foreign = replyFault("foreign-address", unit, first, count)) {
        // A sound frame from the wrong server, as when two units share an address or the
        // master hears a unit it did not ask.
        reply->resize(reply->size() - 2);
        reply->at(0) = static_cast<uint8_t>(foreign->value);
        RtuFrame::appendCrc(*reply);
    }
    // This runs after the foreign-address step and skips byte 0, so a reply that is both foreign
    // and garbled keeps the foreign address.
    if (has("garbled")) {
        // Noise that still carries a valid CRC, so only the master's checks of the content
        // can catch it; the server address stays so the reply is taken as this unit's.
        reply->resize(reply->size() - 2);
        for (size_t i = 1; i < reply->size(); ++i) {
            (*reply)[i] ^= 0xA5;
        }
        RtuFrame::appendCrc(*reply);
    }
    // Only a function-0x03 reply is changed. Its byte count at index 2 grows by 2 and two zero
    // bytes are added, which means one extra register holding 0.
    if (has("extra-register") && reply->at(1) == 0x03 && reply->size() >= 5) {
        // A well-formed register read that answers a different request than the one asked.
        reply->resize(reply->size() - 2);
        reply->at(2) = static_cast<uint8_t>(reply->at(2) + 2);
        reply->push_back(0);
        reply->push_back(0);
        RtuFrame::appendCrc(*reply);
    }
    // This runs after every step that rewrites the CRC, so none of them can repair the damage.
    if (has("bad-crc")) {
        reply->at(reply->size() - 2) ^= 0xFF;
        reply->at(reply->size() - 1) ^= 0xFF;
    }
    if (has("short-reply")) {
        // This runs last and cuts the frame in half, so a 9-byte reply keeps only its first 4
        // bytes.
        reply->resize(reply->size() / 2);
    }
}
