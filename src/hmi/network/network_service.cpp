/*
 * Answers the network pages' calls: the constructor hooks the handlers by name, and most of them
 * hand the blocking work to the host's workers and return a deferred answer. Jobs that may take
 * long go through lanes of their own, and the host calls that may wait get the shared stop token.
 * The Wi-Fi status also has a path without a caller: a timer starts a read on a worker, and its
 * result is posted back to the dispatcher, which sets the live object.
 */
#include "hmi/network/network_service.h"

#include "utils/log.h"

namespace morva::hmi {
namespace {

using network::NetworkConfig;

constexpr auto wifiStatusInterval = 5s;

}  // namespace

NetworkService::NetworkService(Host& host, const config::Store& config, dispatch::Dispatcher& dispatcher,
                               Clients& clients)
    : host(host), config(config), dispatcher(dispatcher), wifiStatus(clients.Objects.WifiStatus) {
    ws::Methods& methods = clients.Methods;
    methods.HookInvoke("GetNetworkMAC", *this, &NetworkService::getNetworkMAC);
    methods.HookInvoke("GetNetworkInfo", *this, &NetworkService::getNetworkInfo);
    methods.HookInvoke("GetNetworkConfig", *this, &NetworkService::getNetworkConfig);
    methods.HookInvoke("SetNetworkConfig", *this, &NetworkService::setNetworkConfig);
    methods.HookInvoke("GetWifiStatus", *this, &NetworkService::getWifiStatus);
    methods.HookInvoke("ScanWifi", *this, &NetworkService::scanWifi);
    methods.HookInvoke("ConnectWifi", *this, &NetworkService::connectWifi);
    methods.HookInvoke("ForgetWifi", *this, &NetworkService::forgetWifi);
    methods.HookInvoke("RestartModem", *this, &NetworkService::restartModem);
    methods.HookInvoke("StartPhoneAccess", *this, &NetworkService::startPhoneAccess);
    methods.HookInvoke("StopPhoneAccess", *this, &NetworkService::stopPhoneAccess);

    // Asks for a first status at once, so that the live object need not wait for the 5 s timer.
    dispatcher.Post([this] { publishWifiStatus(); });
    statusTimer = dispatcher.Periodic(wifiStatusInterval, [this] { publishWifiStatus(); });
}

void NetworkService::publishWifiStatus() {
    // Two hops: the read runs in the lane, and Set runs back on the dispatcher. The capture
    // `status = ...` is evaluated on the worker, before Post is called, so the dispatcher does not
    // wait for the read. A tick that finds the lane busy adds no second read.
    statusReads.PostIfIdle(
        [this] { dispatcher.Post([this, status = host.Wifi.WifiStatusNow(stop)] { wifiStatus.Set(status); }); });
}

ws::Deferred<std::string> NetworkService::getNetworkMAC(const std::string& iface) {
    // The name is captured by value, because the reference may be gone when the worker runs. A
    // failed read is logged and answered with an empty string.
    return ws::Defer<std::string>(host.Workers, [this, iface] {
        const auto mac = network::GetNetworkMAC(host.Machine, iface);
        if (!mac) Logf("[network] Failed to read MAC for {}: {}", utils::Quote(iface), mac.error());
        return mac.value_or("");
    });
}

ws::Deferred<network::NetInfo> NetworkService::getNetworkInfo(const std::string& iface) {
    ws::Deferred<network::NetInfo> answer;
    // A recent reading is answered at once and takes up no worker.
    if (const auto recent = host.Interfaces.RecentNetworkInfo(iface)) {
        answer.Resolve(*recent);
    } else {
        answer.ResolveOn(host.Workers, [this, iface] { return host.Interfaces.GetNetworkInfo(iface, stop); });
    }
    return answer;
}

ws::Deferred<NetworkConfig> NetworkService::getNetworkConfig() {
    return ws::Defer<NetworkConfig>(host.Workers, [this] {
        const auto read = host.Interfaces.GetNetworkConfig(stop);
        // A failed read still gives the page a configuration to show: read-only, with the error's
        // text as the reason.
        return read ? *read : NetworkConfig{.Method = "auto", .ReadOnly = true, .ReadOnlyReason = read.error().Text};
    });
}

ws::Deferred<> NetworkService::setNetworkConfig(const NetworkConfig& wanted) {
    return ws::Defer(wiredChanges, [this, wanted] { return host.Interfaces.SetNetworkConfig(wanted, stop); });
}

ws::Deferred<network::WifiStatus> NetworkService::getWifiStatus() {
    return ws::Defer<network::WifiStatus>(host.Workers, [this] { return host.Wifi.WifiStatusNow(stop); });
}

ws::Deferred<std::vector<network::WifiAP>> NetworkService::scanWifi() {
    return ws::Defer<std::vector<network::WifiAP>>(scans, [this] { return host.Wifi.ScanWifi(stop); });
}

ws::LongResult<> NetworkService::connectWifi(const std::string& ssid, const std::string& passPhrase) {
    // Both strings are copied into the job, which outlives this call.
    return ws::DeferLong(connects, [this, ssid, passPhrase] { return host.Wifi.ConnectWifi(ssid, passPhrase, stop); });
}

ws::Deferred<> NetworkService::forgetWifi() {
    return ws::Defer(host.Workers, [this] { return host.Wifi.ForgetWifi(stop); });
}

Result<> NetworkService::restartModem() {
    Logf("[network] LTE restart requested from the UI");
    // Answered in the call itself, without a worker: the result is that of the request.
    return host.Modem.RequestRestart();
}

/// Whoever gets the pass phrase must be standing at the cabinet.
Result<ws::Deferred<hotspot::Credentials>> NetworkService::startPhoneAccess(const ws::HookContext& caller) {
    // Refused before anything is queued, so the hotspot is not touched for such a caller.
    if (!caller.Client.IsKiosk) {
        Logf("[hotspot] Client #{}: refused phone access, not the unit's screen", caller.SessionId);
        return Fail("phone access can only be started on the unit's screen");
    }
    // The country code is read here, while the job is being made, so the worker does not go to the
    // configuration store.
    return ws::Defer<hotspot::Credentials>(
        phoneAccess, [this, country = config.General()->System.CountryCode] { return host.Hotspot.Start(country); });
}

ws::Deferred<> NetworkService::stopPhoneAccess(const ws::HookContext& caller) {
    Logf("[hotspot] Client #{}: stopping phone access", caller.SessionId);
    // Shares its lane with the start. Unlike the start, it is open to callers other than the
    // unit's screen.
    return ws::Defer(phoneAccess, [this] {
        host.Hotspot.Stop();
        return Result<>();
    });
}

}  // namespace morva::hmi
