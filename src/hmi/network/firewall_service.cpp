#include "hmi/network/firewall_service.h"

#include <algorithm>

#include "utils/log.h"

namespace morva::hmi {

using dtos::FirewallConfig;

FirewallService::FirewallService(firewall::Firewall& firewall, dispatch::Pool& workers, ws::Methods& methods,
                                 PinCheck requirePin)
    : firewall(firewall), workers(workers), requirePin(std::move(requirePin)) {
    methods.HookInvoke("GetFirewall", *this, &FirewallService::getFirewall);
    methods.HookInvoke("SetFirewall", *this, &FirewallService::setFirewall);
}

ws::Deferred<FirewallView> FirewallService::getFirewall(const ws::HookContext& caller) {
    return ws::Defer<FirewallView>(workers, [this, settings = firewall.Load(), viaNetwork = caller.Client.ViaNetwork] {
        return FirewallView{firewall.Inspect(settings, workers.StopToken()), viaNetwork};
    });
}

Result<ws::Deferred<>> FirewallService::setFirewall(const ws::HookContext& caller, const FirewallConfig& wanted,
                                                    const std::string& pin) {
    const ws::SessionId id = caller.SessionId;
    const FirewallConfig current = firewall.Load();
    if (caller.Client.IsGuest) {
        Logf("[firewall] Client #{}: refused a guest", id);
        return Fail("a guest link can't change the firewall");
    }
    if (current.Web && !wanted.Web && caller.Client.ViaNetwork) {
        Logf("[firewall] Client #{}: refused to block the web interface it is connected through", id);
        return Fail("this browser is connected through the web interface and can't block it");
    }
    if (const auto allowed = checkFirewallOpen(wanted, current, caller.Client.ViaNetwork, pin); !allowed) {
        Logf("[firewall] Client #{}: refused to turn on an entry: {}", id, allowed.error());
        return Fail(allowed.error());
    }
    return ws::Defer(firewall.Worker(), [this, id, current, wanted] { return change(id, current, wanted); });
}

Result<> FirewallService::checkFirewallOpen(const FirewallConfig& wanted, const FirewallConfig& current,
                                            bool viaNetwork, const std::string& pin) const {
    const auto opens = [&](const firewall::Entry& entry) { return entry.Enabled(wanted) && !entry.Enabled(current); };
    if (std::ranges::none_of(firewall::Entries, opens)) return {};
    if (viaNetwork) return Fail("firewall entries can only be turned on from the unit's screen or the remote service");
    return requirePin(pin);
}

Result<> FirewallService::change(ws::SessionId client, const FirewallConfig& current, FirewallConfig wanted) {
    Logf("[firewall] Client #{}: {}", client, firewall::Changes(current, wanted));
    if (const auto applied = firewall.Apply(wanted); !applied) {
        Logf("[firewall] Client #{}: applying failed, settings not saved: {}", client, applied.error());
        return applied;
    }
    wanted.SSHChosen = true;
    if (const auto saved = firewall.Save(wanted); !saved) {
        // A failed save changes nothing: the rules go back to what the file still says, which the next start applies.
        Logf("[firewall] Client #{}: saving failed, the rules go back to the settings in force: {}", client,
             saved.error());
        if (const auto restored = firewall.Apply(current); !restored)
            Logf("[firewall] Client #{}: putting the rules back failed: {}", client, restored.error());
        return saved;
    }
    return {};
}

}  // namespace morva::hmi
