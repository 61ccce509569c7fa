#pragma once

#include <functional>

#include "dispatch/dispatcher.h"
#include "dispatch/pool.h"
#include "platform/machine.h"
#include "ws/methods.h"

namespace morva::hmi {

/// Lets somebody at the cabinet set its clock and reboot it. Owned by the dispatcher.
class ClockService {
public:
    /// Both run on the dispatcher.
    struct Hooks {
        /// Sends every browser the server's time anew.
        dispatch::Job TimeChanged;
        /// To every I/O module; `done` runs when the frames have left.
        std::function<void(std::uint16_t address, std::uint16_t value, dispatch::Job done)> BroadcastWriteRegister;
    };

    /// Registers "SetDateTime" and "Reboot".
    ClockService(platform::Machine machine, dispatch::Dispatcher& dispatcher, dispatch::Pool& tasks,
                 ws::Methods& methods, Hooks hooks);

    /// Makes sure, in the background, that the clock is being synchronised, and often enough.
    void EnsureNTP();

private:
    Result<ws::Deferred<>> setDateTime(const ws::HookContext& caller, std::int64_t unixSeconds);
    Result<ws::Deferred<>> reboot(const ws::HookContext& caller);

    const platform::Machine machine;
    dispatch::Dispatcher& dispatcher;
    dispatch::Pool& tasks;
    const Hooks hooks;
};

}  // namespace morva::hmi
