#pragma once

#include <string>
#include <vector>

#include "codec/field.h"
#include "platform/commands.h"

namespace morva::network {

inline constexpr const char* WifiInterface = "wlan0";

struct WifiStatus {
    /// The supplicant's own word, or "UNAVAILABLE".
    std::string State;
    std::string SSID;
    std::string BSSID;
    std::string IP;
    int Signal = 0;  // dBm; 0 when not reported
    std::string Security;
    std::string Band;
    int Freq = 0;  // MHz
    bool Disabled = false;
    std::string DisabledReason;
    /// Made up for a developer's machine, which has no Wi-Fi of the panel's.
    bool Sample = false;

    bool Connected() const { return State == "COMPLETED"; }

    static constexpr auto Fields() {
        using Self = WifiStatus;
        return std::tuple{Field(&Self::State, "state"),
                          Field(&Self::SSID, "ssid"),
                          Field(&Self::BSSID, "bssid"),
                          Field(&Self::IP, "ip"),
                          Field(&Self::Signal, "signal"),
                          Field(&Self::Security, "security").OmitEmpty(),
                          Field(&Self::Band, "band").OmitEmpty(),
                          Field(&Self::Disabled, "disabled"),
                          Field(&Self::DisabledReason, "disabledReason").OmitEmpty(),
                          Field(&Self::Sample, "sample").OmitEmpty()};
    }
};

/// A network that a scan has found.
struct WifiAP {
    std::string BSSID;
    std::string SSID;
    int Signal = 0;  // dBm
    std::string Security;
    std::string Band;
    /// As the supplicant prints them: "[WPA2-PSK-CCMP][ESS]".
    std::string Flags;

    bool operator==(const WifiAP&) const = default;

    static constexpr auto Fields() {
        return std::tuple{Field(&WifiAP::BSSID, "bssid"), Field(&WifiAP::SSID, "ssid"),
                          Field(&WifiAP::Signal, "signal"), Field(&WifiAP::Security, "security"),
                          Field(&WifiAP::Band, "band").OmitEmpty()};
    }
};

/// The station's wpa_supplicant, spoken to through wpa_cli for the length of one operation. Every call blocks.
class Supplicant {
public:
    Supplicant(platform::Commands& commands, std::stop_token stop) : commands(commands), stop(std::move(stop)) {}

    platform::CommandResult Run(std::vector<std::string> request) const;
    /// The trimmed answer to a request that must succeed.
    Result<std::string> Demand(std::vector<std::string> request) const;

    /// Empty when it does not answer.
    WifiStatus Status() const;
    /// Every access point of the last scan, hidden ones included.
    std::vector<WifiAP> ScanResults() const;
    Result<> SaveConfig() const;

    static bool Refused(std::string_view answer);

private:
    platform::Commands& commands;
    const std::stop_token stop;
};

/// A network name for the screen, from the supplicant's escaped form; one that is not UTF-8 stays escaped.
std::string WpaSSIDText(std::string_view printed);
/// The name's bytes, from what the screen showed.
std::string WpaSSIDBytes(std::string_view shown);

}  // namespace morva::network
