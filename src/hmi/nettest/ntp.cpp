// The panel's time keeping: what its daemon says, and what a time server says when we ask it ourselves.

#include <map>

#include <sys/stat.h>

#include "hmi/clock/timedatectl.h"
#include "hmi/nettest/probes.h"
#include "platform/hosts.h"
#include "utils/duration.h"

namespace morva::hmi::nettest {
namespace {

using platform::Duration;

constexpr std::string_view timesyncdUnit = "systemd-timesyncd.service";
constexpr auto firstSyncGrace = 120s;

// RFC 4330.
constexpr std::uint16_t ntpPort = 123;
constexpr std::size_t packetBytes = 48;
// Leap indicator 0, version 3 and mode 3 for a client: 00 011 011 in bits.
constexpr std::uint8_t version3Client = 0x1b;
constexpr std::size_t transmitTimeAt = 40;
// 70 years with 17 leap days: 25,567 days of 86,400 s.
constexpr std::int64_t secondsFrom1900To1970 = 2'208'988'800;
constexpr auto exchangeLimit = 3s;

/// What the host says of its own time keeping.
struct Daemon {
    std::vector<Outcome> Verdicts;
    bool Enabled = false;
    // Empty while unknown, which CheckNTP treats neither as synchronised nor as unsynchronised.
    std::optional<bool> Synchronised;
    std::optional<Duration> ActiveFor;
    std::string Server{platform::hosts::TimeServer};
};

std::string ago(Duration duration) {
    return utils::FormatRounded(duration, 1s) + " ago";
}

/// The units that may provide network time, as systemd itself finds them.
std::vector<std::string> ntpUnits(const platform::Machine& machine) {
    std::map<Path, Path> lists;
    // Goes from the highest priority to the lowest. As emplace keeps the first entry for a file
    // name, a list in /etc hides its namesake in /usr/lib; the map then orders the lists by name,
    // whatever their folder.
    for (const Path folder : {"/etc", "/run", "/usr/local/lib", "/usr/lib"}) {
        for (const Path& list : machine.Glob(folder / "systemd/ntp-units.d/*.list"))
            lists.emplace(list.filename(), list);
    }
    std::vector<std::string> units;
    for (const auto& [name, path] : lists) {
        const std::string text = utils::ReadTrimmed(path);
        for (const std::string_view line : utils::Split(text, "\n")) {
            if (const auto unit = utils::Trim(line); !unit.empty() && !unit.starts_with('#')) units.emplace_back(unit);
        }
    }
    return units;
}

// Takes the modification time of the marker file as that of the last synchronisation. /run starts
// empty at each boot, so a missing marker means that there was none since.
std::string lastTimesyncdSync(const platform::Machine& machine) {
    const Path marker = machine.At("/run/systemd/timesync/synchronized");
    struct stat status{};
    if (::stat(marker.c_str(), &status) == 0)
        return ago(platform::FromSeconds(static_cast<double>(machine.Clock.Unix() - status.st_mtime)));
    return errno == ENOENT ? "not since boot" : "error: " + FailErrno("stat", marker.native()).value().Text;
}

// Subtracts the start of the unit, in microseconds since boot, from the uptime: 380,000,000 at an
// uptime of 500 s gives 120 s. A unit that was never active shows 0 and so yields nothing; a
// negative difference becomes zero.
std::optional<Duration> serviceActiveFor(const Run& run, const std::string& unit) {
    const auto shown = run.Command({{"systemctl", "show", unit, "-p", "ActiveEnterTimestampMonotonic", "--value"}});
    const double micros = utils::ParseDouble(utils::Trim(shown.Out)).value_or(0);
    const auto uptime = platform::Uptime();
    if (!shown.Status || micros <= 0 || !uptime) return std::nullopt;
    return std::max<Duration>(*uptime - platform::FromSeconds(micros / 1e6), 0s);
}

void describeUnit(const Run& run, Daemon& daemon, Values& values) {
    const std::vector<std::string> units = ntpUnits(run.Machine);
    if (units.empty()) return;
    const auto found =
        std::ranges::find_if(units, [&](auto& unit) { return run.Machine.IsServiceActive(unit, run.Stop()); });
    const bool active = found != units.end();
    // With none active, the first unit listed is shown. The reference points into values and
    // relies on later insertions leaving that entry in place.
    const std::string& unit = values["service"] = active ? *found : units.front();
    values["serviceActive"] = fmt::format("{}", active);

    if (!active && daemon.Enabled)
        daemon.Verdicts.push_back(Warning("ntp_inactive", "enable_ntp", {{"service", unit}}));
    if (active) daemon.ActiveFor = serviceActiveFor(run, unit);
    if (daemon.ActiveFor) values["serviceStarted"] = ago(*daemon.ActiveFor);
    if (unit == timesyncdUnit) values["lastSync"] = lastTimesyncdSync(run.Machine);
}

void describeSynchronisation(const Run& run, Daemon& daemon, Values& values) {
    platform::Commands& commands = run.Machine.Commands;
    const auto synchronised = RunTimedatectlMulti(commands, "show", {"NTPSynchronized"}, run.Stop());
    ShowUnlessEmpty(values, "ntpSynchronized",
                    synchronised ? synchronised->at(0) : "error: " + synchronised.error().Text);
    if (const auto flag = ParseTimedatectlBool(synchronised ? synchronised->at(0) : "")) daemon.Synchronised = *flag;

    // Indexes the reply, so the order must match the names requested below.
    enum Property { Name, Address, Poll, PollMin, PollMax };
    const auto shown = RunTimedatectlMulti(
        commands, "show-timesync",
        {"ServerName", "ServerAddress", "PollIntervalUSec", "PollIntervalMinUSec", "PollIntervalMaxUSec"}, run.Stop());
    if (!shown) return;
    const std::vector<std::string>& timesync = *shown;
    if (!timesync[Name].empty()) daemon.Server = values["server"] = timesync[Name];
    // Comes after the name so that the address wins: our own query then goes to the very server
    // the daemon reports.
    if (!timesync[Address].empty()) daemon.Server = values["serverAddress"] = timesync[Address];
    if (!timesync[Poll].empty())
        values["pollInterval"] =
            fmt::format("{} (min {}, max {})", timesync[Poll], timesync[PollMin], timesync[PollMax]);
}

Daemon describeDaemon(const Run& run, Values& values) {
    Daemon daemon;
    const auto status = GetNTPStatus(run.Machine.Commands, run.Stop());
    if (!status || !status->Available) {
        // Leaves Enabled false and the default server in place, so that CheckNTP can still query
        // the time itself.
        values["timedatectl"] = status ? "not supported on this system" : "error: " + status.error().Text;
        return daemon;
    }
    daemon.Enabled = status->Enabled;
    values["ntpEnabled"] = fmt::format("{}", daemon.Enabled);
    if (!daemon.Enabled) daemon.Verdicts.push_back(Warning("ntp_disabled", "enable_ntp"));
    describeUnit(run, daemon, values);
    describeSynchronisation(run, daemon, values);
    return daemon;
}

// Expects at least packetBytes bytes. Zero seconds must be refused before the wrap is applied,
// which would turn them into a date in 2036.
Result<platform::Timestamp> transmitTime(utils::ByteView packet) {
    std::int64_t seconds = utils::ReadBigEndian<std::uint32_t>(packet, transmitTimeAt);
    const std::int64_t fraction = utils::ReadBigEndian<std::uint32_t>(packet, transmitTimeAt + 4);
    if (seconds == 0) return Fail("invalid NTP response");
    // The count wraps in February 2036; one without its top bit lies after that.
    if (seconds < std::int64_t{1} << 31) seconds += std::int64_t{1} << 32;
    // The fraction counts in units of 2^-32 s, so 2^31 gives 500,000 microseconds. The product
    // stays below 2^52 and cannot overflow.
    return platform::FromUnix(seconds - secondsFrom1900To1970) + std::chrono::microseconds(fraction * 1'000'000 >> 32);
}

// Positive when the server is ahead. Assumes that request and answer took equally long: if sent at
// 10.000 s and answered at 10.080 s, the server's time is compared with 10.040 s, so 10.340 s
// gives +300 ms.
Result<Duration> sntpOffset(const Run& run, const std::string& server) {
    const platform::Clock& clock = run.Machine.Clock;
    platform::Socket socket = TRY(run.Dial(platform::Transport::Udp, server, ntpPort, exchangeLimit));
    const platform::Time sent = clock.Now();
    TRY(socket.Send(std::array<std::uint8_t, packetBytes>{version3Client}));

    // Datagrams too short to hold the time are passed over. The limit counts from the sending, so
    // they cannot prolong the wait.
    utils::Bytes answer;
    while (answer.size() < packetBytes) answer = TRY(socket.Receive(exchangeLimit - clock.Since(sent), run.Stop()));
    const platform::Timestamp halfWay = platform::Add(clock.Wall(), -clock.Since(sent) / 2);
    return TRY(transmitTime(answer)) - halfWay;
}

}  // namespace

// Lets our own query decide first: the daemon's verdicts come into play only when the server
// answered and the clock is within ClockTolerance.
Outcome CheckNTP(Run& run, Values& values) {
    Daemon daemon = describeDaemon(run, values);
    values["probeServer"] = platform::JoinHostPort(daemon.Server, ntpPort);
    const Result<Duration> offset = sntpOffset(run, daemon.Server);

    if (!offset) {
        values["query"] = "failed: " + offset.error().Text;
        // A failed query weighs less while the daemon is synchronised. The call goes through a
        // function pointer, which knows no default arguments, so all four are passed.
        const auto verdict = daemon.Synchronised == true ? Warning : Failing;
        return verdict("ntp_unreachable", "allow_ntp", {}, offset.error().Text);
    }
    run.Facts.ClockOffset = *offset;
    values["query"] = "ok";
    values["offset"] = utils::FormatRounded(*offset, 1ms);
    if (std::chrono::abs(*offset) > ClockTolerance)
        return Warning("clock_off", "set_clock", {{"offset", utils::FormatRounded(*offset, 1s)}});

    if (daemon.Enabled && daemon.Synchronised == false) {
        // The daemon takes the preferred route, so our own success through another says nothing about it.
        const bool justStarted = daemon.ActiveFor > 0s && daemon.ActiveFor < firstSyncGrace;
        // An unknown start does not count as just started, thanks to the lower bound above: an
        // empty ActiveFor compares as less than any duration.
        const char* advice = !run.Facts.Primary ? "allow_ntp" : justStarted ? "wait_retry" : "restart_unit";
        daemon.Verdicts.push_back(Warning("ntp_not_synced", advice));
    }
    return Worst(daemon.Verdicts);
}

}  // namespace morva::hmi::nettest
