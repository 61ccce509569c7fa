/*
 * Loads the firewall's rules into the kernel by running the iptables tools, and reads them back.
 * `LoadRules` waits for the boot-time loader, restores the families one after the other, and only
 * then writes what the kernel holds to the rules files. `InspectRules` lists the live rules and
 * combines them with the listening ports. The stop token reaches the commands run here and the
 * pause between polls.
 */
#include "firewall/iptables.h"

#include "utils/log.h"
#include "utils/properties.h"

namespace morva::firewall {
namespace {

// 100 polls with pauses of 100 ms make the 10 s that the log message in `waitForBootRules` states,
// so the three change together.
constexpr int bootLoaderPolls = 100;
constexpr auto bootLoaderPollPause = 100ms;
// How long a tool waits while another iptables process holds the xtables lock, instead of failing
// at once.
constexpr const char* lockWaitSeconds = "5";

struct Tools {
    firewall::Family Family;
    std::string_view Name;
    std::string Command;
    Path RulesFile;
};

std::vector<Tools> familiesOf(const platform::Machine& machine) {
    std::vector<Tools> families{{Family::IPv4, "IPv4", "iptables", machine.At("/etc/iptables/rules.v4")}};
    // Without IPv6 in the kernel this file is absent, and running `ip6tables` anyway could make
    // the whole of `LoadRules` fail.
    if (utils::Exists(machine.At("/proc/net/if_inet6")))
        families.push_back({Family::IPv6, "IPv6", "ip6tables", machine.At("/etc/iptables/rules.v6")});
    return families;
}

Result<std::string> run(const platform::Machine& machine, const platform::Command& command,
                        const std::stop_token& stop) {
    platform::CommandResult ran = machine.Commands.Run(command, stop);
    if (ran.Status) return std::move(ran.Out);
    return Fail("{}: {}: {}", utils::Join(command.Args, " "), ran.Status.error(), utils::Trim(ran.Err));
}

/// Coming after us, the boot-time loader would put the rules of the last run back.
void waitForBootRules(const platform::Machine& machine, const std::stop_token& stop) {
    for (int poll = 0; poll < bootLoaderPolls; ++poll) {
        const auto shown = machine.Commands.Output(
            {"systemctl", "show", "-p", "UnitFileState", "-p", "ActiveState", "netfilter-persistent"}, stop);
        const utils::Properties unit(shown.value_or(""));
        const bool done = unit["ActiveState"] == "active" || unit["ActiveState"] == "failed";
        // A unit that is not enabled ends the wait at once, and so does the empty text that stands
        // in for a failed `systemctl`. A failed unit counts as done, since waiting longer for it
        // gains nothing.
        if (unit["UnitFileState"] != "enabled" || done || !machine.Clock.SleepFor(bootLoaderPollPause, stop)) return;
    }
    Logf("[firewall] netfilter-persistent is still not done after 10 s, applying anyway");
}

/// The length of a bracketed packet and byte count such as "[12:3456]" at the start of the text, or 0.
std::size_t counterPairLength(std::string_view text) {
    constexpr std::string_view digits = "0123456789";
    if (!text.starts_with('[')) return 0;
    // `min` turns "not found" into the size of the text, where `substr` gives an empty string
    // instead of throwing. For "[12:3456]" `colon` is 3 and `close` is 8, so the length is 9.
    const std::size_t colon = std::min(text.find_first_not_of(digits, 1), text.size());
    if (colon == 1 || text.substr(colon, 1) != ":") return 0;
    const std::size_t close = std::min(text.find_first_not_of(digits, colon + 1), text.size());
    if (close == colon + 1 || text.substr(close, 1) != "]") return 0;
    return close + 1;
}

/// Without the dates and the packet counters, which differ every time.
std::string normalizeSave(std::string_view saved) {
    std::string text;
    for (const std::string_view untrimmed : utils::Split(saved, "\n")) {
        const std::string_view line = utils::Trim(untrimmed);
        if (line.empty() || line.starts_with('#')) continue;
        for (std::size_t at = 0; at < line.size();) {
            // ":INPUT DROP [12:3456]" becomes ":INPUT DROP [0:0]", while a bracket that opens no
            // counter pair is copied like other text.
            if (const std::size_t counters = counterPairLength(line.substr(at))) {
                text += "[0:0]";
                at += counters;
            } else {
                text += line[at++];
            }
        }
        text += '\n';
    }
    return text;
}

// No problem here fails the caller: the rules are live already, and only their copy for the next
// boot is at stake.
void persist(const platform::Machine& machine, const Tools& tools, const std::stop_token& stop) {
    const Path& file = tools.RulesFile;
    if (!utils::Exists(file.parent_path()))
        return Logf("[firewall] {} missing, the {} rules apply from app start only", file.parent_path(), tools.Name);

    const auto live = run(machine, {{tools.Command + "-save"}}, stop);
    if (!live) return Logf("[firewall] Reading the {} rules failed: {}", tools.Name, live.error());
    const auto kept = utils::ReadFile(file);
    if (!kept && !kept.error().IsNotFound()) Logf("[firewall] Reading {} failed: {}", file, kept.error());
    // The comparison saves a write when only dates or counters differ. A rules file that is
    // missing or could not be read is compared as empty text.
    if (normalizeSave(*live) == normalizeSave(kept.value_or(""))) return Logf("[firewall] {} is up to date", file);

    if (const auto saved = utils::WriteViaTemp(file, 0640, *live); !saved)
        return Logf("[firewall] Saving {} failed: {}", file, saved.error());
    Logf("[firewall] Saved the {} rules to {} for the next boot", tools.Name, file);
}

}  // namespace

Result<> LoadRules(const platform::Machine& machine, const FirewallConfig& settings, const std::stop_token& stop) {
    waitForBootRules(machine, stop);
    const std::vector<Tools> families = familiesOf(machine);
    std::vector<std::string_view> names;
    for (const Tools& tools : families) {
        // `--noflush` leaves alone the chains that the input does not name; by default the tool
        // empties the whole table. A failure returns here, before any family is persisted, while a
        // family loaded earlier in the loop stays applied.
        TRY(run(machine,
                {.Args = {tools.Command + "-restore", "-w", lockWaitSeconds, "--noflush"},
                 .Input = RestoreInput(settings, tools.Family)},
                stop));
        names.push_back(tools.Name);
    }
    if (families.size() == 1) Logf("[firewall] IPv6 is off in the kernel, no IPv6 rules needed");
    Logf("[firewall] Applied {}: {}, all other inbound blocked, kiosk browser limited to loopback",
         utils::Join(names, "+"), Summary(settings));
    for (const Tools& tools : families) persist(machine, tools, stop);
    return {};
}

Status InspectRules(const platform::Machine& machine, const FirewallConfig& settings, const std::stop_token& stop) {
    std::vector<ChainState> states;
    for (const Tools& tools : familiesOf(machine)) {
        const auto listing = run(machine, {{tools.Command, "-w", lockWaitSeconds, "-S"}}, stop);
        if (!listing) {
            // One failed listing makes the whole status unknown, so that the rules of one family
            // are not taken for the full picture.
            Status unknown = Combine(settings, {}, {});
            unknown.Error = listing.error().Text;
            return unknown;
        }
        states.push_back(ParseRules(*listing, tools.Family));
    }
    return Combine(settings, states, Listening(machine));
}

}  // namespace morva::firewall
