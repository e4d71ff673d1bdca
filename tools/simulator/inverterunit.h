#pragma once

#include "registermap.h"

#include <chrono>
#include <modbus/modbus.h>

// One inverter on the line: its registers as libmodbus serves them, its machine state and
// what the control registers do to it.
class InverterUnit
{
public:
    using Clock = std::chrono::steady_clock;

    enum Register {
        MachineStateRegister = 0x0210,
        SwitchRegister = 0xDF00,
        ResetRegister = 0xDF01,
        ProbeRegister = 0xE201,
    };

    enum MachineState {
        PowerOn = 0,
        Standby = 1,
        SoftStart = 2,
        BatteryMode = 3,
        LineMode = 4,
        Bypass = 5,
        Fault = 6,
        Charging = 7,
    };

    // `epoch` is the simulator's start: moving values are a function of the time since then.
    InverterUnit(int address, int parallelMode, const RegisterMap::Contents &contents,
                 Clock::time_point epoch);
    ~InverterUnit();
    InverterUnit(const InverterUnit &) = delete;
    InverterUnit &operator=(const InverterUnit &) = delete;

    bool isValid() const { return m_mapping != nullptr; }
    int address() const { return m_address; }
    modbus_mapping_t *mapping() const { return m_mapping; }

    // Brings moving values and a running reset up to `now`; call it before the registers are
    // read or written.
    void update(Clock::time_point now);
    uint16_t value(int reg) const;
    // A value put in from outside; a moving register stops moving.
    void setValue(int reg, uint16_t value);
    // What an accepted write does beyond storing its values (libmodbus has stored them).
    void written(int first, int count, Clock::time_point now, double resetSeconds);

    bool isQuiet(Clock::time_point now) const { return now < m_quietUntil; }
    void beQuietUntil(Clock::time_point until);

private:
    int startupState() const;
    int runningState() const;
    void setMachineState(int state);

    int m_address;
    modbus_mapping_t *m_mapping = nullptr;
    std::map<int, RegisterMap::Drift> m_drifts;
    int m_gridRegister;
    double m_gridScale;
    // -1 when the map does not fix it: the unit then comes up running.
    int m_mappedStartupState = -1;
    Clock::time_point m_epoch;
    Clock::time_point m_quietUntil;
    bool m_resetting = false;
};
