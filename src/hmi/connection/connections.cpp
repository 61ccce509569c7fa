/*
 * Holds what browsers are shown of the configuration, programs and alarms, and pushes it when it
 * changes. A browser that calls Init gets one full packet through Welcome; later changes reach it
 * as new full packets, as single messages or through the shared objects. Changes that arrive
 * through the subscriptions to the configuration and the alarms are gathered by debouncers before
 * anything goes out. The work runs on the dispatcher, so the lists, the pending broadcast and the
 * agent's id need no lock.
 */
#include "hmi/connection/connections.h"

#include "hmi/connection/invoke_handler.h"
#include "raspberry/system_info.h"
#include "sm/control.h"
#include "utils/log.h"
#include "utils/version.h"

namespace morva::hmi {
namespace {

constexpr auto burstQuiet = 10ms;
constexpr int maxConfigBurst = 20;
constexpr int maxAlarmBurst = 100;
/// A start packet is large, and each browser gets its own: a storm of saves would spend the dispatcher on them.
constexpr auto configBroadcastGap = 250ms;

/// The kinds of program that browsers list.
constexpr std::pair<std::string_view, dtos::ProgramLists dtos::Programs::*> listedKinds[] = {
    {"auto", &dtos::Programs::Auto}, {"proofing", &dtos::Programs::Proofing}, {"storage", &dtos::Programs::Storage}};

struct RestartNotice {
    std::string_view Reason;
    std::int64_t EstimatedMs = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&RestartNotice::Reason, "reason"), Field(&RestartNotice::EstimatedMs, "estimatedMs")};
    }
};

}  // namespace

Connections::Connections(const Context& context, std::string clientCodeSha256)
    : context(context),
      constants{.Version = std::string(utils::Version()),
                .ServerStartTime = platform::ToUnixMillis(context.Dispatcher.Clock().Wall()),
                .ClientCodeSha256 = std::move(clientCodeSha256),
                .DeviceId = raspberry::DeviceId(raspberry::GetCPUSerial())},
      configChanged(context.Dispatcher, burstQuiet, maxConfigBurst, [this] { setConfigObjects(); }),
      alarmsChanged(context.Dispatcher, burstQuiet, maxAlarmBurst,
                    [&context] { context.Clients.Sessions.Broadcast("ActiveAlarms", context.State.Alarms.Active()); }) {
    State& state = context.State;
    for (const auto& [kind, lists] : listedKinds) {
        programs.*lists = {state.Config.Programs.GetPresets(kind), state.Config.Programs.GetPrograms(kind)};
    }
    // The subscriptions below report only later changes, so the present state is published here
    // once.
    setProgramNames();
    setConfigObjects();

    dispatch::Dispatcher& dispatcher = context.Dispatcher;
    configChanges =
        state.Config.Changes.Subscribe("hmi/configObjects", dispatcher, [this](auto&) { configChanged.Notify(); });
    alarmChanges = state.Alarms.Changes.Subscribe("hmi/alarms", dispatcher, [this](auto&) { alarmsChanged.Notify(); });
    // Goes to every connection, unlike the messages that wait for Init.
    serverTime = dispatcher.Periodic(1min, [&context] {
        context.Clients.Sessions.Broadcast("ServerTime", platform::ToUnixMillis(context.Dispatcher.Clock().Wall()));
    });

    context.Clients.Methods.HookInvoke("SetAgentLink", *this, &Connections::setAgentLink);
}

void Connections::Welcome(ws::SessionId id, bool fahrenheit) {
    context.Control.FirstClientConnected();
    // Must precede SendTimers: it sees to it that the fixed timers exist, which are sent below.
    sendInitData(id, fahrenheit);
    context.Clients.Prompts.SendTo(id);
    context.Control.Timers.SendTimers(id);
    // The broadcast comes only when alarms change, so a new browser needs the present ones now.
    context.Clients.Sessions.Push(id, "ActiveAlarms", context.State.Alarms.Active());
}

// Example: after a broadcast at 0 ms, a save by #3 at 100 ms arms the timer for another 150 ms,
// excepting #3. A save by #4 at 180 ms turns the exception into 0, and at 250 ms everybody who has
// called Init gets the newest state.
void Connections::BroadcastConfigAndState(ws::SessionId except) {
    if (pendingConfigExcept) {
        // Each caller lacks the others' changes.
        if (*pendingConfigExcept != except) pendingConfigExcept = 0;
        return;
    }
    const platform::Clock& clock = context.Dispatcher.Clock();
    if (!lastConfigBroadcast || clock.Since(*lastConfigBroadcast) >= configBroadcastGap) {
        return broadcastConfigAndState(except);
    }
    pendingConfigExcept = except;
    pendingConfigBroadcast = context.Dispatcher.After(configBroadcastGap - clock.Since(*lastConfigBroadcast), [this] {
        // Emptied before sending, so that the next call starts afresh instead of joining a
        // broadcast that has gone.
        broadcastConfigAndState(*std::exchange(pendingConfigExcept, {}));
    });
}

