/*
 * Small text helpers shared by option, map and command parsing. parseInt handles signed decimal or
 * 0x hex, and parseRegister and parseValue add range checks on top of it. parseSeconds accepts a
 * non-negative decimal up to 86400. split and trimmed return trimmed pieces, and words splits on
 * any run of blanks.
 */
#include "text.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

bool Text::parseInt(const std::string &text, long *value)
{
    std::string digits = trimmed(text);
    bool negative = false;
    // The sign is taken off before the prefix, so "-0x10" gives -16.
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.erase(0, 1);
    }
    int base = 10;
    // The size check above 2 means "0x" alone is not read as hex; it then fails the digit check on
    // 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.erase(0, 2);
    }
    if (digits.empty() || digits.size() > 12) {
        return false;
    }
    // Every character is checked first, because strtol would otherwise skip leading blanks and
    // stop quietly at the first bad character.
    for (char c : digits) {
        bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                             : std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (!ok) {
            return false;
        }
    }
    errno = 0;
    long parsed = std::strtol(digits.c_str(), nullptr, base);
    if (errno != 0) {
        return false;
    }
    *value = negative ? -parsed : parsed;
    return true;
}

bool Text::parseRegister(const std::string &text, int *reg)
{
    long parsed = 0;
    if (!parseInt(text, &parsed) || parsed < 0 || parsed > 0xFFFF) {
        return false;
    }
    *reg = static_cast<int>(parsed);
    return true;
}

bool Text::parseValue(const std::string &text, int *value)
{
    long parsed = 0;
    if (!parseInt(text, &parsed) || parsed < -32768 || parsed > 0xFFFF) {
        return false;
    }
    *value = static_cast<int>(parsed & 0xFFFF);
    return true;
}

bool Text::parseSeconds(const std::string &text, double *seconds)
{
    std::string t = trimmed(text);
    if (t.empty()) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    double parsed = std::strtod(t.c_str(), &end);
    // The whole text must be the number. !(parsed >= 0) also rejects NaN, and the result must lie
    // within 0..86400.
    if (errno != 0 || end != t.c_str() + t.size() || !(parsed >= 0) || parsed > 86400) {
        return false;
    }
    *seconds = parsed;
    return true;
}

// Empty pieces are kept: "a,,b" gives "a", "", "b", and an empty text gives one empty piece.
std::vector<std::string> Text::split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type end = text.find(separator, start);
        if (end == std::string::npos) {
            parts.push_back(trimmed(text.substr(start)));
            return parts;
        }
        parts.push_back(trimmed(text.substr(start, end - start)));
        start = end + 1;
    }
}

std::vector<std::string> Text::words(const std::string &text)
{
    std::vector<std::string> result;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!current.empty()) {
                result.push_back(current);
                current.clear();
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        result.push_back(current);
    }
    return result;
}

std::string Text::trimmed(const std::string &text)
{
    const char *blanks = " \t\r\n";
    std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    std::string::size_type last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}
