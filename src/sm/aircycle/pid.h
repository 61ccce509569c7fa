#pragma once

// The air cycle's two controllers. They count in whole tenths of a degree or a percent and answer in percent of the
// cycle. The proportional part follows every second; the other two move only when a cycle starts.

#include <cstdint>

namespace morva::sm::aircycle {

struct PidInput {
    double Reading = 0;
    double Setpoint = 0;
    bool NewCycle = false;
    bool Off = false;
};

struct Pid {
    std::int64_t PrevReading = 0;
    std::int64_t I = 0;
    std::int64_t D = 0;

    void Reset(double reading);
};

struct SteamPid : Pid {
    /// A pot that is filled by the fast method steams at once, so a shorter share is of use.
    int Calc(const PidInput& input, int gain, bool fastInitialization);
};

struct HeatPid : Pid {
    int Calc(const PidInput& input, int gain, int maxHeat);
};

}  // namespace morva::sm::aircycle
