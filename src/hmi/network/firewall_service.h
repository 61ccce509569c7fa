#pragma once

#include <functional>

#include "firewall/firewall.h"
#include "ws/methods.h"

namespace morva::hmi {

struct FirewallView {
    firewall::Status Status;
    /// The browser that asks would lock itself out by closing the web interface.
    bool ViaNetwork = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&FirewallView::Status, "").Embedded(), Field(&FirewallView::ViaNetwork, "viaNetwork")};
    }
};

/// "GetFirewall" and "SetFirewall". Anybody but a guest may close a service; to open one takes being at the unit and
/// knowing the Service PIN. Owned by the dispatcher.
class FirewallService {
public:
    /// Counts a wrong PIN toward the lock-out, and says why it is refused.
    using PinCheck = std::function<Result<>(const std::string& pin)>;

    FirewallService(firewall::Firewall& firewall, dispatch::Pool& workers, ws::Methods& methods, PinCheck requirePin);

private:
    ws::Deferred<FirewallView> getFirewall(const ws::HookContext& caller);
    Result<ws::Deferred<>> setFirewall(const ws::HookContext& caller, const dtos::FirewallConfig& wanted,
                                       const std::string& pin);
    Result<> checkFirewallOpen(const dtos::FirewallConfig& wanted, const dtos::FirewallConfig& current, bool viaNetwork,
                               const std::string& pin) const;
    Result<> change(ws::SessionId client, const dtos::FirewallConfig& current, dtos::FirewallConfig wanted);

    firewall::Firewall& firewall;
    dispatch::Pool& workers;
    const PinCheck requirePin;
};

}  // namespace morva::hmi
