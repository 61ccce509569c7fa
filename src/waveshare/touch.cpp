/*
 * Looks for the touch controller in the output of lsusb and resets it through sysfs when it has
 * gone missing. The timer fires on the dispatcher, the check runs on the pool because it blocks,
 * and the next timer is set from the dispatcher only after the check is over, so checks never
 * overlap. Resets can also come from other threads, so `resetMutex` runs them one at a time and
 * guards `lastReset`.
 */
#include "waveshare/touch.h"

#include "utils/directory.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::waveshare {
namespace {

constexpr std::string_view vendorId = "0712";
constexpr std::string_view productId = "000a";
constexpr auto checkInterval = 60s;
constexpr auto offTime = 500ms;
/// A controller that is missing this soon after a reset is still enumerating.
constexpr auto settleTime = 5s;

}  // namespace

Touch::Touch(dispatch::Dispatcher& dispatcher, dispatch::Pool& tasks, platform::Commands& commands,
             EventHook recordEvent, Path root)
    : dispatcher(dispatcher),
      tasks(tasks),
      commands(commands),
      recordEvent(std::move(recordEvent)),
      root(std::move(root)) {
    scheduleCheck();
}

void Touch::scheduleCheck() {
    nextCheck = dispatcher.After(checkInterval, [this] {
        tasks.Post([this] {
            // A false result ends the chain: no new timer is set, and checking stops for good.
            if (check()) dispatcher.Post([this] { scheduleCheck(); });
        });
    });
}

bool Touch::check() {
    const auto devices = commands.Output({"lsusb"}, tasks.StopToken());
    if (!devices) {
        Logf("[waveshare] Failed to run lsusb: {}", devices.error());
        return false;
    }
    if (utils::Contains(*devices, fmt::format("{}:{} Waveshare", vendorId, productId))) {
        if (!std::exchange(seen, true)) Logf("[waveshare] Waveshare display USB connection found");
    } else if (seen && !wasJustReset()) {
        // `seen` is never cleared, so a controller that stays away is tried again at later checks,
        // while one that was never found is left alone.
        Logf("[waveshare] Waveshare display USB connection lost, attempting USB reset");
        ResetTouchUSBAndLog("touch USB connection lost");
    }
    return true;
}

bool Touch::wasJustReset() {
    // A reset holds this mutex through its pause, so a check that comes meanwhile waits here and
    // then sees the new `lastReset`.
    const std::scoped_lock lock(resetMutex);
    return lastReset && dispatcher.Clock().Since(*lastReset) < settleTime;
}

Result<> Touch::ResetTouchUSB() {
    const auto device = findUSBDevicePath();
    if (!device) return {};

    const std::scoped_lock lock(resetMutex);
    // Noted before the first write, so the settle time runs from the start of the reset and a
    // failed attempt counts too. With a reset 3 s ago, a check that misses the controller does
    // nothing.
    lastReset = dispatcher.Clock().Now();
    // If this write fails, the reset ends here, without the pause or the second write.
    TRY(utils::WriteFile(*device / "authorized", "0"));
    // A shutdown shortens the pause but never leaves the screen without touch.
    dispatcher.Clock().SleepFor(offTime, tasks.StopToken());
    return utils::WriteFile(*device / "authorized", "1");
}

void Touch::ResetTouchUSBAndLog(std::string_view reason) {
    std::string details = fmt::format("USB reset triggered ({})", reason);
    if (const auto reset = ResetTouchUSB(); !reset) {
        details = fmt::format("USB reset failed ({}): {}", reason, reset.error());
        Logf("[waveshare] {}", details);
    }
    // Recorded after success and failure alike; only the text differs.
    recordEvent("system.touch-reset", details);
}

std::optional<Path> Touch::findUSBDevicePath() const {
    const Path devices = root / "sys/bus/usb/devices";
    // A directory that cannot be listed counts as one without devices, so the caller sees no
    // controller rather than an error.
    for (const std::string& name : utils::ListDirectory(devices).value_or(std::vector<std::string>())) {
        const Path device = devices / name;
        if (utils::ReadTrimmed(device / "idVendor") == vendorId &&
            utils::ReadTrimmed(device / "idProduct") == productId)
            return device;
    }
    return std::nullopt;
}

}  // namespace morva::waveshare
