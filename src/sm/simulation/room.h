#pragma once

// The simulated room's air, and what every model of the cabinet is told about one step.
// Temperatures are in °C, absolute humidity in g/m³, heat in J and times in seconds.

#include <array>
#include <cstddef>
#include <random>

#include "sm/shared/formulas.h"
#include "switchboard/table.h"

namespace morva::sm::simulation {

inline constexpr double AmbientTemp = 20;
/// J/kg
inline constexpr double HeatOfEvaporation = 2'260'000;

/// The outputs as they were committed on the previous tick, and the door.
struct Actuators {
    bool AirHeater = false;
    bool FloorHeat = false;
    bool Cooling = false;
    bool Dehumidifying = false;
    bool SteamRods = false;
    bool WaterInlet = false;
    bool WaterDrain = false;
    bool ExternalSteam = false;
    bool DoorOpen = false;
    std::array<bool, switchboard::MaxEvaporators> CoilHeaters{};

    // Shares of full speed, 0 to 1.
    double CoilAirflow = 0;
    double HeaterAirflow = 0;
    double RoomAirflow = 0;
    double BlastFan = 0;
};

/// Even noise from -0.5 to 0.5.
class Noise {
public:
    explicit Noise(unsigned seed) : source(seed) {}
    double Next() { return std::uniform_real_distribution(-0.5, 0.5)(source); }

private:
    std::minstd_rand source;
};

/// The air. Heat does not reach its temperature at once but through a lag, which stands for the mixing.
struct Room {
    /// m³
    static constexpr double Volume = 20;

    double Temp = AmbientTemp;
    double AbsoluteHumidity = 0;
    double PendingChange = 0;

    double RelativeHumidity() const;
    void SetRelativeHumidity(double percent);

    void AddHeat(double joules);
    void AddVapour(double grams) { AbsoluteHumidity += grams / Volume; }
    /// What exceeds saturation condenses.
    void CapHumidity(double lowest = 0.3);

    void Mix(double dt);
};

}  // namespace morva::sm::simulation
