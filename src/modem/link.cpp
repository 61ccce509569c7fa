#include "modem/link.h"

#include <algorithm>

#include "modem/detect.h"
#include "platform/interfaces.h"
#include "platform/socket.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::modem {
namespace {

constexpr auto commandLimit = 30s;

}  // namespace

void Link::ResolveInterface() {
    std::string found = FindModemNetInterface(machine, sysfsPath);
    if (!found.empty() && found != name) Logf("[modem] Modem network interface: {}", found);
    name = std::move(found);
    board.SetInterface(name);
}

bool Link::Online() {
    if (name.empty()) ResolveInterface();
    return !name.empty() && platform::CheckInternet(machine.Commands, name, stop);
}

void Link::Recover() {
    ResolveInterface();
    if (name.empty()) return Logf("[modem] No modem network interface found");
    if (stop.stop_requested()) return;

    runCmd({"ip", "link", "set", name, "down"}, stop);
    machine.Clock.SleepFor(500ms, stop);
    // Even at shutdown: the link must not be left down.
    runCmd({"ip", "link", "set", name, "up"}, {});
    if (!machine.Clock.SleepFor(2s, stop)) return;

    renewDHCPLease();
    if (machine.Clock.SleepFor(3s, stop) && !hasAddress()) Logf("[modem] {} has no address yet", name);
}

void Link::renewDHCPLease() const {
    Logf("[modem] Forcing DHCP renewal on {}", name);
    if (machine.IsServiceActive("systemd-networkd", stop)) {
        runCmd({"networkctl", "renew", name}, stop);
    } else if (machine.IsServiceActive("NetworkManager", stop)) {
        runCmd({"nmcli", "device", "reapply", name}, stop);
    } else if (machine.IsServiceActive("dhcpcd", stop)) {
        runCmd({"dhcpcd", "-n", name}, stop);
    } else {
        runCmd({"dhclient", "-r", name}, stop);
        machine.Clock.SleepFor(500ms, stop);
        if (!runCmd({"dhclient", "-1", name}, stop)) runCmd({"udhcpc", "-i", name, "-q", "-n"}, stop);
    }
}

bool Link::hasAddress() const {
    const auto interface = platform::FindInterface(name);
    return interface && std::ranges::any_of(interface->Addresses, [](const platform::Subnet& subnet) {
               return subnet.Address.IsV4() && !subnet.Address.IsLinkLocal();
           });
}

bool Link::runCmd(std::vector<std::string> args, const std::stop_token& cancel) const {
    if (cancel.stop_requested()) return false;
    const Result<> ran = machine.Commands.Run({.Args = args, .Timeout = commandLimit}, cancel).Status;
    if (!ran) Logf("[modem] {}: {}", utils::Join(args, " "), ran.error());
    return ran.has_value();
}

void Link::UpdateByteCounters(ModemStatus& status) const {
    const auto update = [&](std::uint64_t& count, std::string_view file) {
        const std::string text = utils::ReadTrimmed(machine.At("/sys/class/net") / name / "statistics" / file);
        count = utils::ParseInt<std::uint64_t>(text).value_or(count);
    };
    update(status.RXBytes, "rx_bytes");
    update(status.TXBytes, "tx_bytes");
}

}  // namespace morva::modem
