/*
 * Runs shock-freeze cycles through the steps PreBlastCycle, BlastCycle and PostBlastCycle. Text
 * commands start, stop, adjust or acknowledge a cycle, and Visit moves it on, until the time is up
 * or the core probe reaches its target. `running` and `climate.Step` have to agree; Reset brings
 * both back to idle. The times published in `climate.Data.SF` are also the source of the result's
 * start time, so the result has to be built before Reset clears them.
 */
#include "sm/storage/variants/shock_freeze.h"

#include <algorithm>

#include "utils/log.h"
#include "utils/text.h"

namespace morva::sm::storage {
namespace {

using switchboard::NoValue;

bool blocksCycle(Step step) {
    return step == Step::Defrost || step == Step::Humidify;
}

}  // namespace

double SFVariant::EffectiveTSet() const {
    // The cycle's own temperature applies only during the blast itself, not in the steps before
    // and after it.
    return climate.Step == Step::BlastCycle ? cycle.T : climate.TSet;
}

std::optional<Result<>> SFVariant::HandleCommand(std::string_view text) {
    const std::vector<std::string_view> words = utils::Split(text, " ");
    const std::string_view name = words.front();
    const Arguments arguments = std::span(words).subspan(1);

    if (name == "SF_Start_Cycle") return startCycle(arguments);
    if (name == "SF_Stop_Cycle") return stopCycle();
    if (name == "SF_Adjust_Cycle_Time") return adjustCycleTime(arguments);
    // An empty optional says that the command is not one of these, which differs from a command
    // that was recognised and failed.
    if (name != "SF_Ack_Cycle") return std::nullopt;
    acknowledge();
    return Result<>();
}

void SFVariant::Reset() {
    // Leaves other steps alone, so a reset doesn't break off a defrost, for example.
    if (IsBlast(climate.Step)) climate.Step = Step::Monitor;
    running = false;
    cycleTimer = 0;
    cooling = false;
    acknowledge();
    climate.Data.SF.CycleEndTime.Set(0);
    climate.Data.SF.CycleTotalTime.Set(0);
    climate.Data.SF.ProbeStart.Set(NoValue);
}

void SFVariant::Visit(double dt, Visitor& visitor) {
    climate.Data.SF.BlastCycleBlocked.SetBool(blocksCycle(climate.Step));
    // Runs whether or not a cycle is active, since the signal is raised only after the cycle has
    // ended.
    if (signalTime) holdSignal(dt);

    if (!running) {
        // A blast step without a running cycle has no handler that would move it on, so the
        // cabinet would stay in it.
        if (!IsBlast(climate.Step)) return;
        Logf("[storage/{}] SF cycle is not active but controller is in step {}. Resetting to monitor.",
             climate.Saved.Slot(), static_cast<int>(climate.Step));
        climate.Step = Step::Monitor;
    } else if (climate.Step == Step::PreBlastCycle) {
        stepPreBlast();
    } else if (climate.Step == Step::BlastCycle) {
        stepBlast(dt, visitor);
    } else if (climate.Step == Step::PostBlastCycle) {
        stepPostBlast();
    }
}

Result<> SFVariant::startCycle(Arguments arguments) {
    if (arguments.empty()) return Fail("SF_Start_Cycle command requires 1 argument: sfIndex");
    const std::optional<std::int64_t> index = utils::ParseInt<std::int64_t>(arguments.front());
    if (!index) return Fail("SF_Start_Cycle command requires sfIndex to be an integer");
    // All checks come before the first change, so a refused start leaves the current state and an
    // earlier result untouched.
    if (blocksCycle(climate.Step)) {
        return Fail("cannot start shock-freezer cycle: controller is in defrost or humidify step");
    }
    Logf("[storage/{}] SF_Start_Cycle invoked. sfIndex={}", climate.Saved.Slot(), *index);
    const std::vector<dtos::CycleConfig>& cycles = climate.Program->SF.Cycles;
    if (*index < 0 || *index >= std::ssize(cycles)) {
        return Fail("invalid sfIndex: must be between 0 and {}", std::ssize(cycles) - 1);
    }
    cycleIndex = static_cast<int>(*index);
    // A copy, so adjusting the time later changes this run and not the program.
    cycle = cycles[cycleIndex];
    // Stays in force if the time runs out without a probe reading; stepBlast replaces it in the
    // other cases.
    endReason = "time";
    acknowledge();
    running = true;
    climate.Step = Step::PreBlastCycle;
    return {};
}

Result<> SFVariant::stopCycle() {
    if (climate.Step != Step::BlastCycle) {
        return Fail("cannot stop shock-freezer cycle: controller is not in blast cycle");
    }
    Logf("[storage/{}] SF_Stop_Cycle invoked", climate.Saved.Slot());
    // A stopped cycle goes straight to idle without PostBlastCycle, so it leaves neither a result
    // nor a signal.
    Reset();
    return {};
}

Result<> SFVariant::adjustCycleTime(Arguments arguments) {
    constexpr double minSecondsLeft = 10;

    if (arguments.empty()) return Fail("SF_Adjust_Cycle_Time command requires 1 argument: deltaSeconds");
    const std::optional<double> delta = utils::ParseDouble(arguments.front());
    // Checks the sum as well, since a huge or non-finite delta would leave a cycle without a
    // usable end.
    if (!delta || !std::isfinite(cycle.CycleTime + *delta)) {
        return Fail("SF_Adjust_Cycle_Time command requires deltaSeconds to be a number");
    }
    if (climate.Step != Step::PreBlastCycle && climate.Step != Step::BlastCycle) {
        return Fail("cannot adjust shock-freezer cycle time: no cycle is running");
    }
    // At least 10 seconds remain: with a time of 3600, 600 elapsed and a delta of -3500, the sum
    // of 100 is raised to 610.
    cycle.CycleTime = std::max(cycle.CycleTime + *delta, cycleTimer + minSecondsLeft);
    publishTimes();
    Logf("[storage/{}] SF_Adjust_Cycle_Time invoked. delta={:.0f} newCycleTime={:.0f}", climate.Saved.Slot(), *delta,
         cycle.CycleTime);
    return {};
}

void SFVariant::acknowledge() {
    signalTime.reset();
    climate.Data.SF.CycleComplete.Set(0);
    climate.Context.Objects.SFCycleResult.Clear();
}

void SFVariant::stepPreBlast() {
    cycleTimer = 0;
    publishTimes();
    climate.Data.SF.ProbeStart.Set(climate.Data.SF.Probe.Get());
    // Only logs. The fallback follows from stepBlast, which skips the target while there is no
    // reading; one that appears later counts again.
    if (cycle.IsProbeMode() && !coreTemp()) {
        Logf("[storage/{}] SF probe cycle {} started without a probe reading, falling back to time",
             climate.Saved.Slot(), utils::Quote(cycle.Name));
    }
    climate.Step = Step::BlastCycle;
}

void SFVariant::stepBlast(double dt, Visitor& visitor) {
    cycleTimer += dt;
    const std::optional<double> core = coreTemp();
    // Time is checked before the target, so if both are met on the same tick the reason is
    // "limit".
    if (cycleTimer >= cycle.CycleTime) {
        if (core) endReason = "limit";
        climate.Step = Step::PostBlastCycle;
    } else if (core && *core <= cycle.ProbeT) {
        Logf("[storage/{}] SF probe target reached ({:.1f} <= {:.1f})", climate.Saved.Slot(), *core, cycle.ProbeT);
        endReason = "target";
        climate.Step = Step::PostBlastCycle;
    } else {
        visitor.BlastFan = cycle.FanSpeed;
        coolWithHysteresis(dt, visitor);
    }
}

void SFVariant::stepPostBlast() {
    // Order matters: Reset clears the times and the probe start that the result needs, and it also
    // withdraws the signal and the shown result, so these can be set only afterwards.
    const dtos::SFCycleResult outcome = result();
    Reset();
    climate.Data.SF.CycleComplete.Set(1);
    climate.Context.Objects.SFCycleResult.Set(outcome);
    signalTime = 0;
}

void SFVariant::coolWithHysteresis(double dt, Visitor& visitor) {
    // Once cooling has begun, the start condition is no longer asked; it goes on until CoolTo
    // reports the stop temperature reached.
    if (!cooling && !climate.WantsCooling(cycle.T)) return;
    cooling = !climate.Compressor.CoolTo(climate.StopTemp(cycle.T), dt, visitor);
}

// An opened door shows that somebody has come for the goods. The result stays on the screen either way.
void SFVariant::holdSignal(double dt) {
    constexpr double holdSeconds = 300;

    *signalTime += dt;
    // Ends at the first open door or after 300 seconds, whichever comes first.
    if (!climate.DoorOpen() && *signalTime < holdSeconds) return;
    signalTime.reset();
    climate.Data.SF.CycleComplete.Set(0);
}

std::optional<double> SFVariant::coreTemp() const {
    const double reading = climate.Data.SF.Probe.Get();
    if (!cycle.IsProbeMode() || reading == NoValue) return std::nullopt;
    return reading;
}

void SFVariant::publishTimes() {
    const auto now = static_cast<double>(climate.Context.Clock.Unix());
    // With 600 of 3600 seconds elapsed, the end lies 3000 seconds from now.
    climate.Data.SF.CycleEndTime.Set(now + cycle.CycleTime - cycleTimer);
    climate.Data.SF.CycleTotalTime.Set(cycle.CycleTime);
}

dtos::SFCycleResult SFVariant::result() const {
    const auto& shown = climate.Data.SF;
    // The start time is the published end less the total. Published at 10000 with 600 of 3600
    // seconds elapsed, the end is 13000 and the start 9400. An adjustment shifts end and total
    // alike, so the start stays put.
    return {.Cycle = cycleIndex,
            .Name = cycle.Name,
            .Reason = std::string(endReason),
            .StartTime = utils::ToInt<std::int64_t>(shown.CycleEndTime.Get() - shown.CycleTotalTime.Get()),
            .EndTime = climate.Context.Clock.Unix(),
            .T = cycle.T,
            .Fan = cycle.FanSpeed,
            .ProbeT = cycle.IsProbeMode() ? cycle.ProbeT : NoValue,
            .ProbeStart = shown.ProbeStart.Get(),
            .ProbeEnd = shown.Probe.Get(),
            .Air = climate.RoomTemp()};
}

}  // namespace morva::sm::storage
