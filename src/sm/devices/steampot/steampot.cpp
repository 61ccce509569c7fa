/*
 * Runs the step machine on each visit, hands the outputs it wants to the visitor, and publishes
 * status and pause. The machine reads pot.Program without a check, so it may run only past the
 * guard in Visit; otherwise the pot sleeps. Operator requests are just flags in the shared pot,
 * which the machine takes up when it monitors.
 */
#include "sm/devices/steampot/steampot.h"

#include <algorithm>
#include <cmath>

#include "utils/log.h"

namespace morva::sm::devices {

void Steampot::Config(std::shared_ptr<const dtos::ProofingProgram> program) {
    pot.Program = std::move(program);
    missingProgramLogged = false;
    if (pot.Program) {
        context.Data.AmpsSetpoint.Set(pot.Program->MinPowerConsumption);
    } else {
        context.Objects.SteampotStatus.Clear();
    }
}

void Steampot::Reset() {
    pot.SteamPause = 0;
    machine.Reset();
}

Result<> Steampot::request(bool& pending) {
    if (!pot.Program) return Fail("no proofing program active");
    pending = true;
    return {};
}

void Steampot::Visit(double dt, Visitor& visitor) {
    if (!pot.Program || !pot.Program->SteamSystems.Internal) return sleep();

    pot.SteamPause = std::max(pot.SteamPause - dt, 0.0);
    machine.Run(dt, visitor);
    visitor.Steam = pot.Wanted.Rods;
    visitor.SteamWaterIn = pot.Wanted.WaterIn;
    visitor.SteamWaterOut = pot.Wanted.Drain;

    context.Data.SteampotInitialized.SetBool(pot.Initialized);
    context.Objects.SteampotStatus.Set(pot.Status);
    showPause();

    const bool on = context.Data.SteamOn.GetBool();
    // The first visit compares the reading with itself, so rods found on at start-up do not count
    // as just started.
    rodsChanged = on != rodsOn.value_or(on);
    rodsOn = on;
}

void Steampot::sleep() {
    if (!pot.Program && !std::exchange(missingProgramLogged, true)) {
        Logf("[steampot] No proofing program active. Going to sleep.");
    }
    // A pot that fell asleep busy or blocked would keep the other steam generators off for good.
    machine.Abandon();
    rodsChanged = false;
    // Must follow Abandon, which zeroes the pause, so that the shown end is cleared.
    showPause();
    context.Objects.SteampotStatus.Clear();
}

void Steampot::showPause() const {
    switchboard::Value& end = context.Data.SteamPause;
    if (pot.SteamPause <= 0) {
        end.Set(0);
    } else if (!end.GetBool()) {
        // Written once per pause, as a moment: 90.7 s left gives now plus 90 s.
        end.Set(static_cast<double>(context.UnixAfter(std::trunc(pot.SteamPause))));
    }
}

}  // namespace morva::sm::devices