void Connections::broadcastConfigAndState(ws::SessionId except) {
    // Delayed broadcasts count too, so that the gap is kept after them as well.
    lastConfigBroadcast = context.Dispatcher.Clock().Now();
    // Each browser gets a packet of its own, as it carries the session's id and temperature unit.
    context.Clients.Sessions.ForEachSession<invokeHandler>([&](const invokeHandler& browser) {
        if (browser.HasInited() && browser.Id() != except) sendInitData(browser.Id(), browser.Fahrenheit());
    });
}

void Connections::BroadcastProgramChanged(ws::SessionId except, const codec::Value& change) {
    pushToInitialised(except, "ProgramChanged", change);
}

void Connections::BroadcastEquipment() {
    pushToInitialised(0, "Equipment", codec::Encode(equipmentIds()));
}

// A kind that is not listed does nothing. Only the programs are read again; the presets stay as
// the constructor read them, and the push carries all the listed kinds.
void Connections::RefreshPrograms(std::string_view kind) {
    for (const auto& [listed, lists] : listedKinds) {
        if (listed != kind) continue;
        std::vector<dtos::ProgramInfo> current = context.State.Config.Programs.GetPrograms(kind);
        if (codec::Equal(current, (programs.*lists).Programs)) return;
        (programs.*lists).Programs = std::move(current);
        setProgramNames();
        pushToInitialised(0, "Programs", codec::Encode(programs));
    }
}

void Connections::NotifyRestarting(std::string_view reason, platform::Duration estimate) {
    Logf("[hmi] Notifying clients of restart ({}, ~{})", reason, utils::FormatDuration(estimate));
    context.Clients.Sessions.Broadcast("Restarting", RestartNotice{reason, estimate / 1ms});
}

void Connections::AgentGone(ws::SessionId id) {
    // Called for each session that ends. If a new agent has reported before the old one's
    // connection ends, the ids differ and the new link stays.
    if (agent != id) return;
    agent = 0;
    context.Clients.Objects.AgentLink.Clear();
}

void Connections::setAgentLink(const ws::HookContext& caller, const dtos::AgentLink& link) {
    if (!caller.Client.IsAgent) return Logf("[hmi] Client #{}: refused to set the agent's link", caller.SessionId);
    agent = caller.SessionId;
    context.Clients.Objects.AgentLink.Set(link);
}

void Connections::sendInitData(ws::SessionId id, bool fahrenheit) {
    // A copy, because the shared configuration must not take on the slots that happen to be
    // running now.
    auto config = std::make_shared<dtos::GeneralConfig>(*context.State.Config.General());
    config->Storage.Program = context.Control.Engine.RunningStorageSlot();
    config->Proofing.Program = context.Control.Engine.RunningProofingSlot();
    if (config->System.FixedTimersEnabled) context.Control.Timers.EnsureFixedCount(config->System.FixedTimersCount);

    dtos::State state = constants;
    state.ServerTime = platform::ToUnixMillis(context.Dispatcher.Clock().Wall());
    state.LastAlarmTimestamp = context.State.Alarms.GetNewestTimestamp();
    state.TempUnit = fahrenheit ? "°F" : "°C";
    state.MyClientId = id;
    state.RecordsInMemory = context.State.Database.InMemory();
    context.Clients.Sessions.Push(id, "InitData",
                                  dtos::InitData{std::move(config), std::move(state), programs, equipmentIds()});
}

// The message is the same for everyone, so it is encoded once. A browser that has not called Init
// is passed over, as its InitData will bring the present state.
void Connections::pushToInitialised(ws::SessionId except, std::string_view method, const codec::Value& argument) {
    ws::Sessions& sessions = context.Clients.Sessions;
    const ws::Frame message = ws::BuildRequest(method, {argument});
    sessions.ForEachSession<invokeHandler>([&](const invokeHandler& browser) {
        if (browser.HasInited() && browser.Id() != except) std::ignore = sessions.Send(browser.Id(), message);
    });
}

void Connections::setConfigObjects() {
    context.Clients.Objects.General.Set(context.State.Config.General()->General);
    context.Clients.Objects.Equipment.Set(equipmentIds());
}

// Built as kind, slot, name: a program Rye in slot 4 of auto becomes {"auto": {"4": "Rye"}}. A
// kind without programs still gets its empty map.
void Connections::setProgramNames() {
    std::map<std::string_view, std::map<std::string, std::string>> names;
    for (const auto& [kind, lists] : listedKinds) {
        auto& ofKind = names[kind];
        for (const dtos::ProgramInfo& program : (programs.*lists).Programs) ofKind[program.Slot] = program.Name;
    }
    context.Clients.Objects.ProgramNames.Set(names);
}

std::vector<std::string> Connections::equipmentIds() const {
    std::vector<std::string> ids = context.State.Config.GetMappedIds();
    // Sorted so that the same equipment gives the same list, whatever order the configuration
    // returns.
    std::ranges::sort(ids);
    return ids;
}

}  // namespace morva::hmi
