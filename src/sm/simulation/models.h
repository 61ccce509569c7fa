#pragma once

// What warms, moistens and loads the simulated room.

#include "sm/simulation/room.h"

namespace morva::sm::simulation {

struct AirHeater {
    double ElementTemp = AmbientTemp;

    void Step(double dt, const Actuators& actuators, Room& room);
};

struct FloorHeating {
    /// The share of full power that has got through the screed.
    double Power = 0;

    void Step(double dt, const Actuators& actuators, Room& room);
};

/// An electrode pot: the current flows through the water, so it tells the level.
class SteamPot {
public:
    void Step(double dt, const Actuators& actuators, Room& room, Noise& noise);
    void Jump(double temp) { waterTemp = elementTemp = temp; }

    double Amps() const { return amps; }

private:
    void flow(double dt, const Actuators& actuators, Noise& noise);
    double current(Noise& noise) const;
    void warmElement(double dt, bool heating);
    /// Returns how far the level falls by it.
    double boil(double dt);

    double waterTemp = 30;
    double elementTemp = AmbientTemp;
    /// Percent
    double level = 0;
    double sinceRefill = 999;
    bool wasAtLowLevel = false;
    double amps = 0;
};

void StepExternalSteam(double dt, const Actuators& actuators, Room& room);

/// The walls, and the air that gets past the door.
struct Envelope {
    double WallTemp = AmbientTemp;

    /// `coolingWatts` is the compressor's pull on the walls.
    void Step(double dt, const Actuators& actuators, double coolingWatts, Room& room);
};

struct Dough {
    double Temp = AmbientTemp;
    double MoisturePercent = 40;

    void Step(double dt, const Actuators& actuators, Room& room);
};

/// The shock freezer's core probe.
struct Probe {
    double Temp = AmbientTemp;

    void Step(double dt, const Actuators& actuators, const Room& room);
};

}  // namespace morva::sm::simulation
