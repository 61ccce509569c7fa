/*
 * Empties or cleans the pot by playing a list of timed output settings. The constructor marks the
 * pot and plans the stages, Visit() puts one after another into the shared Pot, and the last step
 * looks for leftover water, closes everything and records the result. The caller visits it until
 * it returns true.
 */
#include "sm/devices/steampot/procedure.h"

#include "switchboard/statistics.h"
#include "utils/log.h"

namespace morva::sm::devices::steampot {
namespace {

constexpr Outputs closed;
constexpr Outputs drain{.Drain = true};
constexpr Outputs fill{.WaterIn = true};
constexpr Outputs rinse{.WaterIn = true, .Drain = true};
/// Rods in an empty pot draw nothing.
constexpr Outputs testForWater{.Rods = true};
constexpr double ampsOfLeftoverWater = 1;

}  // namespace

Procedure::Procedure(const Context& context, Pot& pot, Kind kind) : context(context), pot(pot), kind(kind) {
    // Cleared at the start, so the pot does not count as filled even if the procedure is left
    // halfway.
    pot.Initialized = false;
    if (kind == Kind::Emptying) {
        planEmptying();
    } else {
        planCleaning();
    }
    // Emptying with a measurement time of 5 gives 1 + 10 + 40 + 2 + 5 = 58 seconds.
    pot.SteamPause = 1;
    for (const Stage& stage : stages) pot.SteamPause += stage.Seconds;
}

void Procedure::planEmptying() {
    pot.Mark(Flag::Emptying, true);
    // The test has to be the last stage, because finish() reads the current while its rods are
    // still on.
    stages = {{closed, 10}, {drain, 40}, {closed, 2}, {testForWater, pot.Program->MeasurementTime}};
}

void Procedure::planCleaning() {
    pot.Mark(Flag::Cleaning, true);
    if (pot.SoftWater()) {
        // Soft water leaves no scale, and needs what has gathered in it to conduct at all.
        Logf("[steampot] Cleaning soft water");
        stages = {{closed, 10}, {drain, 2}, {closed, 3}};
        return;
    }
    Logf("[steampot] Cleaning hard/neutral water");
    stages = {{closed, 10},      {drain, 20},       {fill, 10, true}, {rinse, 10, true}, {fill, 10, true},
              {rinse, 10, true}, {drain, 20, true}, {closed, 2},      {testForWater, 15}};
}

bool Procedure::Visit(double dt) {
    timer -= dt;
    if (timer > 0) return false;
    // Reached only when the last stage has had its full time. After true it must not be visited
    // again, as that would finish it twice and count a second cleaning.
    if (nextStage == stages.size()) {
        finish();
        return true;
    }
    const Stage& stage = stages[nextStage++];
    pot.Wanted = stage.Wanted;
    pot.Mark(Flag::Flushing, stage.Flushing);
    timer = stage.Seconds;
    return false;
}

void Procedure::finish() {
    // Must come before the outputs are closed. The soft water plan ends with the rods off, so it
    // skips this check.
    if (pot.Wanted.Rods && context.Data.SteampotAmps.Get() > ampsOfLeftoverWater) {
        context.Alarms.Set(alarm::Code::EmptyingFailure);
    }
    pot.Wanted = closed;
    pot.Mark(Flag::Emptying | Flag::Cleaning, false);
    pot.SteamPause = 0;

    if (kind == Kind::Emptying) {
        pot.LastActivity = context.Clock.Wall();
        // A failed write is ignored; the time in memory has already moved on.
        std::ignore = context.Persist.Set(switchboard::LastSteamActivityKey, context.Clock.Unix());
        return;
    }
    dtos::SteamPotStats& counters = context.Data.Counters.SteamPot;
    ++counters.CleanCycles;
    counters.SecsSinceClean = 0;
    Logf("[steampot] Cleaning done");
}

}  // namespace morva::sm::devices::steampot
