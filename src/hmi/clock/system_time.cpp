/*
 * Sets the system clock and the hardware clock, and keeps timesyncd switched on and polling often
 * enough. SetSystemTime tries timedatectl, with synchronisation switched off around the change,
 * and falls back to date and hwclock, with an ioctl on the clock device as the last resort. The
 * two Ensure functions read the present state first and change something only if it falls short. A
 * stop token reaches the commands, except the one that switches synchronisation back on after a
 * change.
 */
#include "hmi/clock/system_time.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/ioctl.h>

#include "hmi/clock/timedatectl.h"
#include "platform/file_time.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::hmi {
namespace {

using platform::Machine;

constexpr std::string_view timesyncd = "systemd-timesyncd.service";

/// Runs a command, and logs its failure as that of `what`.
bool succeeds(const Machine& machine, platform::Command command, std::string_view what, const std::stop_token& stop) {
    command.Combined = true;
    const platform::CommandResult ran = machine.Commands.Run(command, stop);
    if (!ran.Status) Logf("[hmi] {} failed ({}): {}", what, ran.Status.error(), utils::Trim(ran.Out));
    return ran.Status.has_value();
}

/// At boot timesyncd moves the clock forward to this file's time, which would undo a step back.
void touchTimesyncClockFile(const Machine& machine) {
    // Failures here are only logged: the clocks are set by then, and the caller still reports
    // success.
    const Path path = machine.At("/var/lib/systemd/timesync/clock");
    const Result<> touched = platform::Touch(path);
    if (touched) return;

    if (!touched.error().IsNotFound()) {
        Logf("[hmi] touchTimesyncClockFile: {}", touched.error());
    } else if (const auto made = utils::MakeDirectories(path.parent_path()); !made) {
        Logf("[hmi] touchTimesyncClockFile: mkdir failed: {}", made.error());
    } else if (const auto created = utils::WriteFile(path, "", 0666); !created) {
        Logf("[hmi] touchTimesyncClockFile: create failed: {}", created.error());
    }
}

// Steps in when hwclock fails. It reads the wall clock afresh instead of taking the requested
// time, because date has already set it and it has run on since.
Result<> setHWClockSyscall(const Machine& machine) {
    const utils::File device = TRY(utils::File::Open(machine.At("/dev/rtc0"), O_RDWR));
    const platform::Zone utc;
    const platform::Timestamp now = machine.Clock.Wall();
    const platform::Civil civil = utc.ToCivil(now);
    // The kernel counts months from 0, years from 1900 and days of the year from 0: 1 March 2025
    // becomes tm_mon 2, tm_year 125 and tm_yday 59.
    const rtc_time time{.tm_sec = civil.Second,
                        .tm_min = civil.Minute,
                        .tm_hour = civil.Hour,
                        .tm_mday = civil.Day,
                        .tm_mon = civil.Month - 1,
                        .tm_year = civil.Year - 1900,
                        .tm_wday = civil.Weekday(),
                        .tm_yday = static_cast<int>((now - utc.FromCivil({civil.Year})) / 24h)};
    if (::ioctl(device.Fd(), RTC_SET_TIME, &time) != 0) return FailErrno("RTC_SET_TIME ioctl");
    return {};
}

// Only set-time decides the result. timedatectl refuses it while synchronisation is on, hence the
// order off, set, on; if switching off fails, set-time shows whether that mattered.
bool setThroughSystemd(const Machine& machine, platform::Timestamp time, const std::stop_token& stop) {
    const platform::Zone zone = machine.Clock.LocalZone();
    platform::Command setTime{.Args = {"timedatectl", "set-time", zone.Format("%E4Y-%m-%d %H:%M:%S", time)}};
    // The text is the cabinet's local time, which need not be the host's.
    if (zone.Name() != platform::Zone::Host().Name()) setTime.Env = {"TZ=" + zone.Name()};

    succeeds(machine, {.Args = {"timedatectl", "set-ntp", "false"}}, "timedatectl set-ntp false", stop);
    const bool set = succeeds(machine, setTime, "timedatectl set-time", stop);
    // Follows set-time, so that the file is stamped with the new time and not the old one.
    if (set) touchTimesyncClockFile(machine);
    // Not even a shutdown may leave the synchronisation off.
    succeeds(machine, {.Args = {"timedatectl", "set-ntp", "true"}, .Timeout = 10s}, "timedatectl set-ntp true", {});
    return set;
}

Result<> setByHand(const Machine& machine, platform::Timestamp time, const std::stop_token& stop) {
    if (!machine.Commands.Has("date")) {
        const Failure missing = Fail("exec: \"date\": executable file not found in $PATH");
        Logf("[hmi] date binary not found, cannot set system date: {}", missing.value());
        return missing;
    }
    // The @ form counts seconds since 1970 in UTC, so no time zone can shift it: @86400 is 2
    // January 1970, 00:00 UTC.
    const platform::Command date{.Args = {"date", "-s", fmt::format("@{}", platform::ToUnix(time))}};
    Logf("[hmi] Running command: {}", utils::Join(date.Args, " "));
    if (const platform::CommandResult ran = machine.Commands.Run(date, stop); !ran.Status) {
        Logf("[hmi] Error setting system date: {} (stderr={})", ran.Status.error(), utils::Trim(ran.Err));
        return ran.Err.empty() ? ran.Status : Fail("{}", ran.Err);
    }

    // The ioctl is tried only if hwclock fails. If both fail the caller sees an error, although
    // the system clock has already changed.
    if (!succeeds(machine, {.Args = {"hwclock", "-w"}}, "hwclock -w", stop)) {
        if (Result<> written = setHWClockSyscall(machine); !written) {
            Logf("[hmi] Error setting hardware clock: {}", written.error());
            return written;
        }
    }
    touchTimesyncClockFile(machine);
    return {};
}

// busctl prints the D-Bus type before the value, with t for an unsigned 64-bit number: "t
// 2048000000" is cut into t and 2048000000 microseconds, which gives 2048 s. Another type, or a
// number that does not parse, is a failure.
Result<platform::Duration> parseBusctlUSec(std::string_view output) {
    const auto [type, number, found] = utils::Cut(utils::Trim(output), " ");
    const auto microseconds = utils::ParseInt<std::uint64_t>(number);
    if (type != "t" || !microseconds) return Fail("unexpected busctl output {}", utils::Quote(utils::Trim(output)));
    return platform::FromSeconds(static_cast<double>(*microseconds) / 1e6);
}

/// timesyncd's longest poll interval; empty when timesyncd does not run.
Result<std::optional<platform::Duration>> readPollInterval(const Machine& machine, const std::stop_token& stop) {
    // Without --auto-start=no the question itself could start a timesyncd that is meant to be
    // stopped.
    const platform::CommandResult asked = machine.Commands.Run(
        {.Args = {"busctl", "--auto-start=no", "get-property", "org.freedesktop.timesync1",
                  "/org/freedesktop/timesync1", "org.freedesktop.timesync1.Manager", "PollIntervalMaxUSec"},
         .Combined = true},
        stop);
    if (asked.Status) return TRY(parseBusctlUSec(asked.Out));
    // Asked only after the query failed, to tell a service that is not running, which is no error,
    // from one that runs but does not answer.
    if (!machine.IsServiceActive(std::string(timesyncd), stop)) return std::nullopt;
    return Fail("reading timesyncd's poll interval failed ({}): {}", asked.Status.error(), utils::Trim(asked.Out));
}

Result<> repairPollInterval(const Machine& machine, const std::stop_token& stop) {
    // 8 h 53 min 20 s, just under the nine hours named in the drop-in.
    constexpr auto longestAllowed = 32000s;
    // systemd applies drop-ins in the order of their names and the last setting wins, so zz- lets
    // this one override those that sort before it.
    constexpr std::string_view dropInPath = "/etc/systemd/timesyncd.conf.d/zz-morva.conf";
    constexpr std::string_view dropIn =
        "# Written by Morva: the kernel counts the clock as unsynchronised about 9 hours\n"
        "# after the last sync, so timesyncd must poll more often than that.\n"
        "[Time]\n"
        "PollIntervalMinSec=32\n"
        "PollIntervalMaxSec=2048\n";

    const std::optional<platform::Duration> polled = TRY(readPollInterval(machine, stop));
    if (!polled || *polled <= longestAllowed) return {};
    const platform::Duration interval = *polled;

    const Path path = machine.At(dropInPath);
    // With the drop-in already in place, this reports the failure and does not restart timesyncd
    // again at each call. A missing or different file goes on to be written.
    if (utils::ReadFile(path) == dropIn) {
        return Fail("timesyncd polls only every {} despite {}", utils::FormatDuration(interval), dropInPath);
    }
    TRY(utils::MakeDirectories(path.parent_path()));
    TRY(utils::WriteViaTemp(path, 0644, dropIn));
    // timesyncd reads its configuration when it starts. try-restart leaves a stopped service
    // stopped, and a failed restart is only logged.
    if (succeeds(machine, {.Args = {"systemctl", "try-restart", std::string(timesyncd)}},
                 "EnsureNTPPollInterval: restarting timesyncd", stop)) {
        Logf("[hmi] EnsureNTPPollInterval: timesyncd polled only every {}, restored the default poll intervals",
             utils::FormatDuration(interval));
    }
    return {};
}

}  // namespace

