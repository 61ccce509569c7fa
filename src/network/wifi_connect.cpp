#include "network/wifi_connect.h"

#include <algorithm>

#include "network/supplicant.h"
#include "platform/socket.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::network {
namespace {

using utils::Contains;

constexpr std::size_t minPassPhraseBytes = 8;
constexpr std::size_t maxPassPhraseBytes = 63;
constexpr auto attemptLimit = 15s;
constexpr auto pollPause = 400ms;

/// A later one is the more telling, and wins when several profiles were tried.
enum class Outcome { NotFound, Timeout, Rejected, WrongPassword, Connected };

std::string_view codeOf(Outcome failure) {
    constexpr std::array codes{"wifi_not_found", "wifi_timeout", "wifi_rejected", "wifi_wrong_password"};
    return codes.at(static_cast<std::size_t>(failure));
}

struct Profile {
    std::string_view Name;
    std::vector<std::pair<std::string, std::string>> Settings;
};

std::vector<Profile> wifiProfiles(const std::string& passPhrase) {
    if (passPhrase.empty()) return {{"open", {{"key_mgmt", "NONE"}}}};
    const std::string psk = '"' + passPhrase + '"';
    // Some routers offer WPA3 beside WPA2 and then fail at it.
    return {{"WPA3/WPA2", {{"psk", psk}, {"key_mgmt", "WPA-PSK WPA-PSK-SHA256 SAE"}, {"ieee80211w", "1"}}},
            {"WPA2 only", {{"psk", psk}, {"key_mgmt", "WPA-PSK"}, {"ieee80211w", "0"}}}};
}

/// What the supplicant's journal says of one attempt.
struct Events {
    std::vector<std::string> Lines;
    bool Tried = false;
    bool Rejected = false;
    bool SaeRejected = false;
    bool WrongKey = false;

    void Add(std::string_view line) {
        Lines.emplace_back(line);
        Tried |= Contains(line, "Trying to associate") || Contains(line, "Trying to authenticate");
        // What comes before belongs to the network that was configured until now.
        if (!Tried) return;
        if (Contains(line, "reason=WRONG_KEY") || Contains(line, "pre-shared key may be incorrect")) {
            WrongKey = true;
        } else if (Contains(line, "CTRL-EVENT-AUTH-REJECT")) {
            Rejected = true;
            SaeRejected |= Contains(line, "auth_type=3");
        } else if (Contains(line, "CTRL-EVENT-ASSOC-REJECT")) {
            Rejected = true;
        }
    }
};

class Connection {
public:
    Connection(const platform::Machine& machine, const std::string& ssid, const std::string& passPhrase,
               const std::stop_token& stop)
        : machine(machine), ssid(ssid), passPhrase(passPhrase), stop(stop), supplicant(machine.Commands, stop) {}

    Result<> Connect() {
        const std::vector<Profile> profiles = wifiProfiles(passPhrase);
        const Profile* chosen = nullptr;
        const Profile* configured = nullptr;
        Result<> lastSetUp;
        Outcome worst = Outcome::NotFound;
        for (const Profile& profile : profiles) {
            const std::string name = utils::Quote(ssid);
            const Result<Outcome> outcome = attempt(profile, &profile != &profiles.back());
            // Even a set-up that fails has removed the network of the one before.
            configured = outcome ? &profile : nullptr;
            if (!outcome) {
                Logf("[network] WiFi {} as {}: {}", name, profile.Name, outcome.error());
                lastSetUp = Fail(outcome.error());
                continue;
            }
            if (!chosen) chosen = &profile;
            if (*outcome == Outcome::Connected) {
                Logf("[network] WiFi {} connected as {}", name, profile.Name);
                return supplicant.SaveConfig();
            }
            Logf("[network] WiFi {} as {} failed ({}):\n\t{}", name, profile.Name, codeOf(*outcome),
                 withoutPassPhrase(utils::Join(events.Lines, "\n\t")));
            worst = std::max(worst, *outcome);
            if (*outcome == Outcome::NotFound || *outcome == Outcome::WrongPassword || !inScan("PSK")) break;
        }

        if (!chosen) return lastSetUp;
        if (chosen != configured) TRY(setUp(*chosen));
        TRY(supplicant.SaveConfig());
        return Fail("{}", codeOf(worst));
    }

private:
    Result<Outcome> attempt(const Profile& profile, bool anotherFollows) {
        const platform::Time start = machine.Clock.Now();
        const platform::Timestamp journalStart = machine.Clock.Wall();
        const std::string id = TRY(setUp(profile));

        bool reselected = false;
        events = {};
        while (machine.Clock.Since(start) < attemptLimit) {
            if (!machine.Clock.SleepFor(pollPause, stop)) return platform::FailCancelled();
            if (supplicant.Status().Connected()) return Outcome::Connected;

            events = supplicantLog(journalStart);
            if (events.WrongKey) return Outcome::WrongPassword;
            if (events.SaeRejected && anotherFollows && inScan("PSK")) return Outcome::Rejected;

            if (!Contains(supplicant.Run({"list_networks"}).Out, "[TEMP-DISABLED]")) continue;
            if (std::exchange(reselected, true)) return Outcome::Rejected;
            forgetRefusals();
            supplicant.Run({"select_network", id});
        }
        if (!events.Tried && !inScan("")) return Outcome::NotFound;
        return events.Rejected ? Outcome::Rejected : Outcome::Timeout;
    }

