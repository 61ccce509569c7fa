/*
 * Simulates the cooling circuit: a compressor that draws heat and vapour from the room, and the
 * coils that collect the water as ice or liquid. Compressor::Step works on the room and passes the
 * condensate on through Coil::Collect, while Coil::Step advances one coil's own temperature, ice,
 * water and stored heat. In each step a coil is either refrigerated, defrosted by its heater or
 * left to rest, and cooling takes precedence over the heater. Ice and water are shares of a full
 * coil's load, from 0 to 1, and become grams only when vapour goes back to the room.
 */
#include "sm/simulation/refrigeration.h"

#include <algorithm>
#include <cmath>

namespace morva::sm::simulation {
namespace {

using std::clamp;

constexpr double coilHeatCapacity = 8736;
constexpr double heaterWatts = 1000;
constexpr double fullCoilGrams = 2000;
/// J/g
constexpr double heatOfFusion = 334;
constexpr double compressorWatts = 14000;
constexpr double sensibleShare = 0.75;
/// Stored heat below this has no effect.
constexpr double leastStoredHeat = 0.5;

double efficiency(double roomTemp) {
    if (roomTemp >= 0) return 1;
    // Falls to 0.85 at -10 °C, where the next line takes over and goes on towards 0.6.
    if (roomTemp > -10) return 1 + 0.15 * roomTemp / 10;
    if (roomTemp > -20) return 0.85 + 0.25 * (10 + roomTemp) / 10;
    return 0.5 + 0.1 / (std::exp((22.5 + roomTemp) / 1.5) + 1);
}

/// The factor by which a coil that is warmer than 5 °C loses heat faster.
double lossFactor(double coilTemp, double span) {
    // With a span of 15, a coil at 20 °C loses heat twice as fast.
    return coilTemp > 5 ? 1 + (coilTemp - 5) / span : 1;
}

/// What a single coil takes out of the air, in g/m³ per second.
double condensationRate(const Coil& coil, const Actuators& actuators, const Room& room) {
    // The fins are colder than the coil's mean: by 2 K at full airflow, by 7 K in still air.
    const double surfaceTemp = coil.Temp() - (2 + 5 * (1 - actuators.CoilAirflow));
    const double excess = room.AbsoluteHumidity - SaturationDensity(surfaceTemp);
    // The coldest fins are already wet a little short of the dew point.
    constexpr double nearDewPoint = 0.14;
    const double drive = excess > -nearDewPoint && excess <= 0 ? 0.75 * (nearDewPoint + excess) : excess;
    if (drive <= 0) return 0;

    double transfer = 0.03 + 0.97 * std::pow(actuators.CoilAirflow, 1.5);
    // Short of the dew point, dehumidifying guarantees a quarter of the full transfer even when
    // the fan is slow.
    if (excess <= 0 && actuators.Dehumidifying) transfer = std::max(transfer, 0.25);
    // Air below 20 % humidity gives up nothing; the full rate is reached at 35 %.
    const double wetness = clamp((room.RelativeHumidity() - 20) / 15, 0.0, 1.0);
    return wetness * transfer * clamp(drive / 1.5, 0.0, 2.0) * 0.12;
}

}  // namespace

// The spread makes the coils differ by up to 3 % in heat capacity, so that they do not run in
// step. The index also selects the coil's heater in the actuators, so it must be valid there.
Coil::Coil(std::size_t index, double temp)
    : index(index), spread(1 + 0.03 * std::sin(2.094 * static_cast<double>(index))), temp(temp) {}

void Coil::Step(double dt, const Actuators& actuators, Room& room, Noise& noise) {
    double heat = 0;
    if (actuators.Cooling) {
        heat = refrigerate(dt, actuators.CoilAirflow, room);
    } else {
        heat = actuators.CoilHeaters[index] ? defrost(dt, room) : rest(dt, room);
        // The refrigerant that is left in the coil keeps it cold for a while.
        coolingOffTimer += dt;
        // The coil feels a tenth of the room's warmth at first, 0.55 of it after a minute and all
        // of it after two.
        const double exposure = std::min(1.0, 0.1 + 0.9 * coolingOffTimer / 120);
        heat += exposure * std::max(actuators.CoilAirflow, 0.02) * 40 * (room.Temp - temp) * dt;
    }
    // Runs after the branches above, so a step of cooling has already cleared the stored heat and
    // none is released.
    heat += 4 * (room.Temp - temp) * dt + releaseStoredHeat(dt, room);
    temp = clamp(temp + heat / (coilHeatCapacity * spread) + noise.Next() * 0.0003, -60.0, 60.0);
}

double Coil::rest(double dt, Room& room) {
    // The heater cools down with a time constant of 45 s, and 30 % of what it still gives off
    // reaches the coil.
    heaterPower -= heaterPower * dt / 45;
    if (ice > 0) thawUnheated(dt, room);
    if (storedHeat > leastStoredHeat) storedHeat = std::max(storedHeat - 0.2 * lossFactor(temp, 15) * dt, 0.0);
    if (water > 0) drain(dt);
    return heaterPower > 0.01 ? heaterPower * heaterWatts * 0.3 * dt : 0;
}

void Coil::thawUnheated(double dt, Room& room) {
    if (temp > 0) {
        // In shares of a full coil: at 10 °C 0.015 melts per second, of which a third goes into
        // the air and the rest becomes water.
        const double melt = std::min(dt * 0.01 * (1 + temp / 20), ice);
        const double intoAir = clamp(temp / 30, 0.05, 0.4);
        ice -= melt;
        room.AddVapour(intoAir * melt * fullCoilGrams);
        water = std::min(water + (1 - intoAir) * melt, 1.0);
        evaporate(clamp(temp / 25, 0.02, 0.3) * 0.01 * dt, room);
    } else if (temp > -5) {
        // Just below freezing the ice shrinks slowly without melting; at -5 °C and colder it stays
        // as it is.
        const double sublimated = std::min(0.001 * dt, ice);
        ice -= sublimated;
        room.AddVapour(0.05 * sublimated * fullCoilGrams);
    }
}

void Coil::evaporate(double share, Room& room) {
    // The vapour must be booked before the water is reduced, as both lines go by the same amount.
    room.AddVapour(water * share * fullCoilGrams);
    water -= water * share;
}

void Coil::drain(double dt) {
    drainTimer += dt;
    // The coils drain one after another, the first after 15 s and each further one 5 s later. A
    // flush takes 0.5 down to 0.2. The timer also runs while too little water is left to flush, so
    // a later flush may come at once.
    if (water > 0.3 && drainTimer > 15 + 5 * static_cast<double>(index)) {
        water *= 0.4;
        drainTimer = 0;
    }
    if (water > 0.7) water -= 0.02 * (water - 0.7) * dt;
}

double Coil::defrost(double dt, Room& room) {
    heaterPower += (1 - heaterPower) * dt / 30;
    const double heatingShare = meltByHeater(dt, room);
    // The heater works in full up to 10 °C, at half at 15 °C and not at all from 20 °C, which
    // keeps a dry coil from heating on without end.
    const double throttle = clamp((20 - temp) / 10, 0.0, 1.0);
    const double heat = heaterPower * heatingShare * heaterWatts * throttle * dt;
    // A tenth of the heat escapes to the room up to 0 °C and a fifth at 15 °C; only the remainder
    // is returned for the coil.
    const double intoRoom = temp > 0 ? 0.1 * (1 + temp / 15) : 0.1;
    room.AddHeat(heat * intoRoom);

    // With the coil below freezing, the net gain of 3.75 per second fills the store to its limit
    // of 1000 in about 267 s.
    storedHeat += (temp > 0 ? 4.2 : 4) * throttle * dt;
    if (storedHeat > leastStoredHeat) storedHeat -= 0.25 * lossFactor(temp, 12) * dt;
    storedHeat = clamp(storedHeat, 0.0, 1000.0);
    return heat * (1 - intoRoom);
}

double Coil::meltByHeater(double dt, Room& room) {
    if (temp <= 0) {
        if (temp > -2) ice = std::max(ice - 0.002 * dt, 0.0);
        return 1;
    }
    double heatingShare = 1;
    if (ice > 0) {
        // The part of the remaining ice that the heater could melt in this step. Half a load is
        // 1000 g and takes 334 kJ, so a second at full power melts 0.3 % of it.
        const double fraction = std::min(dt * heaterPower * heaterWatts / (ice * fullCoilGrams * heatOfFusion), 1.0);
        const double melt = fraction * ice;
        const double intoAir = clamp(temp / 80, 0.02, 0.25);
        // Melting uses up heat that would otherwise warm the coil, so an iced coil warms more
        // slowly. At least a tenth is left, and the lower bound on the fraction avoids dividing by
        // zero.
        heatingShare = clamp(1 - 0.9 * melt / std::max(fraction, 0.01), 0.1, 1.0);
        ice -= melt;
        room.AddVapour(intoAir * melt * fullCoilGrams);
        water = std::min(water + (1 - intoAir) * melt * melt, 1.0);
    }
    evaporate(clamp(temp / 30, 0.05, 0.4) * 0.02 * dt, room);
    return heatingShare;
}

double Coil::refrigerate(double dt, double airflow, const Room& room) {
    if (temp < 0 && room.Temp - temp > 3) {
        const double frost = clamp(-temp / 15, 0.1, 1.0) * clamp(room.RelativeHumidity() / 100, 0.1, 1.0) * 0.02 * dt;
        // A tenth of the water freezes per second; the bound matters for steps longer than 10 s,
        // which would freeze more than there is.
        const double frozen = std::min(0.1 * dt * water, water);
        water -= frozen;
        AddFrost(frost + frozen);
    }
    if (storedHeat > leastStoredHeat) storedHeat = 0;
    coolingOffTimer = 0;

    const double depth = clamp(8 + room.Temp / 5, 5.0, 8.0);
    // The coil aims at 8 K below a room above freezing, 5 K below one at -15 °C or colder, and
    // half as much again in still air.
    const double aboveTarget = temp - (room.Temp - depth * (1 + 0.5 * (1 - airflow)));
    // The pull is negative heat, with a dead band of 0.5 K. A coil 8 K above its target is cooled
    // with about 600 W. Step divides by the same spread, so it cancels out here.
    return aboveTarget > 0.5 ? -clamp(aboveTarget / 10, 0.3, 2.5) * spread * 750 * dt : 0;
}

double Coil::releaseStoredHeat(double dt, Room& room) const {
    if (storedHeat > leastStoredHeat) room.PendingChange += storedHeat / 250 * 0.001 * dt * lossFactor(temp, 15);
    // The core is up to 15 °C warm. A store of 500 stands for 7.5 °C and gives a coil at 0.5 °C
    // about 397 W. The store itself is not reduced here; rest(), defrost() and refrigerate() see
    // to that.
    const double coreTemp = storedHeat * 15 / 1000;
    if (temp <= 0.25 || coreTemp <= temp) return 0;
    return storedHeat / 1000 * 800 / (1 + std::exp(-0.7 * (coreTemp - temp))) * dt;
}

void Coil::Collect(double condensed) {
    // `condensed` is in g/m³ of room air; the factors turn it into shares of a full load.
    if (temp > 0) {
        water = std::min(water + condensed * 0.4, 1.0);
    } else {
        AddFrost(condensed * 0.5);
    }
}

void Coil::AddFrost(double amount) {
    ice = std::min(ice + amount, 1.0);
}

void Coil::Jump(double to) {
    // Ice and water become one or the other: 0.3 and 0.2 make 0.5 of water at 0 °C and above, or
    // 0.5 of ice below.
    const double total = std::min(ice + water, 1.0);
    temp = to;
    ice = to < 0 ? total : 0;
    water = to < 0 ? 0 : total;
    storedHeat = 0;
    heaterPower = 0;
}

double Compressor::SensibleCapacity(const Room& room) const {
    // 10500 W at full power in a room at 0 °C or warmer, and 8925 W at -10 °C.
    return sensibleShare * compressorWatts * power * efficiency(room.Temp);
}

void Compressor::Step(double dt, const Actuators& actuators, std::span<Coil> coils, Room& room) {
    runTimer = actuators.Cooling ? runTimer + dt : 0;
    // Nothing happens for the first 2 s, then the power climbs to full at 5 s. After switching off
    // it fades within 2 s.
    power = actuators.Cooling ? clamp((runTimer - 2) / 3, 0.0, 1.0) : std::max(power - 0.5 * dt, 0.0);
    // Without coils only the power is kept up to date; the divisions by the count below need at
    // least one.
    if (coils.empty()) return;
    const auto count = static_cast<double>(coils.size());

    double latentWatts = 0;
    for (Coil& coil : coils) {
        if (!actuators.Cooling || coil.Temp() >= room.Temp) continue;
        const double rate = condensationRate(coil, actuators, room) / count;
        latentWatts += rate * Room::Volume / 1000 * HeatOfEvaporation;
        // Taken off at once, so the next coil meets air that is already drier.
        room.AbsoluteHumidity -= rate * dt;
        coil.Collect(rate * dt);
    }

    // Condensing uses up capacity, so the wetter the air, the less is left to cool it.
    const double wattsPerCoil = std::max(SensibleCapacity(room) - latentWatts, 0.0) / count;
    // In W/K: at 5 °C it is 80 at full airflow and 24 in still air. A coil 8 K colder than the
    // room then takes at most 640 W, however much the compressor could do.
    const double conductance = clamp(1 + (10 + room.Temp) / 50, 0.8, 1.0) * 80 * (0.3 + 0.7 * actuators.RoomAirflow);
    // Does not ask whether cooling is on, so the fading power still cools the room after switching
    // off.
    for (const Coil& coil : coils) {
        if (coil.Temp() < room.Temp)
            room.AddHeat(-std::min(wattsPerCoil, (room.Temp - coil.Temp()) * conductance) * dt);
    }
    room.CapHumidity();
}

}  // namespace morva::sm::simulation
