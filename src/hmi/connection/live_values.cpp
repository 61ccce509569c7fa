/*
 * Carries live values between clients and the machine's data. Writes come in through SetValue and
 * go to the engine; changes go out as streams, which start with the full set and, for values and
 * counters, are then fed only when something has changed. Changes from elsewhere pass a debouncer,
 * those from SetValue need not wait for it, and both end in relayValues, which limits the rate.
 * Counters are looked at once a second.
 */
#include "hmi/connection/live_values.h"

#include "dtos/messages.h"
#include "equipment/equipment.h"
#include "sm/control.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

constexpr auto burstQuiet = 10ms;
constexpr int maxBurst = 20;
/// Values go out at most about this often: a client that sets values as fast as it can must not bury the others'
/// streams, and with them their answers, under a backlog. Each goes out with its newest value.
constexpr auto relayInterval = 10ms;

constexpr const char* valuesTopic = "values";
constexpr const char* diagnosticsTopic = "diagvalues";
constexpr const char* statsTopic = "stats:*";

/// Each is id, value, id, value and so on.
struct ValueLists {
    codec::Value::Array Regular;
    codec::Value::Array Diagnostic;
};

// The suffix of the id decides: x goes to Regular, x_raw and x_nf to Diagnostic. Id and value are
// appended together, so each list has an even length.
ValueLists splitValues(const switchboard::TheData::Snapshot& values) {
    ValueLists lists;
    for (const auto& [id, value] : values) {
        codec::Value::Array& list = id.ends_with("_raw") || id.ends_with("_nf") ? lists.Diagnostic : lists.Regular;
        list.emplace_back(id);
        list.emplace_back(value.V);
    }
    return lists;
}

bool isManualSetpoint(std::string_view id) {
    return id == "set.storage.T" || id == "set.storage.H" || id == "set.proofing.T" || id == "set.proofing.H";
}

}  // namespace

LiveValues::LiveValues(const Context& context)
    : context(context),
      data(context.Equipment.Switchboard.Data),
      topics(context.Clients.Topics),
      lastStats(data.Counters),
      valuesChanged(context.Dispatcher, burstQuiet, maxBurst, [this] { relayValues(); }),
      valueChanges(data.Hub().Subscribe("hmi/relayAllDirtyValues", context.Dispatcher,
                                        [this](auto&) { valuesChanged.Notify(); })),
      statsTimer(context.Dispatcher.Periodic(1s, [this] { relayStats(); })) {
    ws::Methods& methods = context.Clients.Methods;
    objects::Objects& objects = context.Clients.Objects;
    methods.HookInvoke("SetValue", *this, &LiveValues::setValue);
    methods.HookInvoke("StreamValues", [this] { return topics.Start(valuesTopic, splitValues(data.All()).Regular); });
    methods.HookInvoke("StreamDiagValues",
                       [this] { return topics.Start(diagnosticsTopic, splitValues(data.All()).Diagnostic); });
    methods.HookInvoke("StreamStats", [this] { return topics.Start(statsTopic, data.Counters); });
    methods.HookInvoke("StreamObjects",
                       [this, &objects] { return topics.Start(std::string(objects::Topic), objects.All()); });
    methods.HookInvoke("Object", [&objects](const dtos::ObjectChange& change) {
        objects.HandleChangeFromClient(change.Id, change.V);
    });
}

Result<> LiveValues::setValue(const ws::HookContext& caller, const std::string& id, double value) {
    const bool changed = TRY(context.Control.Engine.Write(id, value));
    // Writing a value that changes nothing has no further effects: no relay, no save and no PID
    // reset.
    if (!changed) return {};
    Logf("[hmi] Client #{}: {} = {}", caller.SessionId, id, value);
    relayValues();

    if (id == data.Setpoints.Mode.HmiId()) {
        // Whoever changes the mode at the cabinet has had the chance to look at its water tap.
        if (caller.Client.IsLocal) context.State.Alarms.Ack(sm::alarm::Code::WaterSupplySteamSystem);
        data.LastModeChangeBy = caller.Client.GetUserName();
    }
    context.Control.Engine.TriggerSaveRunState();
    context.Control.Simulation.SetValue(id, value);
    // The controller's state belongs to the old setpoint, so it starts afresh.
    if (isManualSetpoint(id)) context.Control.Engine.ResetPID();
    return {};
}

// The first change goes out at once and arms the timer; changes at 4 and 7 ms wait and leave
// together at 10 ms.
void LiveValues::relayValues() {
    if (holdingBack.Active()) return;
    relayAllDirtyValues();
    // Sends directly: relayValues would arm the timer again after each flush, even with nothing to
    // send.
    holdingBack = context.Dispatcher.After(relayInterval, [this] { relayAllDirtyValues(); });
}

void LiveValues::relayAllDirtyValues() {
    const ValueLists lists = splitValues(data.GetDirty(true));
    if (!lists.Regular.empty()) topics.Relay(valuesTopic, lists.Regular);
    if (!lists.Diagnostic.empty()) topics.Relay(diagnosticsTopic, lists.Diagnostic);
}

void LiveValues::relayStats() {
    // The call reworks lastStats into what is to be sent, so the full counters must be copied back
    // afterwards for the next comparison.
    if (lastStats.SetDefaultIfEqual(data.Counters)) topics.Relay(statsTopic, lastStats);
    lastStats = data.Counters;
}

}  // namespace morva::hmi
