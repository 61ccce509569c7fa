#pragma once

#include <memory>
#include <optional>

#include "sm/auto/phase.h"
#include "sm/auto/saved_run.h"
#include "utils/lifetime.h"

namespace morva::sm::automatic {

/// The numbers are saved, and sent to the browsers.
enum class State : std::uint16_t {
    Idle = 0,
    NoProgram = 1,
    SelectProgram = 2,
    NextPhase = 3,
    Left = 4,
    AwaitStart = 6,
    Faulted = 7,
    Running = 8,
    Complete = 10,
    Restore = 11,
    RecoolPending = 12,
    RecoolWait = 13,
    EmergencyRecool = 14,
};

struct Status {
    std::string Slot;
    dtos::Phase Phase = dtos::Phase::None;
    float Progress = 0;
};

/// Bakes to a deadline: takes the next bake from the weekly schedule and runs its program's phases so that proofing
/// ends at the baking time. A run outlasts a restart and a visit to another mode. Owned by the dispatcher.
class Controller final : public ModeController {
public:
    explicit Controller(Plant plant) : plant(std::move(plant)), context(this->plant.Context) {}

    void Entering() override;
    void Leaving() override;
    void ReplaceConfig(const Program& old, const Program& next) override;
    void ResetPID() override;
    /// The program has the set points.
    void Setpoints(double, double) override {}
    void Visit(double dt, Visitor& visitor) override;
    Result<> Command(std::string_view text) override;

    /// The mode is the one that the process has started in, not the operator's choice: a run goes on without a ramp,
    /// and none is begun in place of one that has expired.
    void RestoredAfterStart() { afterStart = true; }
    /// Drops the run for the schedule's next bake.
    void ScheduleChanged() { scheduleChanged = true; }

    void Restart();
    /// Ends the run and switches the cabinet off.
    void Stop();
    Result<> JumpToNextPhase();

    automatic::Status Status() const;
    /// Null until a bake has been chosen.
    const dtos::AutoProgram* CurrentProgram() const { return run.Data.get(); }

private:
    /// A phase that has begun.
    struct RunningPhase {
        dtos::Phase Number;
        std::unique_ptr<PhaseController> Controller;
        /// Unix seconds
        std::int64_t Start = 0;
    };

    // The steps, in controller.cpp. Those that return true have led to a state that is to run in the same tick.
    bool runStep(double dt, Visitor& visitor);
    void selectProgram();
    void answerStart(int answer);
    bool nextPhase();
    bool running(double dt, Visitor& visitor);
    void completeProgram();
    void askToTakeOut();
    void awaitTakeOut(double dt, Visitor& visitor);
    void recoolInEmergency();
    void visitPhase(double dt, Visitor& visitor);
    void announceProofed() const;
    bool recools() const;

    // Beginning and ending runs and phases, in run.cpp.
    Result<> updateNextScheduledProgram();
    Result<> initProgram(const std::string& slot, dtos::Phase first, const codec::Value& saved);
    Result<std::unique_ptr<PhaseController>> prepare(dtos::Phase number, const codec::Value& saved) const;
    void enterPhase(dtos::Phase number, std::unique_ptr<PhaseController> prepared);
    void leavePhase();
    void reloadPhase();
    void noteEndOf(dtos::Phase ended);
    void restore();
    Result<> resume(const SavedRun& saved);
    bool hasExpired(const SavedRun& saved) const;
    void save() const;

    // What the browsers see, in status.cpp.
    void publishStatus(bool force = false) const;
    void publishUpdate(bool waitingOnDoor) const;

    dtos::Phase currentPhase() const { return phase ? phase->Number : dtos::Phase::None; }

    const Plant plant;
    const Context& context;
    State state = State::SelectProgram;
    AutoRunData run;
    std::optional<RunningPhase> phase;
    EndTimes phaseEndTimes;
    bool scheduleChanged = false;
    bool afterStart = false;
    bool phaseVisited = false;
    utils::Lifetime lifetime;
};

}  // namespace morva::sm::automatic
