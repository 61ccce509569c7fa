/*
 * Implements how a value registers itself and how a write travels: change applies the minimum and
 * the feedback, publish sends the event, and store alone touches the number and the dirty marks.
 * Each layer calls the next, so a caller picks its side effects by where it enters.
 */
#include "switchboard/value.h"

#include "utils/fault.h"
#include "utils/numeric.h"

namespace morva::switchboard {
namespace {

std::string describe(const Event& event) {
    return fmt::format("{{{} {} {} {}}}", event.HmiId, event.MapId, event.OldValue, event.NewValue);
}

}  // namespace

Registry::Registry() : Hub("switchboard/values", describe) {}

Value::Value(Registry& registry, std::string hmiId, std::string mapId, Unit unit)
    : Value(registry, std::move(hmiId), std::move(mapId), unit, false) {}

Value::Value(Registry& registry, std::string hmiId, std::string mapId, Unit unit, bool output)
    : registry(registry), hmiId(std::move(hmiId)), mapId(std::move(mapId)), unit(unit), output(output) {
    // Uses the accessor because the parameter of the same name has been moved from. The key is a
    // view into this object's own string, so the object must stay in place.
    utils::Assert(registry.ByHmiId.emplace(HmiId(), this).second, "duplicate switchboard field id: {}", HmiId());
    if (MapId().empty()) return;
    utils::Assert(registry.ByMapId.emplace(MapId(), this).second, "duplicate switchboard map id: {}", MapId());
}

std::uint32_t Value::GetUint32() const {
    return static_cast<std::uint32_t>(utils::ToInt<std::int64_t>(v));
}

void Value::SetMin(double minimum) {
    min = minimum;
    // A stopped output stays at 0; only one already running below the new minimum is raised.
    if (v > 0 && v < min) Set(min);
}

void Value::change(double x, const pubsub::Subscription* mute) {
    if (x > 0 && x < min) x = min;
    // Passes on the raised number, and only after a real change. With a minimum of 20 and 20
    // already stored, a 5 becomes 20 and nothing is published.
    if (publish(x, mute) && feedback && !feedback->mapped) feedback->Set(x);
}

bool Value::publish(double x, const pubsub::Subscription* mute) {
    const double old = v;
    if (!store(x)) return false;
    registry.Hub.Publish({hmiId, mapId, old, x}, mute);
    return true;
}

bool Value::store(double x) {
    if (x == v) return false;
    v = x;
    dirty = true;
    registry.AnyDirty = true;
    return true;
}

}  // namespace morva::switchboard
