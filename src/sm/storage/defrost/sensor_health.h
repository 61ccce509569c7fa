#pragma once

namespace morva::sm::storage::defrost {

/// Watches whether an evaporator's sensor answers its heater during one defrost. A fault is logged once and changes
/// nothing: the phases' time limits protect the evaporator.
class SensorHealthTracker {
public:
    /// Evaporators are numbered from 1.
    SensorHealthTracker(int number, double initialTemp) : number(number), lastTemp(initialTemp) {}

    /// On every tick of a heating phase, with that phase's timer.
    void Check(double temp, bool heating, double phaseSeconds);

private:
    void judge(double temp, bool heating, double interval);

    int number;
    double lastTemp;
    double lastCheckTime = 0;
    double heatingStartTemp = 0;
    double totalHeatingTime = 0;
    int stuckIntervals = 0;
    bool heaterWasOn = false;
    bool faultDetected = false;
};

}  // namespace morva::sm::storage::defrost
