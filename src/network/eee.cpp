/*
 * Reads the Energy-Efficient Ethernet state out of the text that ethtool prints, and turns the
 * feature off where it is on. DisableEEE asks ReadEEE about one wired interface after another; a
 * failure on one is logged and the next still gets its turn.
 */
#include "network/eee.h"

#include "utils/log.h"
#include "utils/text.h"

namespace morva::network {
namespace {

std::vector<std::string> wiredInterfaces(const platform::Machine& machine) {
    std::vector<std::string> names;
    // Virtual interfaces such as the loopback have no device entry, so the pattern passes them
    // over.
    for (const Path& device : machine.Glob("/sys/class/net/*/device")) {
        if (!utils::Exists(device.parent_path() / "wireless")) names.push_back(device.parent_path().filename());
    }
    return names;
}

/// The value of the first "EEE status:" line; empty when there is none.
std::string_view eeeStatus(std::string_view output) {
    constexpr std::string_view key = "EEE status:";
    for (const std::string_view line : utils::Split(output, "\n")) {
        const std::string_view trimmed = utils::Trim(line);
        if (!trimmed.starts_with(key)) continue;
        if (const std::string_view value = utils::Trim(trimmed.substr(key.size())); !value.empty()) return value;
    }
    return {};
}

}  // namespace

Result<EEEState> ReadEEE(const platform::Machine& machine, const std::string& iface, const std::stop_token& stop) {
    const auto ran = machine.Commands.Run({.Args = {"ethtool", "--show-eee", iface}, .Combined = true}, stop);
    // The text goes before the exit status, which matters only when the text tells nothing.
    const std::string_view status = eeeStatus(ran.Out);
    // "enabled - active" sets all three flags, "enabled - inactive" only the first two. The test
    // is for the longer word because "inactive" ends with "active" as well.
    if (status.starts_with("enabled")) return EEEState{true, true, !status.ends_with("inactive")};
    // "disabled" means supported but off. Any other status counts as no support, which is an
    // answer and not a failure.
    if (!status.empty() || utils::Contains(ran.Out, "not supported")) return EEEState{status == "disabled"};
    return Fail("ethtool --show-eee {}: {}: {}", iface, ran.Status ? "no EEE status" : ran.Status.error().Text,
                utils::Trim(ran.Out));
}

void DisableEEE(const platform::Machine& machine, const std::stop_token& stop) {
    if (machine.Dev) return;
    for (const std::string& iface : wiredInterfaces(machine)) {
        const auto state = ReadEEE(machine, iface, stop);
        if (!state) Logf("[network] Reading the EEE state failed: {}", state.error());
        if (!state || !state->Enabled) continue;

        const auto ran =
            machine.Commands.Run({.Args = {"ethtool", "--set-eee", iface, "eee", "off"}, .Combined = true}, stop);
        if (ran.Status) {
            Logf("[network] Turned Energy-Efficient Ethernet off on {}", iface);
        } else {
            Logf("[network] Turning EEE off on {} failed: {}: {}", iface, ran.Status.error(), utils::Trim(ran.Out));
        }
    }
}

}  // namespace morva::network
