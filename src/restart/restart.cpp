#include "restart/restart.h"

#include <cstdlib>

#include <unistd.h>

#include "utils/log.h"
#include "utils/text.h"

namespace morva::restart {
namespace {

constexpr const char* unit = "morva";

bool runsUnderSystemd(const Launch& launch, platform::Commands& commands) {
    return launch.BySystemd && commands.Output({"systemctl", "is-active", "--quiet", unit});
}

bool systemdRestartsOnCleanExit(platform::Commands& commands) {
    const auto output = commands.Output({"systemctl", "show", unit, "--property=Restart", "--value"});
    if (!output) {
        Logf("[restart] Cannot read Restart= of {}: {}", unit, output.error());
        return false;
    }
    const std::string_view policy = utils::Trim(*output);
    return policy == "always" || policy == "unless-stopped";
}

int replaceProcess(const Launch& launch) {
    if (launch.Program.empty()) {
        Logf("[restart] Cannot locate executable: {}", "/proc/self/exe cannot be read");
        return 1;
    }
    std::vector<std::string> arguments = launch.Arguments;
    const std::vector<char*> list = platform::ExecList(arguments);
    // Not every library makes its descriptors close-on-exec, and the new image needs the ports.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(launch.Program.c_str(), list.data());
    Logf("[restart] exec failed: {}", FailErrno("exec", launch.Program.native()).value());
    return 1;
}

}  // namespace

void Requests::Request(Options options) {
    if (options.Reason.empty()) options.Reason = "unspecified";
    if (options.EstimatedDuration <= 0s) options.EstimatedDuration = 5s;

    std::unique_lock lock(mutex);
    const std::optional<Options> earlier = pending;
    if (!earlier) pending = options;
    lock.unlock();

    if (earlier) {
        return Logf("[restart] Ignoring request {}, restart already pending ({})", utils::Quote(options.Reason),
                    utils::Quote(earlier->Reason));
    }
    wake();
}

std::optional<Options> Requests::Pending() const {
    const std::scoped_lock lock(mutex);
    return pending;
}

Launch Launch::OfThisProcess(std::vector<std::string> arguments) {
    std::error_code unreadable;
    Launch launch{.Program = std::filesystem::read_symlink("/proc/self/exe", unreadable),
                  .Arguments = std::move(arguments),
                  .BySystemd = !platform::Environment("INVOCATION_ID").empty(),
                  .InContainer = utils::Exists("/.dockerenv"),
                  .NotifySocket = platform::Environment("NOTIFY_SOCKET")};
    ::unsetenv("NOTIFY_SOCKET");
    return launch;
}

std::string_view Name(StrategyKind strategy) {
    switch (strategy) {
        case StrategyKind::SystemdAutoRestart:
            return "systemd (auto-restart)";
        case StrategyKind::SystemdExplicitRestart:
            return "systemd (explicit restart)";
        case StrategyKind::Docker:
            return "docker";
        case StrategyKind::Exec:
            break;
    }
    return "exec";
}

StrategyKind Strategy(const Launch& launch, platform::Commands& commands) {
    const bool underSystemd = runsUnderSystemd(launch, commands);
    const bool restartsByItself = systemdRestartsOnCleanExit(commands);
    if (!underSystemd) return launch.InContainer ? StrategyKind::Docker : StrategyKind::Exec;
    return restartsByItself ? StrategyKind::SystemdAutoRestart : StrategyKind::SystemdExplicitRestart;
}

int Relaunch(const Options& options, const Launch& launch, platform::Commands& commands) {
    Logf("[restart] Relaunching after {} using the {} strategy", utils::Quote(options.Reason),
         Name(Strategy(launch, commands)));
    // Asked again: the unit may have been edited and reloaded while the service shut down.
    const StrategyKind strategy = Strategy(launch, commands);
    if (strategy == StrategyKind::Exec) return replaceProcess(launch);
    if (strategy == StrategyKind::SystemdExplicitRestart) {
        const auto asked = commands.Output({"systemctl", "--no-block", "restart", unit});
        if (!asked) Logf("[restart] systemctl restart failed: {}", asked.error());
    }
    return 0;
}

}  // namespace morva::restart
