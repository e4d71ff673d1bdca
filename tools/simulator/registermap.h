#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

// The registers of the simulated inverters, read from the simulator's map file (format
// at the top of inverter.map). The file, not the code, decides what a unit holds.
class RegisterMap
{
public:
    // A value that moves smoothly between min and max and back once per period.
    struct Drift
    {
        int min = 0;
        int max = 0;
        double periodSeconds = 1;
    };

    // Everything one unit starts with, after its own section has overridden the common one.
    struct Contents
    {
        std::map<int, uint16_t> fixed;
        std::map<int, Drift> drifts;
        // The register holding the line voltage and its factor to volts; -1 when none is
        // named, and then a started unit goes to battery mode.
        int gridRegister = -1;
        double gridScale = 1;
    };

    bool load(const std::string &path, std::string *error);
    bool parse(std::istream &in, const std::string &name, std::string *error);
    Contents contentsFor(int unit) const;

private:
    struct Entry
    {
        int reg = 0;
        std::vector<uint16_t> values;
        bool moving = false;
        Drift drift;
    };

    struct Section
    {
        std::vector<Entry> entries;
        bool hasGrid = false;
        int gridRegister = -1;
        double gridScale = 1;
    };

    bool parseLine(const std::string &line, Section *section, std::string *error) const;
    static void applySection(const Section &section, Contents *contents);

    Section m_all;
    std::map<int, Section> m_units;
};
