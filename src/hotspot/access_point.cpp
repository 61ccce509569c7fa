/*
 * Runs a WPA2 access point on a virtual interface beside the ordinary Wi-Fi one, with iw,
 * wpa_supplicant and systemd-networkd doing the work. Start writes the configuration, creates the
 * interface, launches the daemon and waits until the network is up before it opens the portal. It
 * undoes nothing when it fails: Stop does that, from whatever is found on the machine. The daemon
 * is known only by its pid file, which links the two methods.
 */
#include "hotspot/access_point.h"

#include <algorithm>
#include <csignal>

#include "network/country.h"
#include "network/supplicant.h"
#include "platform/socket.h"
#include "utils/failures.h"

namespace morva::hotspot {
namespace {

constexpr const char* interface = "uap0";
constexpr std::string_view confPath = "/run/morva/uap0.conf";
constexpr std::string_view pidPath = "/run/morva/uap0.pid";
constexpr std::string_view unitPath = "/run/systemd/network/10-morva-uap0.network";

constexpr auto commandLimit = 10s;
constexpr auto startLimit = 5s;
constexpr auto startPollPause = 250ms;
constexpr auto exitLimit = 2s;
constexpr auto exitPollPause = 50ms;

std::string supplicantConf(const ApConfig& config) {
    // A country code that cannot be normalised is left out rather than written.
    const auto country = network::NormalizeCountryCode(config.Country);
    return fmt::format(
        "{}network={{\n\tssid={}\n\tmode=2\n\tfrequency={}\n\tkey_mgmt=WPA-PSK\n\tproto=RSN\n\tpairwise=CCMP\n"
        "\tgroup=CCMP\n\tpsk={}\n}}\n",
        country ? fmt::format("country={}\n", *country) : "", utils::Quote(config.SSID), config.Freq,
        utils::Quote(config.Password));
}

/// Phones get no default route, so they keep their mobile data for everything else.
std::string networkUnit() {
    // The panel's address serves as DNS server too, so phones send their lookups to the panel. The
    // pool of 100 from offset 10 hands out .10 to .109 of the /24 network. RequiredForOnline=no
    // keeps the boot from waiting for a hotspot that may be off.
    return fmt::format(
        "[Match]\nName={0}\n\n"
        "[Link]\nRequiredForOnline=no\n\n"
        "[Network]\nAddress={1}/24\nDHCPServer=yes\nLinkLocalAddressing=no\nIPv6AcceptRA=no\n\n"
        "[DHCPServer]\nPoolOffset=10\nPoolSize=100\nEmitRouter=no\nEmitDNS=yes\nDNS={1}\n",
        interface, PanelAddress);
}

Result<> writeWithParents(const Path& path, mode_t mode, std::string_view content) {
    TRY(utils::MakeDirectories(path.parent_path()));
    return utils::WriteViaTemp(path, mode, content);
}

/// The number in a pid file that has outlived its process may be anybody's by now.
bool isOurSupplicant(pid_t pid, const Path& pidFile) {
    const std::string commandLine = utils::ReadFile(fmt::format("/proc/{}/cmdline", pid)).value_or("");
    // Arguments in cmdline are separated by NUL bytes, and the explicit length is needed because a
    // plain "\0" would make an empty separator. The pid file among the arguments tells this daemon
    // from the wpa_supplicant of another interface, so Start has to pass exactly this path.
    const auto words = utils::Split(commandLine, std::string_view("\0", 1));
    return words.front().ends_with("wpa_supplicant") && std::ranges::count(words, pidFile.native()) > 0;
}

}  // namespace

Result<> AccessPoint::Start(const ApConfig& config, const std::stop_token& stop) {
    // Only the owner may read this file, as it holds the password. The unit below is readable by
    // all because networkd runs under a user of its own.
    TRY(writeWithParents(machine.At(confPath), 0600, supplicantConf(config)));
    TRY(writeWithParents(machine.At(unitPath), 0644, networkUnit()));
    // The unit is loaded before the interface exists, so networkd can configure it as soon as it
    // appears.
    TRY(run({"networkctl", "reload"}, stop));
    TRY(run({"iw", "dev", network::WifiInterface, "interface", "add", interface, "type", "__ap"}, stop));
    // Not to be cut short: a daemon that has not yet written its pid file could never be found again.
    TRY(run({"wpa_supplicant", "-B", "-D", "nl80211", "-i", interface, "-c", machine.At(confPath), "-P",
             machine.At(pidPath)}));

    const platform::Time deadline = machine.Clock.Now() + startLimit;
    while (machine.Clock.Now() < deadline) {
        const std::string info = machine.Commands.Output({"iw", "dev", interface, "info"}, stop).value_or("");
        // The daemon's return does not yet prove that the network is up, so the interface itself
        // is asked. The tab and the newline make the whole line match: "Panel" is not found in
        // "ssid Panel 2".
        if (utils::Contains(info, fmt::format("\tssid {}\n", config.SSID))) {
            portal.emplace(io);
            return {};
        }
        // The sleep ends early with false when a stop is requested.
        if (!machine.Clock.SleepFor(startPollPause, stop)) return platform::FailCancelled();
    }
    return Fail("the access point didn't start at {} MHz", config.Freq);
}

// Each step first checks that there is something to undo, so this also clears up after a Start
// that failed halfway. A failure is noted and the rest still runs. No stop token is passed, so a
// cancelled Start does not cancel the cleaning up.
Result<> AccessPoint::Stop() {
    portal.reset();
    // The daemon goes before the interface that it is using.
    endSupplicant();

    utils::Failures failures;
    if (utils::Exists(machine.At("/sys/class/net") / interface)) failures.Note(run({"iw", "dev", interface, "del"}));
    if (utils::Exists(machine.At(unitPath))) {
        const Result<> removed = utils::RemoveFile(machine.At(unitPath));
        failures.Note(removed);
        // Left behind, the unit would give the panel's hotspot address to whatever uap0 networkd meets next.
        if (removed) failures.Note(run({"networkctl", "reload"}));
    }
    std::ignore = utils::RemoveFile(machine.At(confPath));
    return failures.Joined();
}

void AccessPoint::endSupplicant() const {
    const Path pidFile = machine.At(pidPath);
    const pid_t pid = utils::ParseInt<pid_t>(utils::ReadTrimmed(pidFile)).value_or(0);
    // The pid has to be positive: kill would take 0 or a negative number for a whole process
    // group. A missing or unreadable pid file gives 0.
    if (pid > 0 && isOurSupplicant(pid, pidFile) && ::kill(pid, SIGTERM) == 0) {
        // The wait checks the process's identity again, so it also ends if the number passes to
        // another program. After two seconds it gives up and the pid file is removed all the same.
        const platform::Time deadline = machine.Clock.Now() + exitLimit;
        while (isOurSupplicant(pid, pidFile) && machine.Clock.Now() < deadline) machine.Clock.SleepFor(exitPollPause);
    }
    std::ignore = utils::RemoveFile(pidFile);
}

Result<int> AccessPoint::CountStations(const std::stop_token& stop) const {
    const auto dump = machine.Commands.Run(
        {.Args = {"iw", "dev", interface, "station", "dump"}, .Timeout = commandLimit, .Combined = true}, stop);
    if (!dump.Status)
        return utils::Trim(dump.Out).empty() ? Fail(dump.Status.error()) : Fail("{}", utils::Trim(dump.Out));

    int count = 0;
    for (const std::string_view line : utils::Split(dump.Out, "\n")) {
        const utils::Halves field = utils::Cut(utils::Trim(line), ":");
        // A station counts from its heading and is taken off again if its "authorized" line says
        // anything but yes. Three headings with one "authorized: no" give 2, so a phone still in
        // the handshake is not counted.
        if (field.Before.starts_with("Station ")) ++count;
        if (field.Before == "authorized" && utils::Trim(field.After) != "yes") --count;
    }
    return count;
}

Result<> AccessPoint::run(std::vector<std::string> args, const std::stop_token& stop) const {
    // Copied before args is moved from, since the messages below need it.
    const std::string program = args.front();
    const auto ran = machine.Commands.Run({.Args = std::move(args), .Timeout = commandLimit, .Combined = true}, stop);
    if (ran.Status) return {};
    const std::string_view output = utils::Trim(ran.Out);
    // The command's own output explains more than its exit status, which is used only when the
    // command said nothing.
    return output.empty() ? Wrap(ran.Status.error(), "{}", program) : Fail("{}: {}", program, output);
}

}  // namespace morva::hotspot
