/*
 * Keeps one unit's holding registers in a libmodbus mapping over all 65536 addresses, filled from
 * the map's fixed values. Drifting registers follow a raised cosine of the time since the epoch,
 * recomputed on each update, and stop moving once written or set. Writes to the switch and reset
 * registers change the machine state. A reset also makes the unit quiet, and the first update
 * after the quiet ends clears the reset register and restores the startup state.
 */
#include "inverterunit.h"

#include <cmath>

namespace {
// Below this the unit does not consider the line usable and runs from the battery.
constexpr double MinimumLineVolts = 180.0;
constexpr double Pi = 3.14159265358979323846;
} // namespace

InverterUnit::InverterUnit(int address, int parallelMode, const RegisterMap::Contents &contents,
                           Clock::time_point epoch)
    : m_address(address)
    , m_drifts(contents.drifts)
    , m_gridRegister(contents.gridRegister)
    , m_gridScale(contents.gridScale)
    , m_epoch(epoch)
{
    // The whole 16-bit address space, so any read inside it is answered.
    m_mapping = modbus_mapping_new(0, 0, 0x10000, 0);
    // A failed allocation leaves the unit invalid; isValid must be checked before any other call.
    if (m_mapping == nullptr) {
        return;
    }
    for (const auto &entry : contents.fixed) {
        m_mapping->tab_registers[entry.first] = entry.second;
    }
    // A machine state fixed by the map is the state the unit starts in and returns to after a
    // reset.
    auto mappedState = contents.fixed.find(MachineStateRegister);
    if (mappedState != contents.fixed.end()) {
        m_mappedStartupState = mappedState->second;
    }
    // The probe register holds the parallel mode and never drifts, even if the map gives it a
    // drift.
    m_mapping->tab_registers[ProbeRegister] = static_cast<uint16_t>(parallelMode);
    m_drifts.erase(ProbeRegister);
    // Drifts are filled first, so runningState sees the grid voltage the drift gives at the epoch.
    update(epoch);
    setMachineState(startupState());
}

InverterUnit::~InverterUnit()
{
    if (m_mapping != nullptr) {
        modbus_mapping_free(m_mapping);
    }
}

void InverterUnit::update(Clock::time_point now)
{
    double seconds = std::chrono::duration<double>(now - m_epoch).count();
    // Units are out of step with each other, as real ones are.
    double phase = (m_address % 10) / 10.0;
    for (const auto &entry : m_drifts) {
        const RegisterMap::Drift &drift = entry.second;
        // Address 3 gives phase 0.3; at t=0 the cosine of 2π·0.3 is about -0.309, so swing is
        // about 0.655, and a drift over 200..240 yields 226.
        double swing = (1.0 - std::cos(2.0 * Pi * (seconds / drift.periodSeconds + phase))) / 2.0;
        long v = std::lround(drift.min + (drift.max - drift.min) * swing);
        // A negative result is stored as its 16-bit two's complement, so -5 becomes 65531.
        m_mapping->tab_registers[entry.first] = static_cast<uint16_t>(v & 0xFFFF);
    }
    if (m_resetting && !isQuiet(now)) {
        m_resetting = false;
        m_mapping->tab_registers[ResetRegister] = 0;
        setMachineState(startupState());
    }
}

uint16_t InverterUnit::value(int reg) const
{
    // Masking wraps any int into the mapping, so 0x10210 reads 0x0210.
    return m_mapping->tab_registers[reg & 0xFFFF];
}

void InverterUnit::setValue(int reg, uint16_t value)
{
    m_drifts.erase(reg);
    m_mapping->tab_registers[reg & 0xFFFF] = value;
}

void InverterUnit::written(int first, int count, Clock::time_point now, double resetSeconds)
{
    // Written registers stop drifting, so the master reads back what it wrote.
    for (int reg = first; reg < first + count; ++reg) {
        m_drifts.erase(reg);
    }
    auto covers = [first, count](int reg) { return reg >= first && reg < first + count; };
    if (covers(SwitchRegister)) {
        uint16_t command = value(SwitchRegister);
        // Switch values other than 0 and 1 leave the state as it is.
        if (command == 1) {
            setMachineState(runningState());
        } else if (command == 0) {
            setMachineState(Standby);
        }
    }
    if (covers(ResetRegister) && value(ResetRegister) == 1) {
        m_resetting = true;
        setMachineState(PowerOn);
        beQuietUntil(now + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(resetSeconds)));
    }
}

void InverterUnit::beQuietUntil(Clock::time_point until)
{
    // The quiet time can only be extended, never shortened.
    if (until > m_quietUntil) {
        m_quietUntil = until;
    }
}

int InverterUnit::startupState() const
{
    return m_mappedStartupState >= 0 ? m_mappedStartupState : runningState();
}

int InverterUnit::runningState() const
{
    if (m_gridRegister < 0) {
        return BatteryMode;
    }
    // A raw 2300 with scale 0.1 is 230 V, above 180, which gives LineMode.
    double volts = value(m_gridRegister) * m_gridScale;
    return volts > MinimumLineVolts ? LineMode : BatteryMode;
}

void InverterUnit::setMachineState(int state)
{
    m_drifts.erase(MachineStateRegister);
    m_mapping->tab_registers[MachineStateRegister] = static_cast<uint16_t>(state);
}
