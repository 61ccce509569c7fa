#pragma once

#include "dtos/defrost_program.h"
#include "sm/storage/defrost/heaters.h"
#include "sm/storage/defrost/sensor_health.h"
#include "sm/storage/learning/history.h"

namespace morva::sm::storage::defrost {

/// One evaporator during a heated defrost: drives its heater, and notes in its cycle record how it fares.
class Coil {
public:
    /// `index` counts from 0; the program's lists reach that far.
    Coil(int index, const switchboard::Evaporator& evaporator, const dtos::DefrostProgram& program,
         learning::DefrostHistoryEntry& cycle);

    double Temp() const { return evaporator.Temp.Get(); }
    /// How far it is below its stop temperature, and above its pre-cooling target.
    double Deficit() const { return stopTemp() - Temp(); }
    double Excess() const { return Temp() - program.PreCooling.EvapTemp.at(index); }

    void BeginPhase() { reached = cutOff = false; }
    /// It has been at this phase's target.
    bool Reached() const { return reached; }
    void ReachTarget(int phase);

    /// One tick of each; `seconds` is the phase's timer.
    void HeatHigh(Heaters& heaters, double seconds);
    void HeatLow(Heaters& heaters, double dt, double seconds);
    /// The low heat has run out of time.
    void GiveUp(double seconds);
    void TrackPeak();

private:
    double stopTemp() const { return program.HeatLow.EvapStopTemp.at(index); }
    /// Cuts the heater off at `limit`, until the coil has cooled by a degree.
    void followLimit(double limit);
    void checkSensor(double seconds) { sensor.Check(Temp(), evaporator.Heating.GetBool(), seconds); }

    const int index;
    const switchboard::Evaporator& evaporator;
    const dtos::DefrostProgram& program;
    learning::DefrostHistoryEntry& cycle;
    SensorHealthTracker sensor;
    double lastTemp;
    double previousTemp;
    bool reached = false;
    bool cutOff = false;
};

}  // namespace morva::sm::storage::defrost
