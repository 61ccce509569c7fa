// How a run and its phases begin, end, follow an edit and come back after a restart.

#include "codec/json.h"
#include "sm/auto/controller.h"
#include "sm/proceed/proceed.h"
#include "utils/log.h"

namespace morva::sm::automatic {

using dtos::Phase;

namespace {

/// The saved run would have ended while the cabinet was off.
constexpr std::string_view cannotRestore = "auto program cannot be restored";

}  // namespace

// Fills in the plan but begins no phase. The run is touched only after both lookups have
// succeeded, so a failure leaves it as it was.
Result<> Controller::updateNextScheduledProgram() {
    const AutoCandidate next = TRY(FindCandidate(*context.Config.SimpleSchedule(), context.Clock));
    auto program = context.Main.GetProgramOrStandIn<dtos::AutoProgram>(next.Slot);
    if (!program) return Fail("failed to load auto program {}", utils::Quote(next.Slot));
    run.Slot = next.Slot;
    run.BakingTime = next.BakingTime;
    run.DSTTransition = next.DSTTransition;
    run.SetProgram(std::move(program));
    return {};
}

// The caller must have set the run's baking time beforehand: the phase works out its planned times
// from it during prepare.
Result<> Controller::initProgram(const std::string& slot, Phase first, const codec::Value& saved) {
    // Whatever keeps the program from loading, the dough that it was to look after is not left to itself: a program of
    // defaults runs in its place, from the same phase and to the same baking time, under the alarm that names the file.
    auto program = context.Main.GetProgramOrStandIn<dtos::AutoProgram>(slot);
    if (!program) return Fail("auto program {} not found", utils::Quote(slot));
    context.Main.AddEvent("mode.auto", ProgramEventDetails(context, slot, program->Name));

    run.Slot = slot;
    run.SetProgram(std::move(program));
    // Each run gets a new one, and its phases share it through the pointer in their copies of the
    // run.
    run.Predictive = std::make_shared<aircycle::PredictiveHeatBlocking>(context.Persist);
    if (first < Phase::Thawing) run.Predictive->BindSlot(run.Data->Thawing.Program);

    Logf("[sm/auto] Switching phase: {} -> {}", String(Phase::None), String(first));
    // The phase copies the run while it is being made, so the flag reaches this first phase alone.
    // It is cleared before the error check, so that a failure cannot pass it on to a later phase.
    run.SkipRamp = afterStart;
    auto prepared = prepare(first, saved);
    run.SkipRamp = false;
    if (!prepared) return Fail(prepared.error());

    enterPhase(first, std::move(*prepared));
    state = State::Running;
    publishStatus();
    return {};
}

Result<std::unique_ptr<PhaseController>> Controller::prepare(Phase number, const codec::Value& saved) const {
    auto prepared = PreparePhase(number, plant, run, saved);
    if (!prepared) Logf("[sm/auto] Error in {} Begin: {}", String(number), prepared.error());
    return prepared;
}

// Any phase before this one must have gone through leavePhase: the assignment to phase below would
// drop its controller without calling End.
void Controller::enterPhase(Phase number, std::unique_ptr<PhaseController> prepared) {
    // Cleared ahead of Begin, because a phase such as thawing sets its own humidity there.
    context.Data.EffectiveHSet.Set(switchboard::NoValue);
    context.Objects.AirCycleStatus.Clear();
    prepared->Begin();
    phase = RunningPhase{number, std::move(prepared), context.Clock.Unix()};
    // A phase that is over as soon as it begins, such as one of no length, is not announced.
    if (phase->Controller->IsComplete()) return;

    const bool onlyStorage = number == Phase::Storage1 && !run.Data->Storage2;
    context.Main.AddEvent(fmt::format("auto.phase.{}", onlyStorage ? "storage" : String(number)), "");
}

void Controller::leavePhase() {
    // The phase is taken out before End runs, so currentPhase already gives None by then.
    if (const auto leaving = std::exchange(phase, std::nullopt)) leaving->Controller->End();
}

void Controller::noteEndOf(Phase ended) {
    if (ended == Phase::None) return;
    phaseEndTimes[std::string(String(ended))] = context.Clock.Unix();

    // The end of retarding is noted in advance when pre-cooling ends. With a Duration of 3600 and
    // pre-cooling over at 20:00, it is 21:00. The entry is overwritten once retarding really ends.
    const dtos::Proceed& rule = run.Data->Retarding.Proceed;
    if (ended != Phase::PreCooling || !rule.Value) return;
    const std::string retarding(String(Phase::Retarding));
    if (rule.Action == dtos::ProceedAction::Duration) {
        phaseEndTimes[retarding] = context.UnixAfter(*rule.Value);
    } else if (rule.Action == dtos::ProceedAction::Time) {
        phaseEndTimes[retarding] =
            platform::ToUnix(proceed::NextTimeOfDay(context.Clock.LocalZone(), context.Clock.Wall(), *rule.Value));
    }
}

void Controller::ReplaceConfig(const Program& old, const Program& next) {
    if (const auto edited = As<dtos::AutoProgram>(next); edited && IsSame(old, run.Data)) {
        const Plan before = run;
        run.SetProgram(edited);
        // A changed length elsewhere can move the current phase too. With a bake at 06:00,
        // proofing extended from 2 h to 3 h pulls the end of thawing from 04:00 to 03:00, though
        // the thawing section is the same.
        if (phase && (run.Phases != before.Phases || SectionDiffers(phase->Number, *before.Data, *edited)))
            reloadPhase();
        publishStatus(true);
    } else if (phase) {
        phase->Controller->ReplaceConfig(old, next);
    }
}

void Controller::reloadPhase() {
    const std::string_view name = String(phase->Number);
    // Carries the phase's start over to the new controller, which would otherwise begin at its
    // planned time.
    const codec::Value saved = phase->Controller->Save();
    Logf("[sm/auto] Phase {} state: {}", name, codec::WriteJson(saved).value_or("?"));

    auto prepared = PreparePhase(phase->Number, plant, run, saved);
    // The old controller has not been ended yet, so it carries on with its own copy of the run
    // from before the edit.
    if (!prepared) {
        Logf("[sm/auto] ERROR: hotReloadPhaseController() Begin(): {}", prepared.error());
        Logf("[sm/auto] Hot reloaded failed. Restoring prev. phaseCtrl {}", utils::Quote(name));
        return;
    }
    // In this order the old one puts out its heaters and undoes nothing of the new one's.
    phase->Controller->End();
    context.Data.EffectiveHSet.Set(switchboard::NoValue);
    (*prepared)->Begin();
    phase->Controller = std::move(*prepared);
    Logf("[sm/auto] Hot reloaded controller for phase {}", utils::Quote(name));
}

void Controller::restore() {
    // Clears the flag on every way out, but not before resume has used it for the expiry check and
    // the ramp.
    const utils::OnExit onlyNow([this] { afterStart = false; });
    // Holds for every return that does not resume a run; initProgram sets Running when one
    // succeeds.
    state = State::SelectProgram;
    const Result<std::optional<SavedRun>> saved = LoadRun(context);
    if (saved && !*saved) return;

    if (const Result<> resumed = saved ? resume(**saved) : Fail(saved.error()); !resumed) {
        // The error is recognised by its text, so resume must fail with this same constant.
        if (resumed.error().Text == cannotRestore && afterStart) {
            Logf("[sm/auto] Saved program would have finished while off, switching to standby");
            return Stop();
        }
        return Logf("[sm/auto] Cannot resume program: {}", resumed.error());
    }
    Logf("[sm/auto] Resuming program: {}", utils::Quote(run.Slot));
    Logf("[sm/auto] Baking time: {}", LocalText(context.Clock, run.BakingTime));
}

bool Controller::hasExpired(const SavedRun& saved) const {
    if (saved.Phase == Phase::None || saved.Phase == Phase::After) return true;
    const auto program = context.Main.GetProgram<dtos::AutoProgram>(saved.Program);
    // Dough that the power cut has caught warm still needs what its program does for it after the bake.
    const bool warm = afterStart && (saved.Phase == Phase::Thawing || saved.Phase == Phase::Proofing);
    if (program && warm && Recools(*program)) return false;

    // A run saved in proofing with a bake at 06:00 and 40 minutes of cooling can be resumed until
    // 06:40 after a restart, but only until 06:00 on a visit from another mode.
    platform::Timestamp end = platform::FromUnix(saved.BakingTime);
    if ((warm || saved.Phase == Phase::Cooling) && program && HasCoolingCurve(*program)) {
        end += CalculatePhaseDurations(*program).Cooling;
    } else if (saved.Phase == Phase::Cooling) {
        // Without its program or a cooling curve, a cooling phase has nothing left to follow.
        return true;
    }
    return context.Clock.Wall() > end;
}

Result<> Controller::resume(const SavedRun& saved) {
    if (hasExpired(saved)) {
        // Otherwise the next restore would find the same expired run again.
        ForgetRun(context);
        return Fail("{}", cannotRestore);
    }
    if (saved.Phase == Phase::Cooling || context.Clock.Wall() > platform::FromUnix(saved.BakingTime)) {
        // That bake is past, and the dough needs its cooling whether or not the schedule has another.
        run.BakingTime = platform::FromUnix(saved.BakingTime);
        run.DSTTransition = saved.DSTTransition;
    } else {
        // The deadline comes from the schedule as it stands now, while initProgram below puts the
        // saved program in the run.
        TRY(updateNextScheduledProgram());
    }
    context.Main.AddEvent("auto.resume", "");
    TRY(initProgram(saved.Program, saved.Phase, saved.PhaseCtrl));
    phaseEndTimes = saved.EndTimes;
    // enterPhase has stamped the phase with the present time; the saved start replaces it, unless
    // it is zero.
    if (saved.StateStart != 0) phase->Start = saved.StateStart;
    return {};
}

void Controller::save() const {
    // With no phase to come back to, an older record must go, or a later restore would resume it.
    if (!phase || state == State::Idle || state == State::SelectProgram) return ForgetRun(context);
    SaveRun(context, {.Timestamp = context.Clock.Unix(),
                      .State = static_cast<std::uint16_t>(state),
                      .StateStart = phase->Start,
                      .Program = run.Slot,
                      .BakingTime = platform::ToUnix(run.BakingTime),
                      .DSTTransition = run.DSTTransition,
                      .EndTimes = phaseEndTimes,
                      .Phase = phase->Number,
                      .PhaseName = std::string(String(phase->Number)),
                      .PhaseCtrl = phase->Controller->Save()});
}

}  // namespace morva::sm::automatic
