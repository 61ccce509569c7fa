#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "pubsub/pubsub.h"

namespace morva::switchboard {

/// Stands in a value that has no reading or no set point at the moment.
inline constexpr double NoValue = -1e9;

/// One change of a value. The ids live as long as the table.
struct Event {
    std::string_view HmiId;
    std::string_view MapId;
    double OldValue = 0;
    double NewValue = 0;
};

struct Registry;

/// One equipment value; a switch is 0 or 1. The browsers know it by its interface id, the equipment configuration by
/// its mapping id. Owned by the dispatcher.
class Value {
public:
    enum class Unit { Plain, Celsius };

    /// Enters itself in the registry. An id that is already there is a fault.
    Value(Registry& registry, std::string hmiId, std::string mapId = {}, Unit unit = Unit::Plain);
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    double Get() const { return v; }
    bool GetBool() const { return v != 0; }
    std::uint32_t GetUint32() const;

    /// A positive value is raised to the minimum. Only a real change is published, to everyone but `mute`.
    void Set(double x, const pubsub::Subscription* mute = nullptr) {
        if (x != v) change(x, mute);
    }
    void SetBool(bool on) { Set(on ? 1 : 0); }
    /// The lowest speed at which a fan still turns, for example; 0 for none.
    void SetMin(double minimum);

    /// Whether the equipment configuration wires it to a channel.
    bool IsMapped() const { return mapped; }
    const std::string& HmiId() const { return hmiId; }
    const std::string& MapId() const { return mapId; }

    /// Changed since the browsers were last told.
    bool IsDirty() const { return dirty; }
    void ClearDirty() { dirty = false; }

    /// Switched by the control engine, and by nothing else.
    bool IsOutput() const { return output; }

protected:
    Value(Registry& registry, std::string hmiId, std::string mapId, Unit unit, bool output);

private:
    friend class TheData;

    void change(double x, const pubsub::Subscription* mute);
    /// Stores and publishes exactly `x`; false if the value held it already.
    bool publish(double x, const pubsub::Subscription* mute = nullptr);
    /// The same without an event.
    bool store(double x);

    Registry& registry;
    const std::string hmiId;
    const std::string mapId;
    const Unit unit;
    double v = 0;
    double min = 0;
    bool dirty = false;
    bool mapped = false;
    const bool output = false;
    /// A feedback input that follows this output for as long as it is not wired.
    Value* feedback = nullptr;
};

/// An actuator's value. Anyone may read it; only the holder of the table's one `OutputWriter`, the control engine's
/// commit, switches it, so that a safety layer there switches the cabinet off in one place.
class Output : public Value {
public:
    Output(Registry& registry, std::string hmiId, std::string mapId)
        : Value(registry, std::move(hmiId), std::move(mapId), Unit::Plain, true) {}

private:
    friend class OutputWriter;
    friend class TheData;
    using Value::Set;
    using Value::SetBool;
};

/// The right to switch the outputs. The table hands it out once, to the control engine for its commit.
class OutputWriter {
public:
    void Set(Output& output, double x) const { output.Set(x); }
    void SetBool(Output& output, bool on) const { output.SetBool(on); }

private:
    friend class TheData;
    OutputWriter() = default;
};

/// What the values of one table share.
struct Registry {
    using Index = std::map<std::string_view, Value*>;

    Registry();

    pubsub::PubSub<Event> Hub;
    Index ByHmiId;
    Index ByMapId;
    bool AnyDirty = false;
};

}  // namespace morva::switchboard
