#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "network/supplicant.h"
#include "platform/machine.h"

namespace morva::network {

/// The Wi-Fi station. Safe to use from any thread; whatever takes a stop token blocks.
class Wifi {
public:
    explicit Wifi(platform::Machine machine) : machine(std::move(machine)) {}

    WifiStatus WifiStatusNow(const std::stop_token& stop);
    /// What that last found; before the first time, neither connected nor disabled.
    WifiStatus LastWifiStatus() const;

    /// One entry per name. Takes up to 11 s.
    std::vector<WifiAP> ScanWifi(const std::stop_token& stop) const;

    /// Replaces the configured network with this one, which stays configured even when it cannot be joined now. The
    /// expected failures are codes that the interface translates, such as "wifi_wrong_password". Takes up to 30 s.
    Result<> ConnectWifi(const std::string& ssid, const std::string& passPhrase, const std::stop_token& stop);

    Result<> ForgetWifi(const std::stop_token& stop) const;

private:
    WifiStatus readWifiStatus(const std::stop_token& stop) const;
    /// Empty when Wi-Fi can be used.
    std::string disabledReason(const std::stop_token& stop) const;

    const platform::Machine machine;
    std::mutex connecting;
    mutable std::mutex statusMutex;
    WifiStatus lastWifiStatus;
};

}  // namespace morva::network
