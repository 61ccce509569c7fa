/*
 * Turns one evaporator's temperature into requests for heat and notes in its cycle entry. The
 * heating ticks settle the cut-off before they ask for heat, and a coil that has reached its
 * target stays so until BeginPhase, even if it cools again.
 */
#include "sm/storage/defrost/coil.h"

#include <algorithm>
#include <cmath>

#include "utils/log.h"

namespace morva::sm::storage::defrost {

Coil::Coil(int index, const switchboard::Evaporator& evaporator, const dtos::DefrostProgram& program,
           learning::DefrostHistoryEntry& cycle)
    : index(index),
      evaporator(evaporator),
      program(program),
      cycle(cycle),
      sensor(index + 1, Temp()),
      lastTemp(Temp()),
      previousTemp(Temp()) {}

void Coil::ReachTarget(int phase) {
    if (std::exchange(reached, true)) return;
    Logf("[storage/EV{}] Defrost phase {}: reached target temperature", index + 1, phase);
}

void Coil::HeatHigh(Heaters& heaters, double seconds) {
    const bool onTime = heaters.InOnTime(program.HeatHigh.EvapHeat.at(index) * cycle.HeatingFactor);
    if (onTime) {
        followLimit(program.HeatHigh.MaxTemp);
        if (cutOff) cycle.Phase2HitMaxTemp = true;
    }
    heaters.Want(index, onTime && !cutOff);
    checkSensor(seconds);
}

void Coil::HeatLow(Heaters& heaters, double dt, double seconds) {
    constexpr double meltingBand = 2;

    followLimit(stopTemp());
    heaters.Want(index, heaters.InOnTime(program.HeatLow.EvapHeat.at(index) * cycle.HeatingFactor) && !cutOff);

    // Keeps the reading before the last one. GiveUp runs on a tick without HeatLow, so it normally
    // compares against two ticks earlier: 8.0 then and 8.6 now counts as still rising.
    previousTemp = std::exchange(lastTemp, Temp());
    TrackPeak();
    // Time near 0 °C on either side is added up: -1.5 counts, 2.1 does not.
    if (std::abs(Temp()) <= meltingBand) cycle.ZeroDwellTimeSec += dt;
    if (!reached && Temp() >= stopTemp()) {
        reached = true;
        cycle.CompletionTime = seconds;
        Logf("[storage/EV{}] Defrost phase 3: reached stop temperature at {:.1f}s (0°C dwell: {:.0f}s)", index + 1,
             seconds, cycle.ZeroDwellTimeSec);
    }
    checkSensor(seconds);
}

void Coil::GiveUp(double seconds) {
    if (reached) return;
    cycle.CompletionTime = seconds;
    cycle.IncompleteDefrost = true;
    cycle.TempRisingAtEnd = Temp() > previousTemp + 0.5;
    Logf("[storage/EV{}] Phase 3 timeout: incomplete defrost, peak={:.1f}°C, risingAtEnd={}", index + 1,
         cycle.PeakEvapTemp, cycle.TempRisingAtEnd);
}

void Coil::TrackPeak() {
    cycle.PeakEvapTemp = std::max(cycle.PeakEvapTemp, Temp());
}

// Between the two bounds the state is kept. With a limit of 10 the heater is cut off at 10 and
// allowed again at 9, so it does not flutter around the limit.
void Coil::followLimit(double limit) {
    if (Temp() <= limit - 1) cutOff = false;
    if (Temp() >= limit) cutOff = true;
}

}  // namespace morva::sm::storage::defrost
