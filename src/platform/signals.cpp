#include "platform/signals.h"

#include <algorithm>
#include <csignal>

#include <unistd.h>

namespace morva::platform {
namespace {

sigset_t heldSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1}) sigaddset(&signals, signal);
    return signals;
}

}  // namespace

void HoldSignals() {
    const sigset_t signals = heldSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::string_view> WaitForSignal(std::optional<Duration> limit) {
    const sigset_t signals = heldSignals();
    const Duration wait = std::max(limit.value_or(0s), Duration::zero());
    const timespec timeout{wait / 1s, (wait % 1s).count()};
    const int signal = ::sigtimedwait(&signals, nullptr, limit ? &timeout : nullptr);
    if (signal == SIGINT) return "interrupt";
    if (signal == SIGTERM) return "terminated";
    return std::nullopt;
}

void WakeSignalWaiter() {
    ::kill(::getpid(), SIGUSR1);
}

void RequestTermination() {
    ::kill(::getpid(), SIGTERM);
}

}  // namespace morva::platform
