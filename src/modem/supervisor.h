#pragma once

#include <optional>

#include "modem/session.h"

namespace morva::modem {

/// Builds one session after the other, backs off when they fail, and in the end cycles the power of the USB ports.
/// It is the whole of the modem's thread.
class Supervisor {
public:
    Supervisor(Supervision shared, Selector selector, serial::Opener open)
        : shared(std::move(shared)), selector(std::move(selector)), open(std::move(open)) {}

    /// Returns at the stop request.
    void Run();

private:
    struct Attempts {
        int Failures = 0;
        int Reconfigures = 0;
        /// When we last restarted the modem ourselves; for a while after that it may be absent without blame.
        std::optional<platform::Time> RestartedAt;

        void Record(platform::Time now, platform::Duration lasted, SessionEnd reason);
    };

    SessionEnd runSession();
    void publishOffline();
    void markPresent();
    void backOff(platform::Duration lasted, SessionEnd reason);
    void afterFailures();
    /// Without a limit it waits for ever. When the operator asks, the counting begins anew.
    bool awaitRestart(std::optional<platform::Duration> limit);

    Supervision shared;
    const platform::Clock& clock = shared.Machine.Clock;
    const Selector selector;
    const serial::Opener open;
    Attempts attempts;
    std::size_t powerCycles = 0;
    bool present = false;
};

}  // namespace morva::modem
