/*
 * Controls two kinds of steam generator. One follows the measured humidity with a hysteresis, held
 * back after cooling and in a cold room. The other is a state machine that steams on request and
 * empties itself at an interval, with a pause before either output goes on. Both leave the visitor
 * untouched when their program or outputs are absent.
 */
#include "sm/devices/steam_generators.h"

#include <algorithm>

namespace morva::sm::devices {
namespace {

constexpr double switchingSeconds = 1;
constexpr double emptyingSeconds = 30;

}  // namespace

void ExtSteam::Config(std::shared_ptr<const dtos::ProofingProgram> next) {
    program = std::move(next);
    minSteamTemp = DefaultMinSteamTemp;
}

void ExtSteam::Reset() {
    // The largest value meets any delay, so a reset does not have to wait as if cooling had just
    // ended.
    timeSinceCooling = std::numeric_limits<double>::max();
    on = false;
}

void ExtSteam::Visit(double dt, Visitor& visitor) {
    const auto& data = context.Data;
    if (!program || !program->SteamSystems.External || !data.SteamExternal.IsMapped()) return;

    // Steam would only settle on a cold evaporator, or as ice in a cold room.
    timeSinceCooling = data.CoolingOn.GetBool() ? 0 : timeSinceCooling + dt;
    // Returns without changing the hysteresis state, which therefore carries on where it was once
    // the wait is over.
    if (timeSinceCooling < program->SteamExternalDelayAfterCooling || data.T.Get() < minSteamTemp) return;

    // With a set point of 80, Start -3 and Stop 1, it goes on below 77 and off from 81; in between
    // it keeps its state.
    if (data.HReal.Get() < hset + program->SteamExternalHysteresis.Start) {
        on = true;
    } else if (data.HReal.Get() >= hset + program->SteamExternalHysteresis.Stop) {
        on = false;
    }
    visitor.SteamExternal = on;
    // Raises the fan to the minimum but never slows it, so this needs the fan speed to be in the
    // visitor already.
    if (on) visitor.FanRegulated = std::max<double>(visitor.FanRegulated, program->SteamExternalMinFanSpeed);
}

void YeltSteam::Reset() {
    enter(State::Off);
    sinceEmptying = 0;
}

void YeltSteam::Visit(double dt, Visitor& visitor) {
    const auto& data = context.Data;
    if (!program || !program->SteamSystems.Yelt) return;
    if (!data.YeltSteamSignal.IsMapped() && !data.YeltEmptying.IsMapped()) return;

    const bool allowed = visitor.RequestYeltSteam && data.DoorClosed.GetBool() && !visitor.RoomOverheating &&
                         !context.Alarms.Has(alarm::Code::PhaseFault);
    // The interval is in hours: 6 gives 21600 seconds. The large initial value makes the first
    // emptying due at once for intervals up to 1000 hours.
    if (state != State::Emptying) sinceEmptying += dt;
    // Clamped to exactly 0, which the comparisons in step() rely on.
    timer = std::max(timer - dt, 0.0);
    step(allowed, sinceEmptying >= program->YeltEmptyingInterval * 3600.0);

    visitor.YeltSteam = state == State::Steaming;
    visitor.YeltEmptying = state == State::Emptying;
}

void YeltSteam::step(bool allowed, bool emptyingDue) {
    switch (state) {
        case State::Off:
            // Emptying takes precedence over steaming and does not need the permission, so it also
            // happens with the door open.
            if (emptyingDue || allowed)
                enter(emptyingDue ? State::BeforeEmptying : State::BeforeSteaming, switchingSeconds);
            break;
        case State::BeforeSteaming:
            if (!allowed || emptyingDue) {
                // Both outputs are still off here. If emptying is due, the next tick leaves Off
                // for BeforeEmptying.
                enter(State::Off);
            } else if (timer == 0) {
                enter(State::Steaming);
            }
            break;
        case State::Steaming:
            if (emptyingDue) {
                enter(State::BeforeEmptying, switchingSeconds);
            } else if (!allowed) {
                enter(State::Off);
            }
            break;
        case State::BeforeEmptying:
            if (timer == 0) enter(State::Emptying, emptyingSeconds);
            break;
        case State::Emptying:
            // Reset() also sets the interval back to 0; otherwise emptying would be due again on
            // the next tick.
            if (timer == 0) Reset();
            break;
    }
}

void YeltSteam::enter(State next, double seconds) {
    state = next;
    timer = seconds;
}

}  // namespace morva::sm::devices
