/*
 * Runs a heated defrost as a fixed sequence of stages, driven by one Visit per tick until Visit
 * returns true. Each stage function reports whether it is over, and enter then clears the timer,
 * the progress, the heaters and the coils' reached flags before the next stage begins. What the
 * coils measure goes into the lesson's cycle entries; they are recorded at the end of the drip,
 * where they also decide whether a remedial defrost is put into the plan.
 */
#include "sm/storage/defrost/active_run.h"

#include <algorithm>

#include "sm/storage/mean.h"
#include "utils/fault.h"
#include "utils/log.h"

namespace morva::sm::storage::defrost {
namespace {

using Entry = learning::DefrostHistoryEntry;

// Takes the program by value, so that fitting it to the evaporator count leaves the caller's
// program as it was.
dtos::DefrostProgram padded(dtos::DefrostProgram program, int evaporatorCount) {
    program.UpdateEvapCount(evaporatorCount);
    return program;
}

}  // namespace

// The order of the members matters here: program must be ready before lesson, which takes its time
// limit from the padded copy.
ActiveAdaptiveRun::ActiveAdaptiveRun(Climate& climate, Plan& plan, Experience& experience,
                                     const dtos::DefrostProgram& defrostProgram, bool remedial)
    : climate(climate),
      plan(plan),
      program(padded(defrostProgram, climate.Data.NumEvaps)),
      remedial(remedial),
      lesson(climate, plan, experience, program.HeatLow.MaxTime) {
    Logf("[storage] Starting active adaptive defrost cycle ({} evaporators)", climate.Data.NumEvaps);
    climate.AddEvent("active_defrost.begin");
    lesson.Prepare();
    // Each coil keeps a reference to its entry in lesson.Cycles, so nothing may reallocate that
    // list once the coils exist.
    for (int i = 0; i < std::ssize(lesson.Cycles); ++i) {
        coils.emplace_back(i, climate.Data.Evaporators.at(i), program, lesson.Cycles[i]);
    }
    enter(Stage::PreHeating);
}

bool ActiveAdaptiveRun::Visit(double dt, Visitor& visitor) {
    // Withdrawn before the stage runs, so that preCool can ask for it again; done later, this
    // would undo that request.
    visitor.RequestCooling = false;
    // A stage that ends hands over within the same tick, and the next one runs at once with the
    // same dt. The heaters are thus updated with the wishes of the stage that is still going.
    while (runStage(dt, visitor)) {
        if (!enterNextStage()) {
            release();
            Logf("[storage] Completed active adaptive defrost cycle");
            climate.AddEvent("active_defrost.end");
            return true;
        }
    }
    heaters.Update(dt, visitor);
    return false;
}

// The lesson is recorded only at the end of the drip, so an earlier abort never gets that far.
void ActiveAdaptiveRun::Abort() {
    release();
    Logf("[storage] Active adaptive defrost cycle aborted");
    climate.AddEvent("active_defrost.cancel");
}

bool ActiveAdaptiveRun::enterNextStage() {
    if (stage == Stage::Finalizing) return false;
    if (stage == Stage::Drip && plan.StandbyAfter) {
        Logf("[storage] Standby requested: skipping pre-cooling and finalizing phases");
        return false;
    }
    // Relies on the stages being numbered without gaps in their running order: Drip is 4, so
    // adding 1 gives PreCooling.
    enter(static_cast<Stage>(static_cast<int>(stage) + 1));
    return true;
}

void ActiveAdaptiveRun::enter(Stage next) {
    stage = next;
    // The origin is not cleared here. The stages that measure from it set it below, while HeatHigh
    // and Drip go by time alone.
    timer = progress = 0;
    heaters.Reset();
    for (Coil& coil : coils) coil.BeginPhase();
    // From the heating until the coils are cold again, the fans would blow heat and water into the room.
    climate.Fan.SpeedOverride = 0;

    switch (stage) {
        case Stage::PreHeating:
            announce("Pre-heating");
            // A negative speed in the program stands for no override, so the fan is then not
            // forced to any speed.
            climate.Fan.SpeedOverride = program.PreHeating.FanSpeed;
            if (program.PreHeating.FanSpeed < 0) climate.Fan.SpeedOverride.reset();
            origin = climate.LowestEvapTemp().value_or(0);
            break;
        case Stage::HeatHigh:
            announce("Heat high (adaptive)");
            break;
        case Stage::HeatLow:
            announce("Heat low (multi-factor adaptive)");
            origin = largest(&Coil::Deficit);
            break;
        case Stage::Drip:
            announce("Drip time");
            // Marked as the heating ends and not at the end of the run, so an abort during the
            // drip or later does not take it back. It also happens when the low heat ran out of
            // time.
            plan.MarkIceMelted();
            break;
        case Stage::PreCooling:
            announce("Pre-cooling");
            origin = largest(&Coil::Excess);
            break;
        case Stage::Finalizing:
            announce("Finalizing");
            climate.Fan.SpeedOverride.reset();
            origin = climate.RoomTemp() - climate.TSet;
            break;
    }
}

void ActiveAdaptiveRun::announce(std::string_view title) const {
    Logf("[storage] Defrost phase {}: {}", *Phase(), title);
    climate.AddEvent(fmt::format("active_defrost.phase{}", *Phase()));
}

void ActiveAdaptiveRun::release() {
    heaters.Reset();
    climate.Fan.SpeedOverride.reset();
}

bool ActiveAdaptiveRun::runStage(double dt, Visitor& visitor) {
    timer += dt;
    // Checked before the stage runs, so a door that is open on the very tick that ends the heating
    // still counts.
    if (climate.DoorOpen() && (stage == Stage::HeatHigh || stage == Stage::HeatLow)) lesson.DoorOpened = true;
    switch (stage) {
        case Stage::PreHeating:
            return preHeat();
        case Stage::HeatHigh:
            return heatHigh();
        case Stage::HeatLow:
            return heatLow(dt);
        case Stage::Drip:
            return drip();
        case Stage::PreCooling:
            return preCool(visitor);
        case Stage::Finalizing:
            return finalize(dt, visitor);
    }
    utils::AssertNotReached();
}

// The fans bring the coils up to nearly the room's temperature, which costs no heat.
bool ActiveAdaptiveRun::preHeat() {
    // The program gives a distance below the room's temperature, so the target moves with the
    // room: at -18 °C with a distance of 3 it is -21 °C.
    const double target = climate.RoomTemp() - program.PreHeating.T;
    if (const std::optional<double> coldest = climate.LowestEvapTemp()) {
        // The origin follows the coldest reading down, so that progress is measured from the
        // lowest point. With an origin of -30, a target of -21 and the coldest coil now at -24,
        // the share is 6 of 9.
        origin = std::min(origin, *coldest);
        raiseProgress(share(*coldest - origin, target - origin));
    }
    raiseProgress(share(timer, 60 * program.PreHeating.MaxTime));

    // Tested before the check for an empty list, so that a cabinet without evaporators still
    // leaves this stage by time.
    if (timeIsUp(program.PreHeating.MaxTime)) {
        Logf("[storage] Defrost phase 1: Pre-heating timeout");
        return true;
    }
    // An empty list would pass allReached, and the stage would end on its first tick.
    if (coils.empty()) return false;
    for (Coil& coil : coils) {
        // The flag stays set for the rest of the phase, so the coils need not all be warm at the
        // same moment.
        if (coil.Temp() >= target) coil.ReachTarget(1);
    }
    if (allReached()) {
        Logf("[storage] Defrost phase 1: Pre-heating completed - all evaporators reached target");
        return true;
    }
    heaters.HeatDrain(program.PreHeating);
    return false;
}

// Runs for its full time whatever the coils do; one that gets too warm only has its own heater cut
// off.
bool ActiveAdaptiveRun::heatHigh() {
    progress = share(timer, 60 * program.HeatHigh.Time);
    if (timeIsUp(program.HeatHigh.Time)) {
        Logf("[storage] Defrost phase 2: Heat high completed");
        return true;
    }
    heaters.HeatDrain(program.HeatHigh);
    for (Coil& coil : coils) coil.HeatHigh(heaters, timer);
    return false;
}

bool ActiveAdaptiveRun::heatLow(double dt) {
    // The coil farthest from its stop temperature sets the pace. If the largest deficit was 12 at
    // the start and is 6 now, the share is 6 of 12.
    raiseProgress(share(origin - largest(&Coil::Deficit), origin));
    raiseProgress(share(timer, 60 * program.HeatLow.MaxTime));

    // Comes before the coils' tick, so GiveUp still finds the readings that the last HeatLow left
    // behind.
    if (timeIsUp(program.HeatLow.MaxTime)) {
        for (Coil& coil : coils) coil.GiveUp(timer);
        climate.Context.Alarms.Set(alarm::Code::DefrostDurationTooLong);
        Logf("[storage] Defrost phase 3: Max time exceeded");
        return true;
    }
    heaters.HeatDrain(program.HeatLow);
    for (Coil& coil : coils) coil.HeatLow(heaters, dt, timer);
    if (!allReached()) return false;

    Logf("[storage] Defrost phase 3: All evaporators reached stop temperature");
    // Without evaporators allReached is true at once, and taking the minimum and maximum of an
    // empty list would be undefined.
    if (!coils.empty()) logCompletionTimes();
    return true;
}

bool ActiveAdaptiveRun::drip() {
    // A coil can go on warming after its heater is off, so its peak is followed through the drip
    // as well.
    for (Coil& coil : coils) coil.TrackPeak();
    progress = share(timer, 60 * program.DripTime.Time);
    if (!timeIsUp(program.DripTime.Time)) {
        heaters.HeatDrain(program.DripTime);
        return false;
    }
    Logf("[storage] Defrost phase 4: Time completed. Peak temps: {}",
         learning::PerEvaporator(lesson.Each(&Entry::PeakEvapTemp), 1, "°C"));
    // The peaks are final now. Waiting for the end of the run would not do any better, since a
    // standby request ends it right after this stage.
    lesson.Record();
    considerRemedial();
    return true;
}

// The last drops freeze to the coils before the fans can carry them into the room.
bool ActiveAdaptiveRun::preCool(Visitor& visitor) {
    visitor.RequestCooling = true;
    raiseProgress(share(origin - largest(&Coil::Excess), origin));

    if (timeIsUp(program.PreCooling.MaxTime)) {
        climate.Context.Alarms.Set(alarm::Code::DefrostFault);
        Logf("[storage] Defrost phase 5: Max time exceeded");
        return true;
    }
    for (Coil& coil : coils) {
        // A coil exactly at its target does not count yet; it has to be below it.
        if (coil.Excess() < 0) coil.ReachTarget(5);
    }
    if (allReached()) {
        Logf("[storage] Defrost phase 5: All evaporators reached setpoint");
        return true;
    }
    heaters.HeatDrain(program.PreCooling);
    return false;
}

bool ActiveAdaptiveRun::finalize(double dt, Visitor& visitor) {
    constexpr double maxMinutes = 10;

    // With the room 6 degrees above the setpoint at the start and 3 degrees now, the share is 3 of
    // 6.
    raiseProgress(share(origin - (climate.RoomTemp() - climate.TSet), origin));
    raiseProgress(share(timer, 60 * maxMinutes));

    if (timeIsUp(maxMinutes)) {
        Logf("[storage] Defrost phase 6: Timeout reached");
        return true;
    }
    if (!climate.Compressor.CoolTo(climate.TSet, dt, visitor)) return false;
    Logf("[storage] Defrost phase 6: Room temperature reached setpoint");
    return true;
}

bool ActiveAdaptiveRun::allReached() const {
    return std::ranges::all_of(coils, &Coil::Reached);
}

// Starting from 0 makes a coil that is past its target count as no distance: 4 and -3 give 4, and
// -1 and -3 give 0.
double ActiveAdaptiveRun::largest(double (Coil::*distance)() const) const {
    double most = 0;
    for (const Coil& coil : coils) most = std::max(most, (coil.*distance)());
    return most;
}

void ActiveAdaptiveRun::logCompletionTimes() const {
    const std::vector<double> times = lesson.Each(&Entry::CompletionTime);
    const auto [first, last] = std::ranges::minmax(times);
    Mean mean;
    for (const double seconds : times) mean.Add(seconds);
    Logf("[storage] Defrost phase 3: Completion times - min: {:.1f}s, max: {:.1f}s, avg: {:.1f}s, spread: {:.1f}s",
         first, last, mean.Value(), last - first);
}

// A coil that hardly rose above freezing while it dripped is being held down by ice that is still there.
void ActiveAdaptiveRun::considerRemedial() {
    constexpr double clearPeak = 6;
    constexpr std::chrono::hours remedialAfter = 3h;

    // Picks the first match in coil order. Both bounds are exclusive: a peak of 5.9 is reported,
    // while 6 counts as clear and 0 or less is passed over.
    const auto low = std::ranges::find_if(
        lesson.Cycles, [](const Entry& cycle) { return cycle.PeakEvapTemp > 0 && cycle.PeakEvapTemp < clearPeak; });
    if (low == lesson.Cycles.end()) return;

    const std::string finding = fmt::format("Evap{} peak {:.1f}°C < {:.0f}°C threshold",
                                            low - lesson.Cycles.begin() + 1, low->PeakEvapTemp, clearPeak);
    if (remedial) {
        Logf("[storage] {} after a remedial defrost: not repeated", finding);
        return;
    }
    plan.RemedialAt = climate.Context.Clock.Wall() + remedialAfter;
    const std::string text =
        fmt::format("{} - residual ice likely, remedial defrost scheduled in {}h", finding, remedialAfter.count());
    Logf("[storage] {}", text);
    climate.AddEvent("defrost.remedial_scheduled", text);
}

}  // namespace morva::sm::storage::defrost
