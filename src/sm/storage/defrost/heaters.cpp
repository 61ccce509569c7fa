#include "sm/storage/defrost/heaters.h"

namespace morva::sm::storage::defrost {
namespace {

constexpr double secondsBetweenSwitchOns = 0.5;

std::vector<switchboard::Value*> heaterValues(switchboard::TheData& data) {
    std::vector<switchboard::Value*> values;
    for (switchboard::Evaporator& evaporator : data.FittedEvaporators()) values.push_back(&evaporator.Heating);
    values.push_back(&data.DrainHeatSignal);
    values.push_back(&data.DripTrayHeatSignal);
    return values;
}

}  // namespace

Heaters::Heaters(const Context& context)
    : data(context.Data), outputs(heaterValues(data), secondsBetweenSwitchOns, context.Random) {}

void Heaters::Update(double dt, const Visitor& visitor) {
    secondOfPeriod += dt;
    if (secondOfPeriod >= periodSeconds) secondOfPeriod = 0;

    if (visitor.EmergencyStop || visitor.RoomOverheating) {
        outputs.Reset();
    } else {
        outputs.Update(dt);
    }
}

void Heaters::Reset() {
    outputs.Reset();
    secondOfPeriod = 0;
}

}  // namespace morva::sm::storage::defrost
