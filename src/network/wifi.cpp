#include "network/wifi.h"

#include <algorithm>

#include "network/wifi_connect.h"
#include "platform/interfaces.h"
#include "utils/properties.h"

namespace morva::network {
namespace {

constexpr std::string_view bootConfigPaths[] = {"/boot/firmware/config.txt", "/boot/config.txt"};
constexpr std::string_view disablingOverlay = "dtoverlay=disable-wifi";

constexpr int scanRequestTries = 3;
constexpr auto scanRequestPause = 300ms;
constexpr auto scanLimit = 10s;
constexpr auto scanPollPause = 350ms;

WifiStatus simulatedWifiStatus() {
    return {.State = "COMPLETED",
            .SSID = "Kalvmoor-Guest",
            .BSSID = "aa:bb:cc:dd:ee:ff",
            .IP = "192.168.1.77",
            .Signal = -78,
            .Security = "WPA2",
            .Band = "5 GHz",
            .Sample = true};
}

/// The first access point of each name that is not hidden.
std::vector<WifiAP> networksOf(const std::vector<WifiAP>& accessPoints) {
    std::vector<WifiAP> networks;
    for (const WifiAP& next : accessPoints) {
        const bool hidden = next.SSID.find_first_not_of('\0') == std::string::npos;
        if (!hidden && std::ranges::count(networks, next.SSID, &WifiAP::SSID) == 0) networks.push_back(next);
    }
    return networks;
}

}  // namespace

WifiStatus Wifi::WifiStatusNow(const std::stop_token& stop) {
    const WifiStatus status = readWifiStatus(stop);
    const std::scoped_lock lock(statusMutex);
    // Commands that were cut short would read as a radio that is off.
    if (!stop.stop_requested()) lastWifiStatus = status;
    return lastWifiStatus;
}

WifiStatus Wifi::LastWifiStatus() const {
    const std::scoped_lock lock(statusMutex);
    return lastWifiStatus;
}

WifiStatus Wifi::readWifiStatus(const std::stop_token& stop) const {
    const Supplicant supplicant(machine.Commands, stop);
    WifiStatus status = supplicant.Status();
    if (status.State.empty()) {
        if (machine.Dev) return simulatedWifiStatus();
        status.State = "UNAVAILABLE";
    }
    if (status.IP.empty()) {
        const auto station = platform::FindInterface(WifiInterface);
        if (const auto subnet = station ? station->FirstIPv4() : std::nullopt) status.IP = subnet->Address.Text();
    }
    if (status.Connected() && status.Signal == 0)
        status.Signal = utils::ParseInt(utils::Properties(supplicant.Run({"signal_poll"}).Out)["RSSI"]).value_or(0);
    status.DisabledReason = disabledReason(stop);
    status.Disabled = !status.DisabledReason.empty();
    return status;
}

std::string Wifi::disabledReason(const std::stop_token& stop) const {
    if (!machine.IsServiceActive("systemd-networkd", stop)) return "Wi-Fi configuration requires systemd-networkd";

    for (const std::string_view path : bootConfigPaths) {
        const std::string configuration = utils::ReadTrimmed(machine.At(path));
        for (const std::string_view line : utils::Split(configuration, "\n")) {
            if (utils::EqualIgnoringCase(utils::Trim(line), disablingOverlay))
                return fmt::format("{} in {}", disablingOverlay, path);
        }
    }
    for (const Path& radio : machine.Glob("/sys/class/rfkill/*")) {
        if (utils::ReadTrimmed(radio / "type") != "wlan") continue;
        if (utils::ReadTrimmed(radio / "hard") == "1") return "Wi-Fi hardware switch is off (rfkill hard block)";
        if (utils::ReadTrimmed(radio / "soft") == "1") return "Wi-Fi is software-blocked (rfkill)";
    }
    return {};
}

std::vector<WifiAP> Wifi::ScanWifi(const std::stop_token& stop) const {
    if (!platform::FindInterface(WifiInterface)) return {};
    const Supplicant supplicant(machine.Commands, stop);
    const std::vector<WifiAP> before = supplicant.ScanResults();

    for (int i = 0; i < scanRequestTries; ++i) {
        if (utils::Contains(supplicant.Demand({"scan"}).value_or(""), "OK")) break;
        machine.Clock.SleepFor(scanRequestPause, stop);
    }

    // The supplicant does not say when a scan is over; results that have changed are taken as the sign.
    std::vector<WifiAP> networks;
    const platform::Time deadline = machine.Clock.Now() + scanLimit;
    do {
        const std::vector<WifiAP> now = supplicant.ScanResults();
        if (auto found = networksOf(now); !found.empty()) {
            networks = std::move(found);
            if (now != before) break;
        }
    } while (machine.Clock.SleepFor(scanPollPause, stop) && machine.Clock.Now() < deadline);
    return networks;
}

Result<> Wifi::ConnectWifi(const std::string& ssid, const std::string& passPhrase, const std::stop_token& stop) {
    if (!platform::FindInterface(WifiInterface)) return Fail("wifi_unavailable");
    const std::scoped_lock lock(connecting);
    return JoinNetwork(machine, ssid, passPhrase, stop);
}

Result<> Wifi::ForgetWifi(const std::stop_token& stop) const {
    const Supplicant supplicant(machine.Commands, stop);
    if (const auto removed = supplicant.Demand({"remove_network", "all"}); !removed)
        return Wrap(removed.error(), "remove_network all");
    return supplicant.SaveConfig();
}

}  // namespace morva::network
