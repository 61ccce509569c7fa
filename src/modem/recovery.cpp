// The ladder that a session climbs, one rung for each check that finds no internet.

#include "modem/session.h"
#include "modem/usb.h"
#include "utils/lifetime.h"
#include "utils/log.h"

namespace morva::modem {
namespace {

// In the order of Tier, whose value is the index here. The array's size also sets where above()
// wraps round, so a new rung needs its name at the same place.
constexpr std::array tierNames{"T0 link/DHCP", "T1 PDP/attach", "T2 radio cycle", "T3 module reset", "T4 USB reset"};

constexpr auto detachedTime = 2s;
constexpr auto attachTime = 5s;
constexpr auto registrationLimit = 60s;
constexpr auto reselectionLimit = 90s;
constexpr auto simLimit = 20s;

// After the last rung the climb begins again at the first: UsbReset is 4, and (4 + 1) % 5 gives 0,
// which is Link.
Tier above(Tier tier) {
    return static_cast<Tier>((static_cast<std::size_t>(tier) + 1) % tierNames.size());
}

}  // namespace

// Climbs one rung per call. A new outage starts at Link if the module is registered and attached,
// and at Attach if not. Reached is kept in the shared state, so the session that follows a vain
// module reset goes on with the USB reset; markConnected() clears it.
void Session::escalate() {
    std::optional<Tier>& reached = shared.Recovery.Reached;
    if (reached) {
        reached = above(*reached);
    } else if (module.CheckRegistration()) {
        reached = Tier::Link;
    } else {
        registered = false;
        reached = Tier::Attach;
    }
    if (recover(*reached)) markConnected();
}

bool Session::recover(Tier tier) {
    const std::string name = tierNames.at(static_cast<std::size_t>(tier));
    Logf("[modem] Recovery {} (down for {})", name, downFor());
    ++shared.Recovery.Count;
    shared.Recovery.Last = name;
    shared.Board.SetActivity("recovering", name);

    channel.SetTrace(true);
    const utils::OnExit quiet([this] { channel.SetTrace(false); });
    switch (tier) {
        case Tier::Link:
            link.Recover();
            break;
        case Tier::Attach:
            recoverPDP();
            break;
        case Tier::Radio:
            recoverRadio();
            break;
        case Tier::ModuleReset:
            recoverModuleReset();
            break;
        case Tier::UsbReset:
            recoverUSBReset();
            break;
    }
    // The two resets set end, and then the link is not asked: whether they helped shows only in
    // the next session.
    if (end || !link.Online()) return false;
    Logf("[modem] Connection restored by {}", name);
    return true;
}

void Session::recoverPDP() {
    std::ignore = channel.Execute("AT+CGATT=0");
    if (!channel.Sleep(detachedTime)) return;
    std::ignore = channel.Execute("AT+CGATT=1");
    if (!channel.Sleep(attachTime)) return;

    // Reselection can take 90 s more, so it is tried only after a full wait without registration,
    // and not on a closed port. The link is then recovered whether or not the second wait
    // succeeds.
    if (!waitForRegistration() && !channel.Closed()) {
        Logf("[modem] Still not registered, forcing operator reselection");
        std::ignore = channel.Execute("AT+COPS=0", reselectionLimit);
        waitForRegistration();
    }
    link.Recover();
}

void Session::recoverRadio() {
    // Mode 4 turns the radio off and mode 1 gives full function again. An error at switching on is
    // only logged, as the waits below show whether the module came back.
    std::ignore = channel.Execute("AT+CFUN=4");
    if (!channel.Sleep(detachedTime)) return;
    if (const auto on = channel.Execute("AT+CFUN=1"); !on) Logf("[modem] Error re-enabling radio: {}", on.error());
    if (!channel.Sleep(attachTime)) return;

    waitForSIMReady();
    waitForRegistration();
    link.Recover();
}

void Session::recoverModuleReset() {
    shared.Board.SetActivity("restarting", "resetting the module");
    module.Reset();
    end = SessionEnd::Restarted;
}

void Session::recoverUSBReset() {
    // Set first, so that each early return below counts as a failure; only a reset that worked
    // turns it into Restarted.
    end = SessionEnd::Failed;
    if (device.SysfsPath.empty()) return Logf("[modem] No USB sysfs path known, cannot reset device");

    Logf("[modem] Resetting USB device {}", device.SysfsPath);
    shared.Board.SetActivity("restarting", "re-enumerating the USB device");
    if (const auto reset = UsbResetDevice(shared.Machine, device.SysfsPath, shared.Stop); !reset)
        return Logf("[modem] USB reset failed: {}", reset.error());
    end = SessionEnd::Restarted;
}

bool Session::waitForRegistration() {
    shared.Board.SetActivity("registering");
    if (waitFor(&Module::CheckRegistration, registrationLimit, 2s)) {
        Logf("[modem] Registered on network");
        return true;
    }
    if (!channel.Closed()) Logf("[modem] Not registered after {}", utils::FormatDuration(registrationLimit));
    return false;
}

void Session::waitForSIMReady() {
    if (!waitFor(&Module::SIMReady, simLimit, 1s) && !channel.Closed())
        Logf("[modem] SIM not ready after {}", utils::FormatDuration(simLimit));
}

// Asks at least once, and does not ask again once the deadline has passed. With a limit of 20 s, a
// pause of 1 s and instant answers it asks at 0, 1 and so on up to 19 s.
bool Session::waitFor(bool (Module::*condition)(), platform::Duration limit, platform::Duration pause) {
    const platform::Time deadline = clock.Now() + limit;
    do {
        if ((module.*condition)()) return true;
    } while (channel.Sleep(pause) && clock.Now() < deadline);
    return false;
}

}  // namespace morva::modem
