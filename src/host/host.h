#pragma once

#include "discovery/responder.h"
#include "firewall/firewall.h"
#include "hotspot/hotspot.h"
#include "modem/modem.h"
#include "network/country.h"
#include "network/interfaces.h"
#include "state/state.h"

namespace morva {

/// The panel's own networking. Making it changes nothing on the machine.
class Host {
public:
    Host(const platform::Machine& machine, platform::IoThread& io, dispatch::Dispatcher& dispatcher, State& state,
         Clients& clients);
    ~Host() { Stop(); }

    // Start-up, on the dispatcher, once the configuration is loaded.

    /// Brings the configured country into line with the time zone, and hands it to the radio. A failed save is logged.
    void UseWifiCountry();
    /// Sets the rest going: Ethernet's power saving off, the firewall on, a leftover access point away.
    void Start();

    /// Ends all work, with the commands that it runs, and then the hotspot. Not from the dispatcher.
    void Stop();

    const platform::Machine Machine;
    /// A pool of its own: joining a network takes half a minute, and a dead uplink makes every probe wait.
    dispatch::Pool Workers{"network", 4};
    firewall::Firewall Firewall;
    network::Interfaces Interfaces{Machine, Workers};
    network::Wifi Wifi{Machine};
    network::CountryCodeApplier WifiCountry{Machine.Commands, Workers};
    hotspot::Hotspot Hotspot;
    modem::Modem Modem;
    discovery::Responder Discovery;

private:
    config::Store& config;
};

}  // namespace morva
