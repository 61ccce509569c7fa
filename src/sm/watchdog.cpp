#include "sm/watchdog.h"

#include <fcntl.h>
#include <linux/watchdog.h>
#include <sys/ioctl.h>

#include "platform/thread.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::sm {
namespace {

constexpr auto pingInterval = 1s;
constexpr auto stalledAfter = 10s;

class LinuxWatchdog final : public WatchdogDevice {
public:
    explicit LinuxWatchdog(utils::File file) : file(std::move(file)) {}

    std::chrono::seconds Timeout() const override {
        int seconds = 0;
        ::ioctl(file.Fd(), WDIOC_GETTIMEOUT, &seconds);
        return std::chrono::seconds(seconds);
    }

    void Ping() override { ::ioctl(file.Fd(), WDIOC_KEEPALIVE, 0); }

    void Disarm() override {
        // The driver's "magic close".
        std::ignore = file.Write("V");
        std::ignore = file.Close();
    }

private:
    utils::File file;
};

void logMissing(const Error& error, platform::Duration systemdWatchdog) {
    if (systemdWatchdog == 0s) {
        return Logf("[sm] No watchdog: the hardware one didn't open ({}) and systemd's isn't on", error);
    }
    const bool held = error.Is(std::errc::device_or_resource_busy);
    Logf("[sm] Watchdog: systemd's restarts morva after {} without a ping{}", utils::FormatDuration(systemdWatchdog),
         held ? "; systemd holds the hardware watchdog" : fmt::format(" (no hardware one: {})", error));
}

}  // namespace

Result<std::unique_ptr<WatchdogDevice>> OpenWatchdogDevice(const Path& path) {
    utils::File file = TRY(utils::File::Open(path, O_WRONLY));
    watchdog_info identity{};
    if (::ioctl(file.Fd(), WDIOC_GETSUPPORT, &identity) != 0) return FailErrno("identify", path.native());
    return std::make_unique<LinuxWatchdog>(std::move(file));
}

void Watchdog::Start(Result<std::unique_ptr<WatchdogDevice>> opened, platform::Duration systemdWatchdog) {
    if (!opened) return logMissing(opened.error(), systemdWatchdog);
    device = std::move(*opened);
    Logf("[sm] Watchdog: the hardware one, timeout {}", utils::FormatDuration(device->Timeout()));

    ping();
    pinging = dispatcher.Periodic(pingInterval, [this] { ping(); });
    supervisor = platform::StartThread("watchdog", [this](const std::stop_token& stop) { supervise(stop); });
}

void Watchdog::ping() {
    lastPing = dispatcher.Clock().Now();
    device->Ping();
}

void Watchdog::supervise(const std::stop_token& stop) {
    const platform::Clock& clock = dispatcher.Clock();
    while (clock.SleepFor(pingInterval, stop)) {
        if (clock.Since(lastPing) >= stalledAfter) return alarms.Set(alarm::Code::WatchdogNotMaintained);
    }
}

void Watchdog::Disarm() {
    if (!device) return;
    supervisor.request_stop();
    pinging.Stop();
    std::exchange(device, nullptr)->Disarm();
    Logf("[sm] Disarmed watchdog");
}

}  // namespace morva::sm
