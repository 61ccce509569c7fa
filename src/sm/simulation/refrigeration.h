#pragma once

#include <span>

#include "sm/simulation/room.h"

namespace morva::sm::simulation {

/// One simulated evaporator with its defrost heater, its frost and its melt water.
class Coil {
public:
    /// The index makes the coils of one cabinet differ a little, as real ones do.
    Coil(std::size_t index, double temp);

    void Step(double dt, const Actuators& actuators, Room& room, Noise& noise);

    /// Takes up humidity that has condensed on the fins, in g/m³ of room air.
    void Collect(double condensed);
    void AddFrost(double amount);
    /// Brings the coil to a temperature at once; its water freezes or its ice melts.
    void Jump(double to);

    double Temp() const { return temp; }

private:
    // Each of these returns the heat that goes into the coil.
    double rest(double dt, Room& room);
    double defrost(double dt, Room& room);
    double refrigerate(double dt, double airflow, const Room& room);
    double releaseStoredHeat(double dt, Room& room) const;

    void thawUnheated(double dt, Room& room);
    /// Returns the share of the heater's power that is left to warm the coil.
    double meltByHeater(double dt, Room& room);
    void evaporate(double share, Room& room);
    void drain(double dt);

    std::size_t index;
    double spread;
    double temp;
    /// 1 is a coil that is fully blocked, by 2 kg.
    double ice = 0;
    double water = 0;
    double drainTimer = 0;
    /// 0 to 1000; keeps the coil warm after its heater has gone off.
    double storedHeat = 0;
    double heaterPower = 0;
    double coolingOffTimer = 0;
};

/// The simulated compressor, which cools and dries the room through the coils.
class Compressor {
public:
    void Step(double dt, const Actuators& actuators, std::span<Coil> coils, Room& room);

    bool Running() const { return power > 0.1; }
    /// The heat that it can remove now, in W.
    double SensibleCapacity(const Room& room) const;

private:
    double power = 0;
    double runTimer = 0;
};

}  // namespace morva::sm::simulation
