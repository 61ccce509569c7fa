#pragma once

#include <optional>
#include <string_view>

#include "hmi/context.h"
#include "servicepin/service_pin.h"

namespace morva::hmi {

enum class PinVerdict { Ok, Wait, Wrong };

/// Counts one kind of caller's wrong PINs, and after ten in a row refuses all tries for a while. The count is kept in a
/// file, so that a restart does not reset it. Owned by the dispatcher.
class PinTries {
public:
    PinTries(files::File file, platform::Duration lockFor, servicepin::ServicePin& pin, const platform::Clock& clock)
        : file(std::move(file)), lockFor(lockFor), pin(pin), clock(clock) {}

    PinVerdict Check(std::string_view entered);

private:
    struct Saved {
        int Wrong = 0;
        bool Locked = false;

        static constexpr auto Fields() {
            return std::tuple{Field(&Saved::Wrong, "wrong"), Field(&Saved::Locked, "locked")};
        }
    };

    void load();
    void keep(Saved next);

    files::File file;
    const platform::Duration lockFor;
    servicepin::ServicePin& pin;
    const platform::Clock& clock;
    std::optional<Saved> tries;  // empty: the file has not been read
    std::optional<platform::Time> lockedUntil;
};

/// Every check of the Service PIN goes through here. Guessing from the network does not lock out the technician who
/// stands at the cabinet. Owned by the dispatcher.
class PinGuard {
public:
    /// Registers "CheckServicePin".
    PinGuard(servicepin::ServicePin& pin, State& state, const platform::Clock& clock, ws::Methods& methods);

    /// For what only a caller on the unit may do.
    Result<> Require(std::string_view entered);

private:
    PinTries local;
    PinTries network;
};

}  // namespace morva::hmi