    /// Returns the network's id.
    Result<std::string> setUp(const Profile& profile) const {
        supplicant.Run({"remove_network", "all"});
        forgetRefusals();
        const auto added = supplicant.Demand({"add_network"});
        if (!added) return Wrap(added.error(), "wpa_cli add_network");
        const std::string id(utils::Trim(utils::Split(*added, "\n").back()));

        TRY(set(id, "ssid", utils::ToHex(utils::StringToBytes(WpaSSIDBytes(ssid)))));
        TRY(set(id, "scan_ssid", "1"));
        for (const auto& [key, value] : profile.Settings) TRY(set(id, key, value));
        if (const auto selected = supplicant.Demand({"select_network", id}); !selected)
            return Wrap(selected.error(), "select_network");
        return id;
    }

    Result<> set(const std::string& id, const std::string& key, const std::string& value) const {
        const platform::CommandResult ran = supplicant.Run({"set_network", id, key, value});
        // wpa_cli quotes a request that has timed out.
        if (!ran.Status) return Fail("set_network {}: {}: {}", key, ran.Status.error(), withoutPassPhrase(ran.Out));
        if (Supplicant::Refused(ran.Out)) return Fail("set_network {}: rejected by wpa_supplicant", key);
        return {};
    }

    /// The request had another name before wpa_supplicant 2.10.
    void forgetRefusals() const {
        if (supplicant.Demand({"bssid_ignore", "clear"}).value_or("") != "OK") supplicant.Run({"blacklist", "clear"});
    }

    bool inScan(std::string_view flag) const {
        return std::ranges::any_of(supplicant.ScanResults(), [&](const WifiAP& found) {
            return found.SSID == ssid && Contains(found.Flags, flag);
        });
    }

    Events supplicantLog(platform::Timestamp since) const {
        const platform::Command read{{"journalctl", "-u", fmt::format("wpa_supplicant@{}", WifiInterface), "--since",
                                      fmt::format("@{}", platform::ToUnix(since)), "-o", "short-unix", "--no-pager",
                                      "-q"}};
        const std::string journal = machine.Commands.Run(read, stop).Out;
        Events found;
        for (const std::string_view line : utils::Split(journal, "\n")) {
            const utils::Halves stamped = utils::Cut(line, " ");
            const auto seconds = utils::ParseDouble(stamped.Before);
            const utils::Halves message = utils::Cut(stamped.After, "]: ");
            if (seconds && message.Found && *seconds >= platform::ToSeconds(since.time_since_epoch()))
                found.Add(message.After);
        }
        return found;
    }

    std::string withoutPassPhrase(const std::string& text) const {
        return passPhrase.empty() ? text : utils::ReplaceAll(text, passPhrase, "xxxxx");
    }

    const platform::Machine& machine;
    const std::string& ssid;
    const std::string& passPhrase;
    const std::stop_token& stop;
    const Supplicant supplicant;
    Events events;  // of the latest attempt
};

}  // namespace

Result<> JoinNetwork(const platform::Machine& machine, const std::string& ssid, const std::string& passPhrase,
                     const std::stop_token& stop) {
    if (ssid.empty()) return Fail("ssid cannot be empty");
    if (!passPhrase.empty() && (passPhrase.size() < minPassPhraseBytes || passPhrase.size() > maxPassPhraseBytes))
        return Fail("wifi_password_length");
    if (passPhrase.find_first_of({'\n', '\r', '\0'}) != std::string::npos)
        return Fail("the pass phrase must be a single line");
    return Connection(machine, ssid, passPhrase, stop).Connect();
}

}  // namespace morva::network
