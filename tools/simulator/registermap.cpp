/*
 * Reads the map file into one common section and a section per unit, then merges them into each
 * unit's starting registers. parse walks the file line by line, cuts comments, switches the
 * current sections on "[all]" or "[unit N,...]" headers and hands every KEY = VALUE line to
 * parseLine once for each current section. contentsFor applies the common section first and the
 * unit's own after it, so later entries win, and a register ends up either fixed or drifting,
 * never both. load only opens the file, and parse resets all state before reading, so a second
 * load replaces the whole map.
 */
#include "registermap.h"

#include "text.h"

#include <fstream>

bool RegisterMap::load(const std::string &path, std::string *error)
{
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    return parse(in, path, error);
}

bool RegisterMap::parse(std::istream &in, const std::string &name, std::string *error)
{
    m_all = Section();
    m_units.clear();
    // Holds the sections the following lines go to. It starts as [all], so lines before any header
    // are common to every unit.
    std::vector<Section *> current{&m_all};
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        std::string where = name + ":" + std::to_string(lineNumber) + ": ";
        // A '#' inside a quoted text belongs to the text.
        bool quoted = false;
        for (std::string::size_type i = 0; i < line.size(); ++i) {
            if (line[i] == '"') {
                quoted = !quoted;
            } else if (line[i] == '#' && !quoted) {
                line.erase(i);
                break;
            }
        }
        line = Text::trimmed(line);
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                *error = where + "section header without ']'";
                return false;
            }
            // The header's words and commas both separate units, so "[unit 1,2 3]" names units 1,
            // 2 and 3.
            std::vector<std::string> words = Text::words(line.substr(1, line.size() - 2));
            if (words.size() == 1 && words[0] == "all") {
                current = {&m_all};
                continue;
            }
            if (words.size() < 2 || words[0] != "unit") {
                *error = where + "expected [all] or [unit N]";
                return false;
            }
            current.clear();
            for (size_t i = 1; i < words.size(); ++i) {
                for (const std::string &part : Text::split(words[i], ',')) {
                    long unit = 0;
                    // Empty pieces from "1,,2" or a trailing comma are skipped.
                    if (part.empty()) {
                        continue;
                    }
                    if (!Text::parseInt(part, &unit) || unit < 1 || unit > 247) {
                        *error = where + "unit address must be 1..247: " + part;
                        return false;
                    }
                    // operator[] creates a unit's section the first time it is named, and later
                    // headers naming the unit add to the same section.
                    current.push_back(&m_units[static_cast<int>(unit)]);
                }
            }
            if (current.empty()) {
                *error = where + "section names no unit";
                return false;
            }
            continue;
        }
        // A line under a header naming several units is parsed into each of their sections
        // separately.
        for (Section *section : current) {
            std::string message;
            if (!parseLine(line, section, &message)) {
                *error = where + message;
                return false;
            }
        }
    }
    return true;
}

bool RegisterMap::parseLine(const std::string &line, Section *section, std::string *error) const
{
    std::string::size_type equals = line.find('=');
    if (equals == std::string::npos) {
        *error = "expected KEY = VALUE";
        return false;
    }
    std::string key = Text::trimmed(line.substr(0, equals));
    std::string value = Text::trimmed(line.substr(equals + 1));
    std::vector<std::string> words = Text::words(value);

    // grid-voltage takes a register and a positive scale; a later grid-voltage line in the same
    // section overrides the earlier one when the section is applied.
    if (key == "grid-voltage") {
        int reg = 0;
        double scale = 0;
        if (words.size() != 2 || !Text::parseRegister(words[0], &reg) ||
            !Text::parseSeconds(words[1], &scale) || scale <= 0) {
            *error = "expected grid-voltage = REGISTER SCALE";
            return false;
        }
        section->hasGrid = true;
        section->gridRegister = reg;
        section->gridScale = scale;
        return true;
    }

    Entry entry;
    if (!Text::parseRegister(key, &entry.reg)) {
        *error = "not a register address 0x0000..0xFFFF: " + key;
        return false;
    }
    if (words.empty()) {
        *error = "no value";
        return false;
    }
    // A drift takes MIN, MAX and PERIOD_SECONDS and covers a single register.
    if (words[0] == "drift") {
        long low = 0;
        long high = 0;
        double period = 0;
        if (words.size() != 4 || !Text::parseInt(words[1], &low) ||
            !Text::parseInt(words[2], &high) || !Text::parseSeconds(words[3], &period)) {
            *error = "expected REGISTER = drift MIN MAX PERIOD_SECONDS";
            return false;
        }
        // MIN may be negative, as a signed register would read, and MAX may reach 65535.
        if (low < -32768 || high > 0xFFFF || low > high || period <= 0) {
            *error = "drift needs -32768 <= MIN <= MAX <= 65535 and a period above 0";
            return false;
        }
        entry.moving = true;
        entry.drift.min = static_cast<int>(low);
        entry.drift.max = static_cast<int>(high);
        entry.drift.periodSeconds = period;
    } else if (value.front() == '"') {
        // The value is already trimmed, so its closing quote must be its last character; a size
        // below 3 rejects "" and a lone quote.
        if (value.size() < 3 || value.back() != '"') {
            *error = "a text needs closing quotes and at least one character";
            return false;
        }
        std::string text = value.substr(1, value.size() - 2);
        for (size_t i = 0; i < text.size(); i += 2) {
            auto high = static_cast<unsigned char>(text[i]);
            auto low = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            entry.values.push_back(static_cast<uint16_t>((high << 8) | low));
        }
    } else {
        // Several numbers fill consecutive registers, starting at the key's register.
        for (const std::string &word : words) {
            int v = 0;
            if (!Text::parseValue(word, &v)) {
                *error = "not a register value -32768..65535: " + word;
                return false;
            }
            entry.values.push_back(static_cast<uint16_t>(v));
        }
    }
    // For example, 0xFFFE with three values would reach 0x10001, which is past 0x10000, so it is
    // rejected.
    if (entry.reg + static_cast<long>(entry.values.size()) > 0x10000) {
        *error = "values run past register 0xFFFF";
        return false;
    }
    section->entries.push_back(entry);
    return true;
}

// Applies entries in file order. A fixed value removes any drift at that register and a drift
// removes any fixed value, so whichever comes later wins.
void RegisterMap::applySection(const Section &section, Contents *contents)
{
    for (const Entry &entry : section.entries) {
        if (entry.moving) {
            contents->fixed.erase(entry.reg);
            contents->drifts[entry.reg] = entry.drift;
            continue;
        }
        for (size_t i = 0; i < entry.values.size(); ++i) {
            int reg = entry.reg + static_cast<int>(i);
            contents->drifts.erase(reg);
            contents->fixed[reg] = entry.values[i];
        }
    }
    if (section.hasGrid) {
        contents->gridRegister = section.gridRegister;
        contents->gridScale = section.gridScale;
    }
}

// Builds the unit's contents fresh on every call: the common section first, then the unit's own
// section if it has one.
RegisterMap::Contents RegisterMap::contentsFor(int unit) const
{
    Contents contents;
    applySection(m_all, &contents);
    auto own = m_units.find(unit);
    if (own != m_units.end()) {
        applySection(own->second, &contents);
    }
    return contents;
}
