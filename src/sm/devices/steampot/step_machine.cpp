/*
 * Runs the pot as a state machine, one step per tick: the timers advance, the current is sampled,
 * then the present step acts on pot.Wanted, which keeps its values until something changes them.
 * Monitor is the hub from which cooling, upkeep, low current and a failed water supply lead away
 * and back. Delays, water pulses and measurements return through the one shared detour, so
 * starting one overwrites the return step of another. pot.Program must be set before Run.
 */
#include "sm/devices/steampot/step_machine.h"

#include <algorithm>
#include <cmath>

#include "switchboard/statistics.h"
#include "utils/log.h"

namespace morva::sm::devices::steampot {
namespace {

constexpr double ticksPerSecond = 10;
constexpr double longestMeasurementSeconds = 3600;
/// What the rods' contactor takes to open or close.
constexpr double contactorSeconds = 0.1;
constexpr double waterSupplyRetrySeconds = 6 * 3600;
/// The drain would freeze in a colder room.
constexpr double minCleaningTemp = 3;
constexpr int fastInitialization = 1;

}  // namespace

void StepMachine::Reset() {
    if (step == Step::ToManyWaterAddCycles) next(Step::Monitor);
}

void StepMachine::Abandon() {
    // Nobody knows how much water an interrupted procedure has left in the pot.
    if (pot.Has(Flag::Cleaning | Flag::Emptying | Flag::Initializing)) needsInit = true;
    procedure.reset();
    // Monitor sets only the rods, so a valve that the dropped step had opened would stay open if
    // Wanted were not cleared here.
    pot.Wanted = {};
    pot.Status = {};
    pot.SteamPause = 0;
    next(Step::Monitor);
}

void StepMachine::Run(double dt, const Visitor& visitor) {
    const Step before = step;
    stepTimer += dt;
    blockTimer = std::max(blockTimer - dt, 0.0);
    sampleAmps();

    runStep(dt, visitor);
    // A step that ends in Monitor gets its decision on the rods in the same tick. The zero dt
    // keeps time spent in the old step out of the door timer.
    if (step == Step::Monitor && before != Step::Monitor) monitor(0, visitor);
    pot.Status.State = static_cast<int>(step);

    if (step == before) return;
    if (step == Step::Emptying) context.Main.AddEvent("steam.emptying", "");
    if (step == Step::Cleaning) context.Main.AddEvent("steam.cleaning", "");
}

void StepMachine::sampleAmps() {
    // Ten samples per second: 1.5 s gives 15, and soft water doubles 4 s to 80 samples.
    amps.SetMaxItems(utils::ToInt(std::ceil(ticksPerSecond * measurementSeconds())));
    const bool rodsOn = context.Data.SteamOn.GetBool();
    // Readings from an earlier heating must not count toward the new peak. A full window therefore
    // also means that the rods have been on for the whole measurement.
    if (rodsOn && !rodsWereOn) amps.Reset();
    if (rodsOn) amps.Add(context.Data.SteampotAmps.Get());
    if (rodsOn != std::exchange(rodsWereOn, rodsOn)) pot.LastActivity = context.Clock.Wall();
}

void StepMachine::runStep(double dt, const Visitor& visitor) {
    switch (step) {
        case Step::Monitor:
            return monitor(dt, visitor);
        case Step::WaitDoneCooling:
            return waitDoneCooling();
        case Step::PostCoolingDelay:
            return postCoolingDelay();
        case Step::ToManyWaterAddCycles:
            return waitForWaterSupply();
        case Step::Emptying:
            return runProcedure(dt, Procedure::Kind::Emptying);
        case Step::Cleaning:
            return runProcedure(dt, Procedure::Kind::Cleaning);
        case Step::AddWater:
            return addWater();
        case Step::AddWater_PreFill:
            return nextAfter(contactorSeconds, Step::AddWater_Fill);
        case Step::AddWater_Fill:
            return pulseWaterValve();
        case Step::AddWater_PostFill:
            return nextAfter(std::max(detour.Seconds, contactorSeconds), detour.Then);
        case Step::MeasurePower:
            pot.Wanted.Rods = true;
            return nextAfter(contactorSeconds, Step::MeasurePower_AfterPreDelay);
        case Step::MeasurePower_AfterPreDelay:
            return finishMeasurement();
        case Step::Delay:
            return nextAfter(detour.Seconds, detour.Then);
        default:
            return runInitializationStep(dt);
    }
}

void StepMachine::next(Step to) {
    step = to;
    // A step counts its time from its own entry. Run adds dt before the step acts, so its first
    // visit already sees one tick.
    stepTimer = 0;
}

void StepMachine::nextAfter(double seconds, Step to) {
    if (stepTimer >= seconds) next(to);
}

void StepMachine::delayAndThen(Step then, double seconds) {
    detour = {then, seconds};
    next(Step::Delay);
}

void StepMachine::fill(Step then, double pauseSeconds) {
    detour = {then, pauseSeconds};
    next(Step::AddWater);
}

void StepMachine::measurePowerAndThen(Step then, double seconds) {
    detour = {then, seconds};
    next(Step::MeasurePower);
}

void StepMachine::monitor(double dt, const Visitor& visitor) {
    const auto& data = context.Data;
    // Off until decided otherwise, so the early returns below leave for their next step with the
    // rods off.
    pot.Wanted.Rods = false;
    if (context.Mode() == Mode::Off) return;

    // Without a current sensor nothing stands in for the level: upkeep and supervision are left
    // out, and the rods follow the request, the door and the cooling wait.
    const bool measured = hasAmpsSensor();
    if (measured && context.Alarms.Has(alarm::Code::WaterSupplySteamSystem)) return next(Step::ToManyWaterAddCycles);
    if (data.CoolingOn.GetBool() && pot.Program->DelayAfterCooling >= 1) return next(Step::WaitDoneCooling);
    if (measured && startUpkeep(visitor)) return;

    const bool doorClosed = data.DoorClosed.GetBool();
    // With a DoorDelayStop of 5 the rods may stay on until the door has been open for 5 s; with 0
    // they go off in the first tick that sees it open.
    doorOpenTime = doorClosed ? 0 : doorOpenTime + dt;
    pot.Wanted.Rods = visitor.RequestSteam && (doorClosed || doorOpenTime < pot.Program->DoorDelayStop);

    if (measured && data.SteamOn.GetBool() && amps.IsFull()) superviseAmps(dt, visitor);
}

bool StepMachine::startUpkeep(const Visitor& visitor) {
    if (pot.CleanRequested || pot.EmptyRequested) {
        // When both are pending, cleaning goes first and the request to empty stays for a later
        // pass.
        const bool clean = std::exchange(pot.CleanRequested, false);
        if (!clean) pot.EmptyRequested = false;
        blockTimer = 0;
        leak = {};
        next(clean ? Step::Cleaning : Step::Emptying);
        return true;
    }
    if (blockTimer > 0) return true;

    const bool steamNeeded = context.Data.HReal.Get() < context.Data.EffectiveHSet.Get();
    const std::optional<double> untilCleaning = secondsUntilCleaning();
    if (!visitor.Meta.PreventSteampotCleaning && !steamNeeded && untilCleaning && *untilCleaning <= 0) {
        Logf("[steampot] Rinsing interval triggered cleaning");
        leak = {};
        delayAndThen(Step::Cleaning, 1);
        return true;
    }
    // Water that has stood too long is changed when steam is next wanted. With 600 s left until
    // cleaning, cleaning takes the place of emptying; with 1200 s it does not.
    if (visitor.RequestSteam && emptyingDue()) {
        constexpr double soonSeconds = 900;
        const bool cleanInstead = untilCleaning && *untilCleaning < soonSeconds;
        if (cleanInstead) {
            Logf("[steampot] Scheduled emptying, but cleaning needed in {:.1f} minutes - doing cleaning instead",
                 *untilCleaning / 60);
        } else {
            Logf("[steampot] Need emptying");
        }
        leak = {};
        delayAndThen(cleanInstead ? Step::Cleaning : Step::Emptying, 1);
        return true;
    }
    if (!std::exchange(needsInit, false)) return false;
    Logf("[steampot] Needs initialization");
    next(Step::InitNewFast);
    return true;
}

void StepMachine::superviseAmps(double dt, const Visitor& visitor) {
    const dtos::ProofingProgram& program = *pot.Program;
    const double peak = amps.Max();
    pot.ConfirmedEmpty = peak < noAmps;

    constexpr double leastHighAmps = 10;
    const double highLimit = 3.0 * program.MinPowerConsumption;
    // The floor matters for small programs: a minimum of 2 A gives a limit of 6, so 10 applies,
    // while a minimum of 5 gives 15.
    const bool high = context.Data.SteampotAmps.Get() >= std::max(highLimit, leastHighAmps);
    // Smooths the yes-or-no over about 2 s. At a dt of 0.1 each tick closes 5 % of the gap, so
    // from zero it takes 20 high ticks in a row to reach 0.63.
    highAmps.Ema += (utils::BoolToFloat(high) - highAmps.Ema) * dt * 0.5;

    if (visitor.RequestSteam && pot.ConfirmedEmpty && !pot.Initialized) {
        leak.LastPowerOk.reset();
        if (program.InitSteampot == fastInitialization) {
            pot.Wanted.Rods = false;
            return next(Step::InitNewFast);
        }
    }
    if (highAmps.Ema >= 0.63 && ++highAmps.Count >= 3) {
        Logf("[steampot] Forcing cleaning. Amps exceeded 3x min power consumption ({:.1f})", highLimit);
        pot.Wanted.Rods = false;
        return next(Step::Cleaning);
    }
    if (peak > program.MaxPowerConsumption) {
        context.Alarms.Set(alarm::Code::MaxSteamAmpere, {.Text = fmt::format("Max power was {:.1f}A", peak)});
        delayAndThen(Step::Cleaning, 1);
    }
    if (peak < program.MinPowerConsumption) return topUp();

    // Keeps the first good moment since the last top-up, not the latest, so that topUp can tell
    // how long the water lasted.
    if (!leak.LastPowerOk) leak.LastPowerOk = context.Clock.Now();
    fillCount = 0;
}

void StepMachine::topUp() {
    if (outOfFills()) return;
    // Taking the time out means that only the first top-up after a good current is judged, not the
    // further pulses for the same shortage. With a minimum of 600 s, water gone after 200 s is a
    // loss and the third in a row sets the alarm; water that lasted 700 s clears count and alarm.
    if (const auto powerOk = std::exchange(leak.LastPowerOk, std::nullopt)) {
        constexpr int lossesThatMeanALeak = 3;
        if (context.Clock.Since(*powerOk) >=
            std::chrono::seconds(context.Alarms.GetSettings()->SteamMinTimeBetweenFillings)) {
            leak.Count = 0;
            context.Alarms.Clear(alarm::Code::EmptyingValveLeaking);
        } else if (++leak.Count >= lossesThatMeanALeak) {
            leak.Count = 0;
            context.Alarms.Set(alarm::Code::EmptyingValveLeaking);
        }
    }
    fill(Step::Monitor, pot.Program->DelayAfterWaterValve);
}

// Pulses add up until superviseAmps sees enough current and zeroes the count. After the alarm it
// starts over, so that filling can be tried again once the wait ends.
bool StepMachine::outOfFills() {
    if (fillCount < context.Alarms.GetSettings()->SteamMaxFillingCycles) return false;
    context.Alarms.Set(alarm::Code::WaterSupplySteamSystem);
    fillCount = 0;
    return true;
}

void StepMachine::waitDoneCooling() {
    pot.Status.Blocked = true;
    pot.Status.End = 0;
    if (context.Data.CoolingOn.GetBool()) return;
    pot.Status.End = context.Clock.Unix() + pot.Program->DelayAfterCooling;
    next(Step::PostCoolingDelay);
}

void StepMachine::postCoolingDelay() {
    // Cooling that resumes starts the whole delay over; the block set in waitDoneCooling holds
    // across both steps.
    if (context.Data.CoolingOn.GetBool()) return next(Step::WaitDoneCooling);
    if (stepTimer < pot.Program->DelayAfterCooling) return;
    pot.Status.Blocked = false;
    pot.Status.End = 0;
    next(Step::Monitor);
}

void StepMachine::waitForWaterSupply() {
    // After six hours the alarm is cleared here, and the same tick goes on as if it had been
    // cleared from outside. The emptying requested below ends by setting needsInit, so the pot is
    // then filled anew.
    if (stepTimer >= waterSupplyRetrySeconds) context.Alarms.Clear(alarm::Code::WaterSupplySteamSystem);
    if (context.Alarms.Has(alarm::Code::WaterSupplySteamSystem)) return;
    pot.PidResetRequested = true;
    pot.EmptyRequested = true;
    next(Step::Monitor);
}

void StepMachine::runProcedure(double dt, Procedure::Kind kind) {
    if (!procedure) procedure.emplace(context, pot, kind);
    if (!procedure->Visit(dt)) return;
    procedure.reset();
    needsInit = true;
    highAmps.Count = 0;
    delayAndThen(Step::Monitor, 1);
}

void StepMachine::addWater() {
    const switchboard::Value& full = context.Data.WaterLevelSensor;
    // A mapped sensor that reads full skips the pulse, which then does not count toward fillCount
    // either.
    if (full.GetBool() && full.IsMapped()) return next(detour.Then);
    pot.Wanted.Rods = false;
    next(Step::AddWater_PreFill);
}

void StepMachine::pulseWaterValve() {
    pot.Wanted.WaterIn = stepTimer < pot.Program->WaterValveOpeningTime;
    if (pot.Wanted.WaterIn) return;
    ++fillCount;
    next(Step::AddWater_PostFill);
}

void StepMachine::finishMeasurement() {
    if (stepTimer < detour.Seconds) return;
    pot.ConfirmedEmpty = amps.Max() < noAmps;
    // Steaming follows that measurement as a rule, so the contactor is spared a cycle.
    if (detour.Then != Step::FillUntilHalfWantedAmps_MeassureDone) pot.Wanted.Rods = false;
    next(detour.Then);
}

std::optional<double> StepMachine::secondsUntilCleaning() const {
    const double hours = pot.Program->SteamPotRinsingInterval;
    // No value means no routine cleaning, unlike zero or less, which means due now. An interval of
    // 10 h with 35400 s counted leaves 600 s.
    if (hours == 0 || context.Data.T.Get() < minCleaningTemp) return std::nullopt;
    return hours * 3600 - static_cast<double>(context.Data.Counters.SteamPot.SecsSinceClean);
}

bool StepMachine::emptyingDue() {
    // After a restart the stored moment stands in until there is newer activity, which is why wall
    // time is used. With nothing stored the water's age is unknown, and emptying counts as due.
    if (!pot.LastActivity) {
        const auto stored = context.Persist.Get<std::int64_t>(switchboard::LastSteamActivityKey);
        if (!stored) return true;
        pot.LastActivity = platform::FromUnix(*stored);
    }
    return platform::ToSeconds(context.Clock.Wall() - *pot.LastActivity) >= pot.Program->InactiveBeforeEmptying * 3600;
}

bool StepMachine::hasAmpsSensor() const {
    return context.Data.Simulate.GetBool() || context.Data.SteampotAmps.IsMapped();
}

double StepMachine::measurementSeconds() const {
    const double seconds = pot.Program->MeasurementTime * (pot.SoftWater() ? 2.0 : 1.0);
    return utils::Clamp(seconds, shortestMeasurementSeconds, longestMeasurementSeconds);
}

}  // namespace morva::sm::devices::steampot
