/*
 * Runs the scheduled program as a state machine: each Visit repeats runStep until a step returns
 * false, so several transitions can happen within one tick. The steps choose a program, wait for
 * the start prompt, drive one phase after another and finally switch the cabinet to another mode.
 * Prompt answers and outside requests act mainly by changing `state`, which a later step picks up.
 * Because withdrawing a prompt also answers it, the order in which the state changes and prompts
 * are dismissed matters throughout.
 */
#include "sm/auto/controller.h"

#include "dtos/storage_program.h"
#include "sm/aircycle/aircycle.h"
#include "sm/proceed/proceed.h"
#include "utils/log.h"

namespace morva::sm::automatic {
namespace {

using dtos::Phase;
using proceed::PromptGroup;

// How long the start prompt stays open before its default answer, accepted, starts the program.
constexpr auto startPatience = 10s;
constexpr const char* startPrompt = "start_auto_program";
constexpr const char* recoolPrompt = "recool_pending";
constexpr int accepted = 0;
// Differs from the index of every offered choice, so a prompt that ran out can be told from a
// pressed OK, which is 0.
constexpr int unanswered = -1;

/// The outputs as they are, and as this tick is about to make them.
aircycle::Activity activityOf(const Plant& plant, const Visitor& visitor) {
    const switchboard::TheData& data = plant.Context.Data;
    aircycle::Activity activity = aircycle::ObservedActivity(plant.Context, plant.Devices);
    activity.Cooling = activity.Cooling || visitor.RequestCooling;
    activity.Heating = activity.Heating || visitor.Heat;
    // Cooling and heating add this tick's requests to what was observed, whereas steaming is
    // worked out afresh from the requests and the steam signals.
    activity.Steaming = visitor.RequestSteam || visitor.RequestYeltSteam || data.SteamOn.GetBool() ||
                        data.YeltSteamSignal.GetBool() || data.SteamExternal.GetBool();
    return activity;
}

// Without a setting the cabinet goes off. A mode other than proofing or storage also means off,
// but still decides about the light.
ModeSwitch modeAfter(const std::optional<dtos::AutoAfter>& after) {
    if (!after) return {.Mode = Mode::Off};
    switch (after->Mode) {
        case dtos::AfterMode::Proofing:
            return {Mode::Proofing, after->Program, after->T, after->H, after->Light};
        case dtos::AfterMode::Storage:
            return {Mode::Storage, after->Program, after->T, after->H, after->Light};
        default:
            return {.Mode = Mode::Off, .LightOn = after->Light};
    }
}

}  // namespace

void Controller::Entering() {
    // Only marks the work; the saved run is read back by the first Visit.
    state = State::Restore;
    publishStatus();
}

void Controller::Leaving() {
    // A start that was about to happen does, so that coming back resumes it.
    context.Prompts.Dismiss(PromptGroup, startPrompt);
    // Comes before leavePhase, while the phase can still be saved with its progress.
    save();
    leavePhase();
    // Set before the group is dismissed, so that the answer of a withdrawn take-out prompt no
    // longer finds RecoolWait and cannot start an emergency recool.
    state = State::Left;
    context.Prompts.DismissGroup(PromptGroup);
}

void Controller::ResetPID() {
    if (phase) phase->Controller->ResetPID();
}

Result<> Controller::Command(std::string_view text) {
    // Without a phase the command succeeds and does nothing.
    return phase ? phase->Controller->Command(text) : Result<>();
}

void Controller::Restart() {
    leavePhase();
    state = State::SelectProgram;
    publishStatus();
    plant.Devices.Reset("auto restart");
}

void Controller::Stop() {
    leavePhase();
    // Idle keeps further visits from doing anything until the mode switch has replaced this
    // controller.
    state = State::Idle;
    publishStatus();
    context.Main.SwitchMode({.Mode = Mode::Off});
}

Result<> Controller::JumpToNextPhase() {
    if (!phase) return Fail("no auto phase is currently active");
    // The phase stays in place until the next Visit leaves it. As this bypasses running(), a
    // skipped proofing is neither announced nor logged as baking.
    state = State::NextPhase;
    return {};
}

void Controller::Visit(double dt, Visitor& visitor) {
    // A changed schedule overrides whatever state the machine is in, once per change.
    if (std::exchange(scheduleChanged, false)) state = State::SelectProgram;
    phaseVisited = false;
    // When a phase completes, for instance, Running, NextPhase and Running again follow in one
    // tick, so the new phase is driven without a gap.
    while (runStep(dt, visitor)) {
    }
    // Ticks in which no phase was driven are not shown to the predictive model.
    if (phaseVisited) run.Predictive->Observe(dt, context.Data.T.Get(), activityOf(plant, visitor));
    if (!phase) {
        context.Data.EffectiveTSet.Set(switchboard::NoValue);
        context.Data.EffectiveHSet.Set(switchboard::NoValue);
    }
    publishUpdate(visitor.Meta.WaitingOnDoor);
}

bool Controller::runStep(double dt, Visitor& visitor) {
    switch (state) {
        case State::Restore:
            restore();
            // Goes straight on to the restored state, unless there is nothing to run.
            return state != State::Idle;
        case State::SelectProgram:
            selectProgram();
            break;
        case State::NextPhase:
            return nextPhase();
        case State::Running:
            return running(dt, visitor);
        case State::Complete:
            completeProgram();
            break;
        case State::RecoolPending:
            askToTakeOut();
            break;
        case State::RecoolWait:
            awaitTakeOut(dt, visitor);
            break;
        case State::EmergencyRecool:
            recoolInEmergency();
            break;
        case State::Faulted:
            Logf("[sm/auto] Auto program {} faulted! Restarting program", utils::Quote(run.Slot));
            context.Alarms.Set(alarm::Code::AutoProgramInvalid);
            // The step returns false, so the retry waits for the next Visit. A program that keeps
            // failing therefore cannot trap Visit in its loop.
            state = State::SelectProgram;
            break;
        case State::Idle:
        case State::NoProgram:
        case State::AwaitStart:
        case State::Left:
            break;
    }
    return false;
}

void Controller::selectProgram() {
    leavePhase();
    plant.Devices.Release();
    phaseEndTimes.clear();
    // The state is still SelectProgram here, so the answers of withdrawn start and take-out
    // prompts are ignored.
    context.Prompts.DismissGroup(PromptGroup);

    if (const auto found = updateNextScheduledProgram(); !found) {
        Logf("[sm/auto] No program scheduled yet: {}", found.error());
        // Stays so until the schedule changes or a restart is asked for.
        state = State::NoProgram;
        return;
    }
    Logf("[sm/auto] {:-<40}", "");
    Logf("[sm/auto] Next program to run: {} {}", run.Slot, utils::Quote(run.Data->Name));
    Logf("[sm/auto] Baking time: {}", LocalText(context.Clock, run.BakingTime));
    Logf("[sm/auto] {:-<40}", "");

    // Must be set before the prompt is made, because answerStart ignores an answer in any other
    // state.
    state = State::AwaitStart;
    const codec::Value bake = codec::Value::Object{{"prg_slot", run.Slot},
                                                   {"prg_name", run.Data->Name},
                                                   {"baking_time", platform::ToUnix(run.BakingTime)},
                                                   {"shortened", false}};
    context.Prompts.Prompt({.Group = PromptGroup,
                            .Id = startPrompt,
                            .Args = {bake},
                            .Due = context.Clock.Wall() + startPatience,
                            .Default = accepted,
                            .Callback = lifetime.Bind([this](int answer) { answerStart(answer); })});
    publishStatus();
}

void Controller::answerStart(int answer) {
    // Withdrawing a prompt answers it too.
    if (state != State::AwaitStart) return;
    if (answer != accepted) return Stop();
    // The first phase is chosen by the time of the answer, not by the time the program was
    // selected. A failure is dealt with by the next Visit.
    if (!initProgram(run.Slot, run.FirstPhase(context.Clock.Wall()), {})) state = State::Faulted;
    save();
}

bool Controller::running(double dt, Visitor& visitor) {
    visitPhase(dt, visitor);
    if (!phase->Controller->IsComplete()) return false;

    const bool proofed = phase->Number == Phase::Proofing;
    if (proofed) {
        announceProofed();
        context.Main.AddEvent("auto.baking", "");
    }
    // The proofing phase is not left when take-out is pending, since awaitTakeOut goes on driving
    // it.
    state = proofed && recools() ? State::RecoolPending : State::NextPhase;
    return true;
}

void Controller::visitPhase(double dt, Visitor& visitor) {
    phase->Controller->Visit(dt, visitor);
    phaseVisited = true;

    const std::chrono::minutes preheating(run.Data->Proofing.OvenStart);
    // With baking at 06:00 and an OvenStart of 30 minutes, the oven is requested from 05:30. An
    // OvenStart of 0 turns this off, and the cooling phase never requests the oven.
    visitor.OvenOn =
        preheating > 0min && phase->Number != Phase::Cooling && context.Clock.Wall() >= run.BakingTime - preheating;
}

void Controller::announceProofed() const {
    // Nobody need come for dough that is going to be cooled.
    const std::uint8_t indication = HasCoolingCurve(*run.Data) ? 0 : run.Data->Proofing.Indications;
    Logf("[sm/auto] Proofing done. Indicating {}", indication);
    if (indication != 0) plant.IndicateDone(indication);
}

bool Controller::nextPhase() {
    // Read before leavePhase, since the phase that follows is worked out from it.
    const Phase previous = currentPhase();
    leavePhase();
    context.Prompts.DismissGroup(PromptGroup);
    context.Objects.Message.Clear();
    noteEndOf(previous);

    const Phase next = run.PhaseAfter(previous);
    if (next == Phase::None) {
        state = State::Complete;
        return true;
    }
    Logf("[sm/auto] Switching phase: {} -> {}", String(previous), String(next));
    auto prepared = prepare(next, {});
    if (!prepared) {
        // Handled by the next step of the same Visit, which raises the alarm and selects a program
        // again.
        state = State::Faulted;
        return true;
    }
    enterPhase(next, std::move(*prepared));

    // The state remains NextPhase, so the loop moves on without visiting this phase. running()
    // never sees it, which is why a proofing that is already over is announced here.
    if (phase->Controller->IsComplete()) {
        Logf("[sm/auto] Phase {} is already complete", String(next));
        if (next == Phase::Proofing) announceProofed();
    } else {
        state = State::Running;
        save();
    }
    return true;
}

void Controller::completeProgram() {
    Logf("[sm/auto] Program {} complete", utils::Quote(run.Slot));
    // A program that recools asks through the take-out prompt instead.
    if (!recools()) {
        // The answer comes when this controller has long been replaced.
        context.Prompts.Prompt({.Group = "global",
                                .Id = "prompts.program_completed",
                                .Args = {run.Slot, run.Data->Name},
                                .Choices = {"OK"},
                                .Callback = [indicate = plant.IndicateDone](int) { indicate(std::nullopt); }});
    }
    context.Main.SwitchMode(modeAfter(run.Data->After));
    state = State::Idle;
    save();
}

bool Controller::recools() const {
    return Recools(*run.Data);
}

void Controller::askToTakeOut() {
    state = State::RecoolWait;
    const platform::Timestamp due = context.Clock.Wall() + std::chrono::minutes(run.Data->Proofing.Recool.Delay);
    const codec::Value bake =
        codec::Value::Object{{"slot", run.Slot}, {"name", run.Data->Name}, {"due", platform::ToUnix(due)}};
    const auto answered = [this](int answer) {
        // Ends the indication on any answer, including that of a withdrawn prompt.
        plant.IndicateDone(std::nullopt);
        // OK moves on to the next phase; running out of time leads to the emergency recool. The
        // state is tested because the prompt may be withdrawn after the controller has moved on.
        if (state == State::RecoolWait) state = answer == accepted ? State::NextPhase : State::EmergencyRecool;
    };
    context.Prompts.Prompt({.Group = PromptGroup,
                            .Id = recoolPrompt,
                            .Args = {bake},
                            .Due = due,
                            .Choices = {"OK"},
                            .Default = unanswered,
                            .Callback = lifetime.Bind(answered)});
}

void Controller::awaitTakeOut(double dt, Visitor& visitor) {
    // While the door stays shut, the proofing phase keeps being driven. An open door counts as the
    // dough being taken out.
    if (context.Data.DoorClosed.GetBool()) return visitPhase(dt, visitor);
    // Must precede the dismissal, whose default answer, unanswered, would otherwise trigger the
    // emergency recool.
    state = State::NextPhase;
    context.Prompts.Dismiss(PromptGroup, recoolPrompt);
}

void Controller::recoolInEmergency() {
    Logf("[sm/auto] Entering emergency recool!");
    context.Alarms.Set(alarm::Code::EmergencyCoolingActivated);

    // Nothing checks this slot when the program is saved, and the alarm promises cooling.
    const dtos::AutoRecool& recool = run.Data->Proofing.Recool;
    const bool usable = context.Main.GetProgram<dtos::StorageProgram>(recool.Program) != nullptr;
    // The recool temperature applies in either case; only the program falls back to the manual
    // storage slot when its own cannot be loaded.
    context.Main.SwitchMode({.Mode = Mode::Storage,
                             .Program = usable ? recool.Program : plant.ManualStorageSlot(),
                             .TSet = recool.T,
                             .LightOn = true});
    state = State::Idle;
    save();
    // Kept out of PromptGroup, which Leaving dismisses, so that the notice outlasts the mode
    // switch.
    context.Prompts.Prompt({.Group = "global",
                            .Id = "prompts.recool_activated",
                            .Args = {run.Slot, run.Data->Name},
                            .Choices = {"OK"},
                            .Default = unanswered});
}

}  // namespace morva::sm::automatic
