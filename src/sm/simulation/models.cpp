/*
 * Steps the heat and moisture sources and loads of the simulated room, each by `dt` seconds. Every
 * model reads the actuators, advances its own state and books its effect on the shared Room as
 * heat, vapour or a direct change of its temperature or humidity, so models stepped later can see
 * what earlier ones did. Most are first-order lags towards a target. The steam pot is the involved
 * one: its water level and temperature set the current, and the current in turn heats and boils
 * the water.
 */
#include "sm/simulation/models.h"

#include <algorithm>
#include <cmath>

namespace morva::sm::simulation {
namespace {

using std::clamp;

constexpr double tapWaterTemp = 6;
constexpr double boilingPoint = 100;
/// Below this level the electrodes are dry.
constexpr double electrodeLevel = 50;
constexpr double hotElementTemp = 60;
/// J/(kg·K)
constexpr double steamHeatCapacity = 2000;

double share(double value) {
    return clamp(value, 0.0, 1.0);
}

double logistic(double steepness, double x) {
    return 1 / (1 + std::exp(-steepness * x));
}

/// The heat that a kilogram of steam gives to the air, of which the share `condensing` turns to water.
double steamHeat(double steamTemp, double condensing, const Room& room) {
    // Joules per kilogram, so callers divide their grams by 1000. Only a fifth of the heat of
    // condensation is counted, and steam cooler than the room makes the first term negative.
    return (steamTemp - room.Temp) * steamHeatCapacity + condensing * HeatOfEvaporation * 0.2;
}

}  // namespace

void AirHeater::Step(double dt, const Actuators& actuators, Room& room) {
    constexpr double watts = 2000;
    constexpr double heatCapacity = 368;
    // In watts, and never negative: an element colder than the room takes nothing from it. At full
    // power it settles 160 K above the room in still air (2000 / 12.5), and about 84 K above it at
    // airflow 1 (2000 / 23.75).
    const double transfer = std::max(0.0, (0.5 + 0.45 * actuators.HeaterAirflow) * 25 * (ElementTemp - room.Temp));
    if (actuators.AirHeater) {
        ElementTemp = std::min(ElementTemp + dt * (watts - transfer) / heatCapacity, 300.0);
    } else if (ElementTemp > room.Temp + 0.01) {
        ElementTemp = std::max(ElementTemp - dt * transfer / heatCapacity, room.Temp);
    }
    room.AddHeat(transfer * dt);
}

void FloorHeating::Step(double dt, const Actuators& actuators, Room& room) {
    constexpr double watts = 600;
    if (actuators.FloorHeat) {
        // The lag has a time constant of 20 minutes, after which about 63 % of the power gets
        // through. Cooling down takes 30 minutes for the same share, and gives the room only half
        // the heat.
        Power += dt * (1 - Power) / 1200;
        room.AddHeat(Power * watts * dt);
    } else {
        Power -= dt * Power / 1800;
        if (Power > 0.01) room.AddHeat(Power * watts * 0.5 * dt);
    }
}

void SteamPot::Step(double dt, const Actuators& actuators, Room& room, Noise& noise) {
    // The order matters: the level decides whether the electrodes are wet, the level and
    // temperature give the current, and boil() heats the water with that current.
    flow(dt, actuators, noise);
    const bool heating = actuators.SteamRods && level >= electrodeLevel;
    amps = heating ? current(noise) : 0;
    warmElement(dt, heating);

    const double evaporated = boil(dt);
    // A full pot is one kilogram, which agrees with the heat capacity in boil().
    constexpr double gramsPerPercent = 10;
    const double grams = evaporated * gramsPerPercent;
    const double carried = 0.7 + 0.25 * actuators.CoilAirflow;
    // With the rods off the pot still loses water and gives off heat, but adds no vapour.
    if (actuators.SteamRods) room.AddVapour(grams * carried);
    room.AddHeat(steamHeat(waterTemp, 1 - carried, room) * grams / 1000);

    waterTemp = clamp(waterTemp, tapWaterTemp, boilingPoint);
    level = clamp(level - evaporated, 0.0, 100.0);
}

void SteamPot::flow(double dt, const Actuators& actuators, Noise& noise) {
    if (actuators.WaterInlet) {
        const double inflow = 9.33 * (1 + 0.4 * noise.Next()) * dt;
        level += inflow;
        // Repeats while the inlet runs below the electrode level, because the flag is set again
        // further down. The dip in current(), which needs a hot element, is therefore timed from
        // the step in which the water reaches the electrodes.
        if (wasAtLowLevel && elementTemp > hotElementTemp) sinceRefill = 0;
        wasAtLowLevel = false;
        // Mixes by mass, with the inflow already in `level`: 10 % of tap water on 50 % at 30 °C
        // gives 30 - 24 * 10 / 60 = 26 °C. The lower bound keeps a nearly empty pot from dividing
        // by zero.
        waterTemp += (tapWaterTemp - waterTemp) * inflow / std::max(level, 1.0);
    }
    if (level < electrodeLevel) wasAtLowLevel = true;
    sinceRefill += dt;
    if (actuators.WaterDrain) {
        level -= 8.57 * dt;
        waterTemp = std::max(waterTemp - 10 * dt, tapWaterTemp);
    }
    level = clamp(level, 0.0, 100.0);
}

double SteamPot::current(Noise& noise) const {
    const double immersion = share((level - electrodeLevel) / (100 - electrodeLevel));
    const double warmth = share((waterTemp - tapWaterTemp) / (boilingPoint - tapWaterTemp));
    // Rises with the wetted length and with the warmth of the water. A full pot at the boil draws
    // about 8.5 A here, which the bubbles below bring down to about 7.2 A.
    double drawn = 9.75 * (1 - std::exp(-2.5 * immersion)) * (0.3 + 0.65 * logistic(10, warmth - 0.4));

    // Bubbles insulate the electrodes: just after cold water has met them hot, and near the boil.
    constexpr double refillDipSeconds = 3;
    if (sinceRefill < refillDipSeconds && elementTemp > hotElementTemp) {
        // An element at 100 °C dips to 0.8 of the current, is back at 0.85 after 1.5 s and at the
        // full current after 3 s.
        const double dip = 0.65 + 0.15 * share((elementTemp - hotElementTemp) / 40);
        drawn *= dip + (1 - dip) * std::pow(sinceRefill / refillDipSeconds, 2);
    }
    if (waterTemp > 70) drawn *= 1 - 0.15 * logistic(12, share((waterTemp - 70) / 30) - 0.5);
    return clamp(drawn + 0.06 * noise.Next(), 0.0, 12.0);
}

void SteamPot::warmElement(double dt, bool heating) {
    // The element runs 15 K above the water while current flows, falls back to the water's
    // temperature without it, and to the ambient in an empty pot.
    const double target = heating ? waterTemp + 15 : level > 0 ? waterTemp : AmbientTemp;
    const double rate = heating ? 0.3 : level > 0 ? 0.1 : 0.05;
    elementTemp = clamp(elementTemp + (target - elementTemp) * rate * dt, AmbientTemp, 150.0);
}

double SteamPot::boil(double dt) {
    constexpr double volts = 398.36;
    // In J/K; the lower bound keeps an empty pot from dividing by zero.
    const double heatCapacity = 4186 * std::max(0.01, level / 100);
    waterTemp += (volts * amps - 2 * (waterTemp - AmbientTemp)) * dt / heatCapacity;
    if (waterTemp > boilingPoint) {
        // Water cannot get hotter than the boil, so the surplus heat turns into steam instead. The
        // result is kilograms times 100, which is percent of the pot.
        const double excess = waterTemp - boilingPoint;
        waterTemp = boilingPoint;
        return excess * heatCapacity / HeatOfEvaporation * 100;
    }
    // Below the boil a little evaporates from 40 °C on: 0.0125 % per second at 70 °C.
    return waterTemp > 40 ? 0.05 * std::pow((waterTemp - 40) / 60, 2) * dt : 0;
}

void StepExternalSteam(double dt, const Actuators& actuators, Room& room) {
    if (!actuators.ExternalSteam) return;
    constexpr double condensing = 0.15;
    const double grams = 0.375 * dt;
    room.AddVapour(grams * (1 - condensing));
    room.AddHeat(steamHeat(boilingPoint, condensing, room) * grams / 1000);
}

void Envelope::Step(double dt, const Actuators& actuators, double coolingWatts, Room& room) {
    constexpr double wallHeatCapacity = 59250;
    /// K/W
    constexpr double insulation = 0.18071604347826087;
    // The compressor's pull is modelled as a colder outer side of the wall: 100 W lower it by
    // about 18 K.
    const double outside = std::max(AmbientTemp - coolingWatts * insulation, -25.0);

    const double intoWall = dt * 250 * (room.Temp - WallTemp);
    room.AddHeat(-intoWall);
    WallTemp += (intoWall - dt * (WallTemp - outside) / insulation) / wallHeatCapacity;

    const double airChangesPerHour = actuators.DoorOpen ? 40 : 0.0005;
    // The share of the room's air that is replaced in this step: about 1.1 % per second with the
    // door open.
    const double exchanged = airChangesPerHour * dt / 3600;
    room.PendingChange += exchanged * (outside - room.Temp);
    room.AbsoluteHumidity += exchanged * (0.5 * SaturationDensity(AmbientTemp) - room.AbsoluteHumidity);
    room.CapHumidity(0);
}

void Dough::Step(double dt, const Actuators& actuators, Room& room) {
    constexpr double heatCapacity = 250'000;
    if (std::abs(room.Temp - Temp) >= 0.01) {
        // The heat goes from air to dough or back, and the room is charged the opposite amount. At
        // airflow 1 the time constant is 250000 / 8 s, nearly nine hours.
        const double heat = dt * (room.Temp - Temp) * 8 * (0.4 + 0.6 * actuators.RoomAirflow);
        Temp = clamp(Temp + heat / heatCapacity, -30.0, 50.0);
        room.AddHeat(-heat);
    }

    constexpr double risingTemp = 28;
    if (room.Temp <= risingTemp) return;
    const double warmth = logistic(5, clamp((room.Temp - risingTemp) / 10, 0.0, 1.5) - 0.5);
    // Uptake slows as the dough nears 45 % and stops there. At 33 °C, 80 % humidity and 40 %
    // moisture it is 0.08 * 0.8 * 0.5 = 0.032 g per second.
    const double grams = dt * share((45 - MoisturePercent) / 5) * room.RelativeHumidity() / 100 * warmth * 0.08;
    // A thousand grams raise the moisture by one point.
    MoisturePercent += grams / 1000;
    room.AddVapour(-grams);
    room.CapHumidity();
}

void Probe::Step(double dt, const Actuators& actuators, const Room& room) {
    // The time constant is 75 minutes in still air and a tenth of that at a BlastFan of 1.
    Temp = clamp(Temp + dt * (room.Temp - Temp) * (1 + 9 * actuators.BlastFan) / 4500, -40.0, 50.0);
}

}  // namespace morva::sm::simulation
