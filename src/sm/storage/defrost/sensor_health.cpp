#include "sm/storage/defrost/sensor_health.h"

#include <cmath>

#include "utils/log.h"

namespace morva::sm::storage::defrost {

void SensorHealthTracker::Check(double temp, bool heating, double phaseSeconds) {
    constexpr double checkSeconds = 30;
    constexpr double warmUpSeconds = 300;

    const double interval = phaseSeconds - lastCheckTime;
    if (faultDetected || interval < checkSeconds) return;

    if (heating && !heaterWasOn) heatingStartTemp = temp;
    if (heating) totalHeatingTime += interval;
    if (totalHeatingTime >= warmUpSeconds) judge(temp, heating, interval);

    lastTemp = temp;
    lastCheckTime = phaseSeconds;
    heaterWasOn = heating;
}

// The heater is sampled once per interval, and counts as on or off for the whole of it.
void SensorHealthTracker::judge(double temp, bool heating, double interval) {
    constexpr int stuckLimit = 4;
    constexpr double fastestRise = 0.5;  // °C per second
    constexpr double fastestFall = -0.05;

    const double change = temp - lastTemp;
    const double netRise = temp - heatingStartTemp;
    // Melting ice holds a sound sensor still, too.
    const bool melting = temp >= -2 && temp <= 5;
    const bool stuck = heating && std::abs(change) < 0.08 && !melting && temp < 15 && netRise < 1.5;
    stuckIntervals = stuck ? stuckIntervals + 1 : 0;
    if (!heating) return;

    // At most one holds in a check: a stuck sensor hardly moves, and a rise is no fall.
    const double rate = change / interval;
    if (stuckIntervals >= stuckLimit) {
        Logf(
            "[storage/EV{}] SENSOR FAULT: sensor appears stuck ({} intervals, {:.3f}°C change in {:.1f}s while "
            "heating, duty cycle=100.0%, net rise={:.2f}°C)",
            number, stuckIntervals, change, interval, netRise);
        faultDetected = true;
    }
    if (rate > fastestRise) {
        Logf("[storage/EV{}] SENSOR FAULT: heating rate excessive ({:.3f}°C/s) - sensor may be too close to heater",
             number, rate);
        faultDetected = true;
    }
    if (rate < fastestFall) {
        Logf("[storage/EV{}] SENSOR FAULT: cooling while heating ({:.3f}°C/s) - sensor severely misplaced", number,
             rate);
        faultDetected = true;
    }
}

}  // namespace morva::sm::storage::defrost
