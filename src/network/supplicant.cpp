#include "network/supplicant.h"

#include <span>

#include "utils/text.h"
#include "utils/utf8.h"

namespace morva::network {
namespace {

using utils::Contains;

std::string printfDecode(std::string_view text) {
    constexpr std::string_view escapes = "\\\"enrt";
    constexpr std::string_view meanings = "\\\"\x1b\n\r\t";
    std::string bytes;
    while (!text.empty()) {
        const std::size_t escape = text.size() >= 2 && text[0] == '\\' ? escapes.find(text[1]) : escapes.npos;
        const bool hex = text.size() >= 4 && text.starts_with("\\x") && text[2] != '+';
        if (const auto byte = hex ? utils::ParseInt<std::uint8_t>(text.substr(2, 2), 16) : std::nullopt) {
            bytes += static_cast<char>(*byte);
            text.remove_prefix(4);
        } else {
            bytes += escape == escapes.npos ? text[0] : meanings[escape];
            text.remove_prefix(escape == escapes.npos ? 1 : 2);
        }
    }
    return bytes;
}

std::string bandOf(int megahertz) {
    if (megahertz >= 2400 && megahertz <= 2499) return "2.4 GHz";
    if (megahertz >= 5000 && megahertz <= 5924) return "5 GHz";
    if (megahertz >= 5925 && megahertz <= 7124) return "6 GHz";
    return {};
}

std::string keyMgmtToSecurity(std::string_view keyManagement) {
    if (Contains(keyManagement, "SAE")) return "WPA3";
    if (Contains(keyManagement, "WPA2")) return "WPA2";
    if (Contains(keyManagement, "WPA-PSK") || Contains(keyManagement, "WPA-EAP")) return "WPA";
    if (Contains(keyManagement, "WEP")) return "WEP";
    return keyManagement.empty() || keyManagement == "NONE" ? "Open" : std::string(keyManagement);
}

std::string flagsToSecurity(std::string_view flags) {
    if (Contains(flags, "WPA3") || Contains(flags, "SAE")) return "WPA3";
    if (Contains(flags, "WPA2") || Contains(flags, "WPA-PSK") || Contains(flags, "RSN")) return "WPA2";
    if (Contains(flags, "WEP")) return "WEP";
    return Contains(flags, "WPA") ? "WPA" : "Open";
}

}  // namespace

std::string WpaSSIDText(std::string_view printed) {
    const std::string bytes = printfDecode(printed);
    return utils::ValidUtf8(bytes) == bytes ? bytes : std::string(printed);
}

std::string WpaSSIDBytes(std::string_view shown) {
    const std::string bytes = printfDecode(shown);
    return utils::ValidUtf8(bytes) == bytes ? std::string(shown) : bytes;
}

platform::CommandResult Supplicant::Run(std::vector<std::string> request) const {
    request.insert(request.begin(), {"wpa_cli", "-i", WifiInterface});
    return commands.Run({.Args = std::move(request)}, stop);
}

/// wpa_cli ends with status 0 whatever the supplicant has answered.
bool Supplicant::Refused(std::string_view answer) {
    return utils::Trim(answer) == "FAIL";
}

Result<std::string> Supplicant::Demand(std::vector<std::string> request) const {
    const platform::CommandResult ran = Run(std::move(request));
    TRY(ran.Status);
    if (Refused(ran.Out)) return Fail("rejected by wpa_supplicant");
    return std::string(utils::Trim(ran.Out));
}

WifiStatus Supplicant::Status() const {
    const platform::CommandResult ran = Run({"status"});
    WifiStatus status;
    if (!ran.Status) return status;
    // Nothing is trimmed: a name may begin or end with a blank.
    for (const std::string_view line : utils::Split(ran.Out, "\n")) {
        const auto [key, value, found] = utils::Cut(line, "=");
        if (!found) continue;
        if (key == "wpa_state") status.State = value;
        if (key == "ssid") status.SSID = WpaSSIDText(value);
        if (key == "bssid") status.BSSID = value;
        if (key == "ip_address") status.IP = value;
        if (key == "key_mgmt") status.Security = keyMgmtToSecurity(value);
        if (key == "freq") status.Freq = utils::ParseInt(value).value_or(status.Freq);
        if (key == "signal_level") status.Signal = utils::ParseInt(value).value_or(status.Signal);
    }
    status.Band = bandOf(status.Freq);
    return status;
}

std::vector<WifiAP> Supplicant::ScanResults() const {
    enum Column { Bssid, Frequency, Signal, Flags, Name };
    const std::string table = Run({"scan_results"}).Out;
    std::vector<WifiAP> found;
    for (const std::string_view line : utils::Split(table, "\n")) {
        const auto row = utils::Split(line, "\t");
        if (row.size() <= Name || line.starts_with("bssid")) continue;
        found.push_back({.BSSID = std::string(row[Bssid]),
                         .SSID = WpaSSIDText(utils::Join(std::span(row).subspan(Name), "\t")),
                         .Signal = utils::ParseInt(row[Signal]).value_or(0),
                         .Security = flagsToSecurity(row[Flags]),
                         .Band = bandOf(utils::ParseInt(row[Frequency]).value_or(0)),
                         .Flags = std::string(row[Flags])});
    }
    return found;
}

Result<> Supplicant::SaveConfig() const {
    if (const auto saved = Demand({"save_config"}); !saved) return Wrap(saved.error(), "save_config");
    return {};
}

}  // namespace morva::network
