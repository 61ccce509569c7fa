#pragma once

#include <cstdint>
#include <string>

namespace morva::ws {

/// Counts from 1 and is never used again.
using SessionId = std::int64_t;

/// Who is at the other end of a connection; fixed when it is made.
struct Roles {
    /// On the panel itself, and not on behalf of another machine.
    bool IsLocal = false;
    /// The peer is not a loopback address.
    bool ViaNetwork = true;
    /// The panel's own browser.
    bool IsKiosk = false;
    bool IsGuest = false;
    /// The remote-service agent beside the service.
    bool IsAgent = false;
    /// A technician whom the agent has let in; `AuthUser` names them.
    bool IsRemoteAssistance = false;
    std::string AuthUser;
    /// For the log.
    std::string Address;
    /// The connection's own address, which no header can change.
    std::string Peer;

    /// Somebody at the cabinet, or a technician whom its agent has let in.
    bool OnTheUnit() const { return !ViaNetwork && !IsGuest; }
    std::string GetUserName() const { return AuthUser.empty() ? "local" : AuthUser; }
};

/// The caller, for a method that takes this as its first parameter.
struct HookContext {
    ws::SessionId SessionId = 0;
    std::string Method;
    Roles Client;
};

/// What the service keeps per connection. Made, called and destroyed on the dispatcher.
class InvokeHandler {
public:
    virtual ~InvokeHandler() = default;

    /// Before the connection's first call.
    virtual void SessionStarted(SessionId id, const Roles& client) = 0;
    /// After its last call, when its streams have been cancelled.
    virtual void SessionEnded(SessionId id) = 0;
};

}  // namespace morva::ws
