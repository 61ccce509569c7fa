/*
 * Wires the networking parts together and starts and stops them in order. Slow work goes to the
 * Workers pool, which the parts share, so stopping that pool comes before stopping what its jobs
 * use.
 */
#include "host/host.h"

#include "network/eee.h"
#include "utils/log.h"

namespace morva {

Host::Host(const platform::Machine& machine, platform::IoThread& io, dispatch::Dispatcher& dispatcher, State& state,
           Clients& clients)
    : Machine(machine),
      Firewall(machine, state.Files, Workers),
      Hotspot(machine, Wifi, io, dispatcher, Workers, clients.Objects.PhoneAccess),
      Modem(machine, dispatcher, clients.Objects.ModemStatus),
      Discovery(io, dispatcher,
                [this] {
                    // Read at each call, so a changed name or room type is picked up. The config
                    // member is bound after Discovery is made, so this must not run during
                    // construction.
                    const auto general = config.General();
                    return discovery::SysInfo{general->General.Name, general->General.RoomType};
                }),
      config(state.Config) {}

void Host::UseWifiCountry() {
    dtos::GeneralConfig general = *config.General();
    const std::string code = network::WifiCountryCode(general.System.Tz, general.System.CountryCode);
    if (code.empty()) return;
    // The exchange returns the previous code, so the configuration is saved only if the code has
    // changed.
    if (std::exchange(general.System.CountryCode, code) != code) {
        // The radio may use it all the same: it is the zone's.
        if (const auto saved = config.SaveConfig(std::move(general)); !saved)
            Logf("[main] Failed to save WiFi country code {}: {}", utils::Quote(code), saved.error());
    }
    if (const auto requested = WifiCountry.RequestWifiCountryCode(code); !requested)
        Logf("[main] Failed to request WiFi country code {}: {}", utils::Quote(code), requested.error());
}

void Host::Start() {
    Workers.Post([this] { network::DisableEEE(Machine, Workers.StopToken()); });
    Firewall.ApplyAtStart();
    Workers.Post([this] { Hotspot.Cleanup(); });
}

// The destructor calls this too, so after an explicit Stop every step runs a second time and has
// to bear it.
void Host::Stop() {
    // The workers first, so that none of them can start the hotspot again.
    Workers.Stop();
    Hotspot.Stop();
    Modem.Stop();
}

}  // namespace morva
