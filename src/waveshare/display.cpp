/*
 * Brightness takes one of two routes, chosen once at construction: the `ddcutil` program if it is
 * there and executable, else the kernel's backlight files. The DDC route holds the mutex for the
 * whole change, and a lock file as well where it can get one, so that its commands are not mixed
 * with those of other threads or of processes that take the same lock. Failures of the wake and
 * brightness commands are only logged; blanking returns its own result.
 */
#include "waveshare/display.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "utils/directory.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::waveshare {
namespace {

constexpr int maxLevel = 255;
constexpr int wakeLevel = 127;
constexpr auto lockRetry = 50ms;

/// The kiosk's launch script may hide the boot screen by blanking the display, which then waits for us to wake it.
bool blanksHDMI(std::string_view script) {
    return std::ranges::any_of(utils::Split(script, "\n"), [](std::string_view line) {
        // Only the text before the first # is searched, so a command that is commented out does
        // not count.
        const std::string_view code = utils::Cut(line, "#").Before;
        return (utils::Contains(code, "ddcutil") && utils::Contains(code, "setvcp 60 1")) ||
               utils::Contains(code, "-screenoff");
    });
}

bool isExecutableFile(const Path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// The initializers build on each other: `ddcutil` needs `root`, and `hasDDC` needs `ddcutil`. They
// run in the order of declaration in the class, so that order must be kept.
Display::Display(platform::Commands& commands, const platform::Clock& clock, Path hostRoot)
    : commands(commands),
      clock(clock),
      root(std::move(hostRoot)),
      ddcutil(root / "usr/bin/ddcutil"),
      hasDDC(isExecutableFile(ddcutil)),
      hdmiBlanked(blanksHDMI(utils::ReadTrimmed(root / "home/pi/launch_morva_ui.sh"))) {}

Result<> Display::SetBrightness(int level, const std::stop_token& stop) {
    return setBrightness(std::clamp(level, 0, maxLevel), false, stop);
}

Result<> Display::TurnOnScreen() {
    return setBrightness(wakeLevel, true, {});
}

Result<> Display::setBrightness(int level, bool forceWake, const std::stop_token& stop) {
    return hasDDC ? setOverDDC(level, forceWake, stop) : setBacklight(level);
}

Result<> Display::setOverDDC(int level, bool forceWake, const std::stop_token& stop) {
    const std::scoped_lock lock(mutex);
    // The result is not checked, so the change goes ahead even without the file lock. The handle
    // has to live until the return, because closing it releases the lock.
    const auto otherProcessesWait = lockDDCFile(stop);

    // Feature 60 is the input source: one with nothing on it blanks the display. Feature 10 is the brightness.
    const bool wasBlanked = std::exchange(hdmiBlanked, level == 0);
    // The flag is set before the command has run, so the next level above 0 sends the wake command
    // even if blanking failed. Feature 10 is left as it was.
    if (level == 0) return ddcCommand({"setvcp", "60", "1"}, stop);
    if (wasBlanked || forceWake) {
        if (const auto woken = ddcCommand({"setvcp", "60", "3"}, stop); !woken) {
            Logf("[waveshare] Failed to turn on HDMI display with ddcutil: {}", woken.error());
        }
    }
    // The level becomes a percentage, rounded down: 127 gives 12700 / 255 = 49, and 1 and 2 both
    // give 0.
    if (const auto set = ddcCommand({"--noverify", "setvcp", "10", std::to_string(level * 100 / maxLevel)}, stop);
        !set) {
        Logf("[waveshare] Failed to set brightness with ddcutil: {}", set.error());
    }
    return {};
}

Result<> Display::ddcCommand(const std::vector<std::string>& arguments, const std::stop_token& stop) {
    // Runs under the mutex that `setOverDDC` holds. Detection never returns an empty list, so it
    // happens once per object.
    if (ddcPrefix.empty()) ddcPrefix = detectDDCPrefix(stop);
    platform::Command command{.Args = ddcPrefix};
    command.Args.insert(command.Args.end(), arguments.begin(), arguments.end());
    return commands.Run(command, stop).Status;
}

std::vector<std::string> Display::detectDDCPrefix(const std::stop_token& stop) {
    using Words = std::vector<std::string>;
    // The fullest set of options comes first; the first one with which `--version` succeeds is
    // kept. If neither works, the program is called without global options.
    for (const Words& candidate : {Words{ddcutil, "--noconfig", "--syslog", "NEVER"}, Words{ddcutil, "--noconfig"}}) {
        Words probe = candidate;
        probe.emplace_back("--version");
        if (commands.Output(probe, stop)) return candidate;
    }
    return {ddcutil};
}

std::optional<utils::File> Display::lockDDCFile(const std::stop_token& stop) const {
    auto file = utils::File::Open(root / "run/lock/morva-ddcutil.lock", O_RDWR | O_CREAT, 0644);
    if (!file) return std::nullopt;
    // Polling with LOCK_NB lets a stop end the wait between tries, which a blocking flock would
    // not notice. Any error other than a lock held elsewhere gives up at once.
    while (::flock(file->Fd(), LOCK_EX | LOCK_NB) < 0) {
        if (errno != EWOULDBLOCK || !clock.SleepFor(lockRetry, stop)) return std::nullopt;
    }
    return std::move(*file);
}

Result<> Display::setBacklight(int level) const {
    // This file counts the other way: level 255 is written as 0, and level 0 as 255. If it exists,
    // the standard devices are not touched, and a failed write is returned.
    if (const Path inverted = root / "sys/waveshare/rpi_backlight/brightness"; utils::Exists(inverted)) {
        return utils::WriteFile(inverted, std::to_string(maxLevel - level));
    }

    const Path backlights = root / "sys/class/backlight";
    const auto devices = utils::ListDirectory(backlights);
    if (!devices || devices->empty()) {
        Logf("[waveshare] No backlight device found");
        return Fail("no backlight device found");
    }
    // Every device gets the same level. One that fails is logged and does not keep the others from
    // being set, nor does it make the call fail.
    for (const std::string& device : *devices) {
        const Path file = backlights / device / "brightness";
        if (const auto written = utils::WriteFile(file, std::to_string(level)); !written) {
            Logf("[waveshare] Failed to write to {}: {}", file, written.error());
        }
    }
    return {};
}

}  // namespace morva::waveshare
