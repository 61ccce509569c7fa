/*
 * Passes the heater wishes on each tick and wraps the minute, so a reset's Restart flag is handed
 * over just once.
 */
#include "sm/storage/defrost/heaters.h"

namespace morva::sm::storage::defrost {

void Heaters::Update(double dt, Visitor& visitor) {
    secondOfPeriod += dt;
    if (secondOfPeriod >= periodSeconds) secondOfPeriod = 0;

    visitor.DefrostHeat = wanted;
    wanted.Restart = false;
}

void Heaters::Reset() {
    wanted = {.Restart = true};
    secondOfPeriod = 0;
}

}  // namespace morva::sm::storage::defrost
