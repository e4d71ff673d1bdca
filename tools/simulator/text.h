#pragma once

#include <string>
#include <vector>

// Parsing of the little texts the simulator reads: options, map lines, control commands.
class Text
{
public:
    // Decimal, or hexadecimal with a leading 0x; an optional minus sign. Never octal:
    // "010" is ten, as a person typing a register value means it.
    static bool parseInt(const std::string &text, long *value);
    // A register address 0x0000..0xFFFF.
    static bool parseRegister(const std::string &text, int *reg);
    // A register value, -32768..65535, stored as the 16 bits a device would hold.
    static bool parseValue(const std::string &text, int *value);
    // Seconds, fractions allowed, not negative.
    static bool parseSeconds(const std::string &text, double *seconds);
    static std::vector<std::string> split(const std::string &text, char separator);
    // Splits at runs of blanks.
    static std::vector<std::string> words(const std::string &text);
    static std::string trimmed(const std::string &text);
};
