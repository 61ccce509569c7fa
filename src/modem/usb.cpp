/*
 * Finds USB ports that are stuck and restarts USB hardware through sysfs and the USB device nodes.
 * The supervisor uses the check and the power cycle of all switchable ports when a modem is lost;
 * a session's last recovery rung resets a single device. The helpers write one attribute each and
 * pass errors up as results. Steps that take something away and give it back wait in between, and
 * a stop request shortens that wait without skipping the second half.
 */
#include "modem/usb.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

#include "utils/failures.h"
#include "utils/log.h"
#include "utils/mounts.h"

namespace morva::modem {
namespace {

constexpr auto powerOffTime = 5s;
constexpr auto detachedTime = 1s;

// Does not create the file, so an attribute that the kernel does not offer gives an error.
Result<> writeAttribute(const Path& path, std::string_view value) {
    return TRY(utils::File::Open(path, O_WRONLY | O_TRUNC)).Write(value);
}

Result<> writeStep(std::string_view step, const Path& path, std::string_view value) {
    if (const auto written = writeAttribute(path, value); !written) return Wrap(written.error(), "{}", step);
    return {};
}

Result<int> readSysfsInt(const Path& device, std::string_view attribute) {
    const std::string text = TRY(utils::ReadFile(device / attribute));
    std::string_view digits = utils::Trim(text);
    // from_chars takes no plus sign, so "+7" is cut to "7". "+-7" is left whole and fails, where
    // cutting it would have made it -7.
    if (digits.starts_with('+') && !digits.starts_with("+-")) digits.remove_prefix(1);
    int number = 0;
    // What follows the number is not read, as a scan of the number would not.
    const std::errc failure = std::from_chars(digits.data(), digits.data() + digits.size(), number).ec;
    if (failure != std::errc{}) {
        const std::error_code code = std::make_error_code(failure);
        return Wrap({failure == std::errc::invalid_argument ? "expected integer" : code.message(), code}, "parse {}",
                    attribute);
    }
    return number;
}

Result<> resetViaAuthorized(const platform::Machine& machine, const Path& device, const std::stop_token& stop) {
    TRY(writeStep("deauthorize", device / "authorized", "0"));
    // A stop request only cuts this short. The write below still follows, or the device would stay
    // deauthorized.
    machine.Clock.SleepFor(detachedTime, stop);
    return writeStep("reauthorize", device / "authorized", "1");
}

Result<> resetViaRebind(const platform::Machine& machine, const Path& device, const std::stop_token& stop) {
    const Path driver = machine.At("/sys/bus/usb/drivers/usb");
    // The driver files take the device's bus name, which is the last part of its sysfs path, such
    // as 1-1. If unbinding fails, nothing is bound either.
    TRY(writeStep("unbind", driver / "unbind", device.filename().native()));
    machine.Clock.SleepFor(detachedTime, stop);
    return writeStep("bind", driver / "bind", device.filename().native());
}

Result<> resetViaIoctl(const platform::Machine& machine, const Path& device) {
    const int bus = TRY(readSysfsInt(device, "busnum"));
    const int number = TRY(readSysfsInt(device, "devnum"));
    // The node's name has both numbers padded to three digits: bus 1 and device 12 give
    // /dev/bus/usb/001/012.
    const auto node =
        TRY(utils::File::Open(machine.At(fmt::format("/dev/bus/usb/{:03}/{:03}", bus, number)), O_WRONLY));
    if (::ioctl(node.Fd(), USBDEVFS_RESET, 0) != 0) return FailErrno("ioctl reset");
    return {};
}

// The directory above the switch is named after the hub: usb1-port2 belongs to a root hub,
// 1-1-port2 to one further down.
bool onRootHub(const Path& powerSwitch) {
    return powerSwitch.parent_path().filename().native().starts_with("usb");
}

}  // namespace

bool AnyUSBPortStuck(const platform::Machine& machine) {
    // Stuck means that something is connected but its port is disabled and no reset is under way.
    // The words are compared whole, and one such port is enough.
    return std::ranges::any_of(machine.Glob("/sys/kernel/debug/usb/xhci/*/ports/*/portsc"), [](const Path& file) {
        const std::string status = utils::ReadTrimmed(file);
        const auto says = [&](std::string_view word) { return std::ranges::count(utils::Words(status), word) > 0; };
        return says("Connected") && says("Disabled") && !says("In-Reset");
    });
}

Result<> UsbPowerCycle(const platform::Machine& machine, const std::stop_token& stop) {
    std::vector<Path> switches = machine.Glob("/sys/bus/usb/devices/*:1.0/*-port*/disable");
    if (switches.empty()) return Fail("no USB ports found");

    for (const std::string& mountPoint : utils::USBDriveMounts(TRY(utils::ReadFile(machine.At("/proc/mounts"))))) {
        // Drives lose their power too, so their file systems must go first. The first one that
        // cannot be unmounted ends the call before any port is switched.
        if (::umount(mountPoint.c_str()) != 0) return FailErrno("unmount", mountPoint);
        Logf("[modem] Unmounted {} for the USB power cycle", mountPoint);
    }

    // The hubs further down first, while they can still be reached. They come back with their ports on.
    const auto rootPorts = std::ranges::stable_partition(switches, std::not_fn(onRootHub));
    utils::Failures failures;
    for (const Path& powerSwitch : switches) {
        const Result<> off = writeAttribute(powerSwitch, "1");
        // A switch can vanish when the hub it belongs to loses power through an earlier write, so
        // a missing file is no failure.
        if (off || !off.error().IsNotFound()) failures.Note(off);
    }
    machine.Clock.SleepFor(powerOffTime, stop);
    // Runs even if switching off failed somewhere or a stop came during the wait, so that no root
    // port is left without power on that account. Errors are gathered and returned together.
    for (const Path& powerSwitch : rootPorts) failures.Note(writeAttribute(powerSwitch, "0"));
    return failures.Joined();
}

Result<> UsbResetDevice(const platform::Machine& machine, const Path& sysfsPath, const std::stop_token& stop) {
    const std::array methods{resetViaAuthorized(machine, sysfsPath, stop), resetViaRebind(machine, sysfsPath, stop),
                             resetViaIoctl(machine, sysfsPath)};
    utils::Failures failures;
    for (std::size_t i = 0; i < methods.size(); ++i) {
        if (methods[i]) {
            Logf("[modem] USB reset succeeded (method {})", i + 1);
            return {};
        }
        failures.Note(methods[i]);
    }
    return failures.Joined();
}

}  // namespace morva::modem
