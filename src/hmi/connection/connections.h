#pragma once

#include <optional>
#include <string>

#include "dispatch/debounce.h"
#include "dtos/messages.h"
#include "hmi/context.h"

namespace morva::hmi {

/// Keeps the browsers' picture of the configuration, the programs, the alarms and the time up to date.
/// Owned by the dispatcher.
class Connections {
public:
    /// `clientCodeSha256` is the checksum of the interface being served.
    Connections(const Context& context, std::string clientCodeSha256);

    /// Sends a browser all that it needs to draw its first screen.
    void Welcome(ws::SessionId id, bool fahrenheit);

    // To the browsers that have called "Init", except one; 0 excepts nobody.

    /// At once, unless one went out a moment ago: then the latest goes out when the moment is over, once for all the
    /// changes made meanwhile.
    void BroadcastConfigAndState(ws::SessionId except);
    void BroadcastProgramChanged(ws::SessionId except, const codec::Value& change);
    void BroadcastEquipment();

    /// Lists the programs of a kind anew, and tells the browsers if that has changed anything.
    void RefreshPrograms(std::string_view kind);

    /// To every connection.
    void NotifyRestarting(std::string_view reason, platform::Duration estimate);

    /// For when the remote-service agent's connection has ended.
    void AgentGone(ws::SessionId id);

private:
    void setAgentLink(const ws::HookContext& caller, const dtos::AgentLink& link);
    void broadcastConfigAndState(ws::SessionId except);
    void sendInitData(ws::SessionId id, bool fahrenheit);
    void pushToInitialised(ws::SessionId except, std::string_view method, const codec::Value& argument);
    void setConfigObjects();
    void setProgramNames();
    std::vector<std::string> equipmentIds() const;

    const Context& context;
    /// What is the same for every browser at any time.
    const dtos::State constants;
    dtos::Programs programs;
    ws::SessionId agent = 0;
    std::optional<platform::Time> lastConfigBroadcast;
    /// Whom the broadcast that waits for its moment excepts.
    std::optional<ws::SessionId> pendingConfigExcept;
    dispatch::Timer pendingConfigBroadcast;
    dispatch::DebounceTrigger configChanged;
    dispatch::DebounceTrigger alarmsChanged;
    pubsub::Subscription configChanges;
    pubsub::Subscription alarmChanges;
    dispatch::Timer serverTime;
};

}  // namespace morva::hmi
