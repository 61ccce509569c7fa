/*
 * Carries a defrost from order to end. Commands leave an order behind, BeginTick turns a stop into
 * the stopping flag, Check asks the decision and starts a run, and StepDefrost drives that run
 * until finish picks the next step. BeginTick has to come first in a tick, because StepDefrost and
 * finish read the flag that it sets. The plan is shared with the decision, the ice watch and the
 * run, so it is renewed after the changes made here to what it rests on.
 */
#include "sm/storage/defrost/engine.h"

#include <algorithm>
#include <cmath>

#include "sm/storage/defrost/active_run.h"
#include "sm/storage/defrost/natural_runs.h"
#include "utils/fault.h"
#include "utils/log.h"

namespace morva::sm::storage::defrost {
namespace {

std::shared_ptr<const dtos::DefrostProgram> defaultProgram(const Context& context) {
    auto program = context.Main.GetProgram<dtos::DefrostProgram>("default");
    utils::Assert(program != nullptr, "No defrost program found");
    return program;
}

}  // namespace

Engine::Engine(Climate& climate, Experience& experience, bool disabled)
    : climate(climate),
      experience(experience),
      plan(climate),
      decision(climate, plan, experience, disabled),
      iceWatch(climate, plan, experience),
      program(defaultProgram(climate.Context)) {}

// LoadLast comes before iceWatch.Enter, which may replace the loaded time with the present one
// when the coils are warm. Renew comes last, when that time is settled.
void Engine::Enter() {
    plan.LoadLast();
    // Left by older versions.
    climate.Saved.Delete("DefrostPending");
    climate.Saved.Delete("LastDefrostWasSkipped");
    decision.Load();
    iceWatch.Enter();
    plan.Renew();
}

void Engine::Leave() {
    if (run) run->Abort();
    dropRun();
    climate.Data.HasActiveDefrost.Set(0);
    climate.Data.NextDefrostTime.Set(0);
}

void Engine::Configure() {
    plan.Renew();
    iceWatch.ShowEstimate();

    const bool automatic = !decision.IsDisabled() && !climate.Traits.NoAutoDefrost;
    // Stays off for natural defrosts, and for adaptive ones that would not start by themselves.
    climate.Data.HasActiveDefrost.SetBool(automatic && plan.IsAdaptive());
    if (automatic) {
        Logf("[storage] Defrost type: {}", dtos::String(plan.Type()));
        plan.LogNext("Next defrost time");
    } else if (decision.IsDisabled()) {
        Logf("[storage] Defrost is disabled by configuration");
    } else {
        Logf("[storage] Automatic defrost is disabled by variant");
    }
}

void Engine::ReplaceConfig(const Program& old, const Program& next) {
    // A change to some other program is ignored. If the successor is not a defrost program, the
    // default takes its place.
    if (!IsSame(old, program)) return;
    const auto saved = As<dtos::DefrostProgram>(next);
    program = saved ? saved : defaultProgram(climate.Context);
}

void Engine::BeginTick(double dt) {
    // Assigned afresh on each tick, so a stop order acts for one tick, whether or not a defrost is
    // running. A start order is left in place for Check.
    stopping = order == Order::Stop;
    if (stopping) {
        order = Order::None;
    } else if (climate.Step == Step::Defrost && climate.Devices.System.RoomOverheating()) {
        Logf("[storage] Room overheating - stopping defrost");
        stopping = true;
    }
    iceWatch.Visit(dt);
}

void Engine::Check(double dt) {
    // The start order is used up here even if the defrost has to wait. Request.Forced then carries
    // it on, and keeps StandbyAfter alive until the start.
    if (decision.ShouldStart(dt, std::exchange(order, Order::None) == Order::Start)) {
        start();
    } else if (!plan.Request.Forced) {
        // The standby that was ordered with a defrost that never came must not follow some later one.
        plan.StandbyAfter = false;
    }
}

void Engine::StepDefrost(double dt, Visitor& visitor) {
    visitor.RunFreezer = true;
    if (run && stopping) {
        // An aborted run is not visited again and goes straight to finish, as does one whose Visit
        // returns true.
        run->Abort();
    } else if (run && !run->Visit(dt, visitor)) {
        visitor.DefrostActive = true;
        return publishStatus();
    }
    finish();
}

std::optional<Result<>> Engine::HandleCommand(std::string_view text) {
    if (text == "defrost.start") return orderStart(false);
    if (text == "defrost.start standby") return orderStart(true);
    if (text == "defrost.reset_calc") return resetCalculation();
    if (text == "defrost.stop") {
        plan.StandbyAfter = false;
        // Replaces a start order that Check has not yet seen. It is accepted even when no defrost
        // is running.
        order = Order::Stop;
    } else if (text == "defrost.recalc_next") {
        plan.Renew();
        plan.LogNext("Recalculated next defrost time");
    } else {
        return std::nullopt;
    }
    return Result<>();
}

void Engine::start() {
    // Reading the remedial mark also clears it, so it counts for this start alone. It is handed on
    // to the run, which cannot find it in the plan any more.
    const bool remedial = std::exchange(plan.RemedialAt, std::nullopt).has_value();
    climate.Compressor.CancelStart();
    run = newRun(remedial);
    // Leaves before the cooler and the step are touched, so the controller stays in its present
    // step.
    if (!run) {
        Logf("[storage] Unknown defrost type: {}", dtos::String(plan.Type()));
        return;
    }
    status = {.Type = plan.Type(), .StartTime = climate.Context.Clock.Unix()};
    publishStatus();
    climate.Devices.Cooler.SetDefrostActive(true);
    climate.Step = Step::Defrost;
    plan.Renew();
}

std::unique_ptr<Run> Engine::newRun(bool remedial) {
    switch (plan.Type()) {
        case dtos::DefrostType::NaturalTime:
            return std::make_unique<NaturalTimeRun>(climate, plan);
        case dtos::DefrostType::NaturalSensor:
            return std::make_unique<NaturalSensorRun>(climate, plan);
        case dtos::DefrostType::ActiveAdaptive:
            return std::make_unique<ActiveAdaptiveRun>(climate, plan, experience, *program, remedial);
        default:
            return nullptr;
    }
}

void Engine::publishStatus() {
    status.Phase = run->Phase();
    // Rounded to hundredths, then held between 0 and 1: 0.456 is shown as 0.46, and -0.2 as 0. A
    // NaN also becomes 0, because std::max keeps its first argument when the comparison fails.
    status.Progress = std::min(1.0, std::max(0.0, std::round(run->Progress() * 100) / 100));
    status.AfterAction = plan.StandbyAfter ? "standby" : "continue";
    climate.Context.Objects.DefrostStatus.Set(status);
}

// Also called from Leave, where there may be no run. The cooler is then left alone, but the status
// is cleared all the same.
void Engine::dropRun() {
    if (run) climate.Devices.Cooler.SetDefrostActive(false);
    run.reset();
    climate.Context.Objects.DefrostStatus.Clear();
}

void Engine::finish() {
    dropRun();
    plan.Renew();
    iceWatch.DefrostEnded();
    // The wish for standby is used up either way. A stop for overheating does not clear it
    // beforehand, so the test of stopping is what keeps the controller from switching off a room
    // that is too warm.
    if (std::exchange(plan.StandbyAfter, false) && !stopping) {
        // The step stays, so that nothing starts in the one tick that is left.
        climate.Context.Main.SwitchMode({.Mode = Mode::Off});
        return;
    }
    // A heated defrost ends with the compressor running, which had better finish its work than start again.
    const bool keepCooling = plan.IsAdaptive() && climate.RoomTemp() > climate.StopTemp(climate.TSet);
    climate.Step = keepCooling ? Step::Cooling : Step::Monitor;
}

// Refusals are told to the operator at once. Success means only that the order is noted: the
// decision may still make it wait.
Result<> Engine::orderStart(bool thenStandby) {
    if (plan.Type() == dtos::DefrostType::None) return Fail("defrost is not enabled for the current program");
    if (climate.Step == Step::Defrost) return Fail("defrost is already running");
    if (climate.Devices.System.RoomOverheating()) {
        return Fail("cannot start defrost while the room is overheating (alarm 35)");
    }
    if (IsBlast(climate.Step)) return Fail("cannot start defrost while a blast cycle is running");
    plan.StandbyAfter = thenStandby;
    order = Order::Start;
    return {};
}

Result<> Engine::resetCalculation() {
    constexpr int plausibleCount = 100;

    if (!plan.IsAdaptive()) return Fail("defrost.reset_calc command is only valid for ActiveAdaptive defrost type");
    // A configured count of 250 is cut to 100, and a negative one becomes 0.
    const int count = std::clamp(climate.Context.Config.General()->General.EvaporatorCount, 0, plausibleCount);
    experience.Ice.Clear(count);
    experience.Learned.Clear(count);
    // The last defrost and any open request are dropped before Renew, so the new plan does not
    // build on them.
    plan.ForgetLast();
    plan.Request = {};
    plan.Renew();
    climate.AddEvent("defrost.reset_calc", "Defrost calculation and history cleared");
    return {};
}

}  // namespace morva::sm::storage::defrost