Result<> SetSystemTime(const Machine& machine, platform::Timestamp time, const std::stop_token& stop) {
    const platform::Zone zone = machine.Clock.LocalZone();
    Logf("[hmi] SetDateTime: {} / {}", zone.Format("%a, %d %b %Y %H:%M:%S %Z", time), zone.Name());
    // A failed set-time leads to the manual way just as a missing timedatectl does.
    if (machine.Commands.Has("timedatectl") && setThroughSystemd(machine, time, stop)) return {};
    return setByHand(machine, time, stop);
}

void EnsureNTPEnabled(const Machine& machine, const std::stop_token& stop) {
    const Result<NTPStatus> status = GetNTPStatus(machine.Commands, stop);
    if (!status) return Logf("[hmi] EnsureNTPEnabled: NTP status check failed: {}", status.error());
    if (!status->Available || status->Enabled) return;
    if (succeeds(machine, {.Args = {"timedatectl", "set-ntp", "true"}}, "EnsureNTPEnabled: timedatectl set-ntp true",
                 stop)) {
        Logf("[hmi] EnsureNTPEnabled: NTP was disabled, re-enabled it");
    }
}

void EnsureNTPPollInterval(const Machine& machine, const std::stop_token& stop) {
    if (const auto repaired = repairPollInterval(machine, stop); !repaired)
        Logf("[hmi] EnsureNTPPollInterval: {}", repaired.error());
}

}  // namespace morva::hmi
