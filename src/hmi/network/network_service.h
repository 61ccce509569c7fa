#pragma once

#include "host/host.h"

namespace morva::hmi {

/// The methods behind the interface's network pages, and the live object "WifiStatus". Owned by the dispatcher; the
/// work itself runs on the host's workers.
class NetworkService {
public:
    NetworkService(Host& host, const config::Store& config, dispatch::Dispatcher& dispatcher, Clients& clients);

private:
    ws::Deferred<std::string> getNetworkMAC(const std::string& iface);
    ws::Deferred<network::NetInfo> getNetworkInfo(const std::string& iface);
    ws::Deferred<network::NetworkConfig> getNetworkConfig();
    ws::Deferred<> setNetworkConfig(const network::NetworkConfig& wanted);
    ws::Deferred<network::WifiStatus> getWifiStatus();
    ws::Deferred<std::vector<network::WifiAP>> scanWifi();
    ws::LongResult<> connectWifi(const std::string& ssid, const std::string& passPhrase);
    ws::Deferred<> forgetWifi();
    Result<> restartModem();
    Result<ws::Deferred<hotspot::Credentials>> startPhoneAccess(const ws::HookContext& caller);
    ws::Deferred<> stopPhoneAccess(const ws::HookContext& caller);
    void publishWifiStatus();

    Host& host;
    const config::Store& config;
    dispatch::Dispatcher& dispatcher;
    objects::Object& wifiStatus;
    const std::stop_token stop = host.Workers.StopToken();

    // What is slow gets a lane, so that an impatient operator cannot tie up every worker with it.
    dispatch::Lane wiredChanges{host.Workers};
    dispatch::Lane connects{host.Workers};
    dispatch::Lane scans{host.Workers};
    dispatch::Lane phoneAccess{host.Workers};
    dispatch::Lane statusReads{host.Workers};
    dispatch::Timer statusTimer;
};

}  // namespace morva::hmi
