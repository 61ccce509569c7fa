#include "network/backend.h"

#include "network/netmask.h"
#include "utils/text.h"

namespace morva::network {

void Backend::takeAddress(NetworkConfig& config, std::string_view text) {
    const utils::Halves halves = utils::Cut(text, "/");
    config.IP = halves.Before;
    config.Mask = CIDRToNetmask(utils::ParseInt(halves.After).value_or(-1));
}

Result<std::string> Backend::checkedAddress(const NetworkConfig& config) {
    const auto prefixLength = NetmaskToPrefix(config.Mask);
    if (!prefixLength) return Fail("invalid mask {}", utils::Quote(config.Mask));

    const auto address = platform::IpAddress::ParseV4(config.IP);
    if (!address || address->IsUnspecified() || address->Text() != config.IP)
        return Fail("invalid address {}", utils::Quote(config.IP));

    for (const std::string& value : {config.Gateway, config.DNS}) {
        // In a unit file a trailing backslash joins the next line to this one.
        if (value.find_first_of({'\n', '\r', '\0'}) != std::string::npos || utils::Trim(value).ends_with('\\'))
            return Fail("invalid value {}: must be a single line", utils::Quote(value));
    }
    return fmt::format("{}/{}", config.IP, *prefixLength);
}

Result<> Backend::runStep(platform::Commands& commands, std::string_view step, std::vector<std::string> args,
                          const std::stop_token& stop) {
    // NetworkManager waits up to 90 s for a connection to come up.
    const auto ran = commands.Run({.Args = std::move(args), .Timeout = 2min, .Combined = true}, stop);
    if (!ran.Status) return Fail("{} failed: {}: {}", step, ran.Status.error(), ran.Out);
    return {};
}

const Backend& BackendChoice::Get(const std::stop_token& stop) {
    const std::scoped_lock lock(mutex);
    if (chosen) return *chosen;
    const Backend& found = machine.IsServiceActive("systemd-networkd", stop) ? *networkd : *networkManager;
    // A question that was cut short has not been answered with "no".
    if (!stop.stop_requested()) chosen = &found;
    return found;
}

}  // namespace morva::network
