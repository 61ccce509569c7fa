// The phases that drive a storage controller.

#include <algorithm>

#include "dtos/storage_program.h"
#include "sm/auto/phase_parts.h"
#include "sm/proceed/proceed.h"
#include "sm/shared/formulas.h"
#include "utils/log.h"

namespace morva::sm::automatic {
namespace {

/// The dough gets at least this much storage, however long the phases before it wait.
constexpr auto leastStorage = 1h;
/// Cooling this shortly before thawing would only have to be heated away again.
constexpr auto coolingStopsBeforeThawing = 5min;

// Base of the phases below. A derived Prepare calls findProgram to complete the options, and its
// Begin calls enterStorage, which builds the storage controller from them. Until then `storage` is
// null, so code that dereferences it must run after Begin.
class ColdPhase : public PhaseController {
public:
    /// Storage proper teaches the fan and defrosts freely; the other phases are too restless and too short for that.
    enum class Kind { Storage, Transition };

    // A template because each phase has a section type of its own; it needs only T, H, Program,
    // Light and NoDefrost. The kind decides whether the storage controller may learn the fan.
    template <class Section>
    ColdPhase(const Plant& plant, const AutoRunData& run, std::string_view name, const Section& section, Kind kind)
        : plant(plant),
          context(plant.Context),
          run(run),
          name(name),
          t(section.T),
          h(section.H),
          options{.Slot = section.Program,
                  .Light = section.Light,
                  .FanLearning = kind == Kind::Storage,
                  .NoDefrost = section.NoDefrost} {}

protected:
    // Null until enterStorage has run, and for good in a Storage2 phase whose section is gone.
    ModeController* driven() override { return storage.get(); }

    // Belongs in Prepare, because enterStorage hands these options, program included, to
    // MakeStorage.
    void findProgram() {
        // Whatever keeps the program from loading, the phase goes on at its own set points, on a program's defaults.
        options.Program = context.Main.GetProgramOrStandIn<dtos::StorageProgram>(options.Slot);
    }

    void enterStorage() {
        Logf("[sm/auto] {}: Using storage program {}", name, utils::Quote(options.Slot));
        storage = plant.MakeStorage(options);
        storage->Entering();
        storage->Setpoints(t, h);
        showSetpoint();
        // A humidity set point is published only when the program controls humidity; otherwise the
        // value is left alone here.
        if (storage->HasHumidityControl()) context.Data.EffectiveHSet.Set(h);
    }

    // Only the published value is rounded, for example 4.26 to 4.3. The storage controller is
    // given `t` as it is.
    void showSetpoint() const { context.Data.EffectiveTSet.Set(RoundToTenth(t)); }

    // With thawing at 06:00, nothing happens at 05:55:00, when exactly 5 minutes are left, and
    // cooling is suspended on the first visit after that. Asking IsCoolingSuspended keeps the log
    // line and the call from repeating on later visits.
    void suspendCoolingBefore(platform::Timestamp thawing) {
        if (thawing - context.Clock.Wall() >= coolingStopsBeforeThawing || storage->IsCoolingSuspended()) return;
        Logf("[sm/auto] {}: Less than 5 minutes left, suspending cooling", name);
        storage->SuspendCooling(true);
    }

    const Plant& plant;
    const Context& context;
    // A copy, unlike plant and context, which are references and must outlive the phase.
    const AutoRunData run;
    const std::string_view name;
    // Not const, because the Cooling phase moves it along its line; the other phases leave it at
    // their section's value.
    double t;
    const double h;
    std::unique_ptr<StorageController> storage;

private:
    StorageOptions options;
};

/// Brings the empty room down as fast as it can, and then waits for the dough.
class PreCoolingController final : public ColdPhase {
public:
    PreCoolingController(const Plant& plant, const AutoRunData& run)
        : ColdPhase(plant, run, "PreCooling", run.Data->PreCooling, Kind::Transition) {}

    Result<> Prepare(const codec::Value& saved) override {
        findProgram();
        TRY(proceed::Check(section().Proceed));
        // The present temperature is filled in before decoding, as the starting point of a phase
        // that has none saved.
        SavedState state{.BeginTemp = context.Data.T.Get()};
        TRY(codec::Decode(saved, state));
        beginTemp = state.BeginTemp;
        // A saved wait means that the room had already been down, so the waiting is taken up again
        // instead of being started by Visit.
        if (state.Proceed) wait.emplace(context, plant.Devices.Door, section().Proceed, *state.Proceed);

        // With thawing at 06:00 the phase is over by 05:00 at the latest. A MaxTime of 1800
        // seconds, prepared at 22:00, brings that forward to 22:30; 0 sets no limit of its own.
        deadline = run.ThawingStart() - leastStorage;
        if (section().MaxTime != 0) {
            deadline = std::min(deadline, context.Clock.Wall() + std::chrono::seconds(section().MaxTime));
        }
        return {};
    }

    void Begin() override {
        enterStorage();
        storage->LimitedDefrost();
        // Stays forced until Visit first finds the room at its set point, or until End.
        plant.Devices.Cooler.SetForceCooling(true);
    }

    void Visit(double dt, Visitor& visitor) override {
        const double temp = context.Data.T.Get();
        // Follows the warmest reading, so that Progress measures from the peak if the room warms
        // up after the start.
        beginTemp = std::max(beginTemp, temp);
        storage->Visit(dt, visitor);
        showSetpoint();
        // The wait is created the first time the room is down, and is visited only while it is. If
        // the room warms above `t` again, the wait is kept but not visited, and cooling is not
        // forced a second time.
        if (temp <= t) {
            plant.Devices.Cooler.SetForceCooling(false);
            if (!wait) wait.emplace(context, plant.Devices.Door, section().Proceed);
            wait->Visit(dt, true);
        }
        visitor.Meta.WaitingOnDoor = wait && wait->WaitingOnDoor();
    }

    void End() override {
        ColdPhase::End();
        // Needed here as well, because a deadline, the door or a skip can end the phase before the
        // room has reached `t`.
        plant.Devices.Cooler.SetForceCooling(false);
        if (wait) wait->End();
    }

    bool IsComplete() const override {
        if (skipped) return true;
        if (context.Clock.Wall() >= deadline) {
            Logf("[sm/auto] Pre-cooling phase exceeded deadline");
            return true;
        }
        // Under this rule a door that has just closed ends the phase even if the room is not down
        // yet and no wait exists.
        if (section().Proceed.Action == dtos::ProceedAction::OpenDoor && plant.Devices.Door.JustClosed()) {
            Logf("[sm/auto] Pre-cooling complete: Door was closed");
            return true;
        }
        return wait && wait->IsComplete();
    }

    double Progress() const override {
        if (wait) return wait->Progress();
        // From 24 degrees towards 4, a room at 14 gives 1 - 10 / 20 = 0.5. The first test also
        // keeps the divisor above zero.
        return beginTemp <= t ? 1 : std::clamp(1 - (context.Data.T.Get() - t) / (beginTemp - t), 0.0, 1.0);
    }

    std::optional<platform::Timestamp> EndTime() const override { return std::nullopt; }
    std::optional<platform::Duration> Remaning() const override { return std::nullopt; }

    codec::Value Save() const override {
        // The wait is saved only once it exists, which is how Prepare can tell whether to restore
        // it.
        return codec::Encode(SavedState{beginTemp, wait ? std::optional(wait->Save()) : std::nullopt});
    }

    Result<> Command(std::string_view text) override {
        // Only sets a flag, which the next IsComplete reports. Any other text is accepted without
        // effect.
        if (text == "auto.skipWaitingOnDoor") skipped = true;
        return {};
    }

private:
    struct SavedState {
        double BeginTemp = 0;
        std::optional<proceed::SavedState> Proceed;

        static constexpr auto Fields() {
            return std::tuple{Field(&SavedState::BeginTemp, "beginTemp").OmitEmpty(),
                              Field(&SavedState::Proceed, "proceed").OmitEmpty()};
        }
    };

    const dtos::AutoPreCooling& section() const { return run.Data->PreCooling; }

    double beginTemp = 0;
    platform::Timestamp deadline;
    /// There once the room has been down.
    std::optional<proceed::Controller> wait;
    bool skipped = false;
};

/// Takes the warmth out of the fresh dough.
class RetardingController final : public ColdPhase {
public:
    RetardingController(const Plant& plant, const AutoRunData& run)
        : ColdPhase(plant, run, "Retarding", run.Data->Retarding, Kind::Transition) {}

    Result<> Prepare(const codec::Value& saved) override {
        const dtos::Proceed& rule = run.Data->Retarding.Proceed;
        findProgram();
        TRY(proceed::Check(rule));
        SavedState state;
        TRY(codec::Decode(saved, state));
        // Created here rather than in Visit as in pre-cooling, so after a successful Prepare the
        // methods below use it without a check.
        wait.emplace(context, plant.Devices.Door, rule, state.Proceed);
        return {};
    }

    void Begin() override {
        enterStorage();
        storage->LimitedDefrost();
    }

    void Visit(double dt, Visitor& visitor) override {
        storage->Visit(dt, visitor);
        // The wait is visited every time and told whether the room is at its set point, as dough
        // may warm it again.
        wait->Visit(dt, context.Data.T.Get() <= t);
        visitor.Meta.WaitingOnDoor = wait->WaitingOnDoor();
    }

    void End() override {
        ColdPhase::End();
        wait->End();
    }

    bool IsComplete() const override {
        // Even if the wait is not over, the phase ends one hour before thawing: at 05:00 for a
        // thawing start of 06:00.
        return wait->IsComplete() || context.Clock.Wall() >= run.ThawingStart() - leastStorage;
    }
    double Progress() const override { return wait->Progress(); }
    std::optional<platform::Timestamp> EndTime() const override { return wait->EndTime(); }
    std::optional<platform::Duration> Remaning() const override { return wait->Remaning(); }
    codec::Value Save() const override { return codec::Encode(SavedState{wait->Save()}); }

private:
    struct SavedState {
        proceed::SavedState Proceed;

        static constexpr auto Fields() { return std::tuple{Field(&SavedState::Proceed, "proceed")}; }
    };

    std::optional<proceed::Controller> wait;
};

/// Holds the dough for whatever time the other phases leave.
class Storage1Controller final : public Timed<ColdPhase> {
public:
    Storage1Controller(const Plant& plant, const AutoRunData& run)
        : Timed(plant, run, "Storage1", run.Data->Storage1, Kind::Storage) {}

    Result<> Prepare(const codec::Value& saved) override {
        findProgram();
        // The phase has no length of its own; its end comes from the schedule.
        span.Done = run.Storage2Start();
        return span.Restore(saved, context.Clock.Wall());
    }

    void Begin() override {
        enterStorage();
        Logf("[sm/auto] Storage1: Done time {}", LocalText(context.Clock, span.Done));
    }

    void Visit(double dt, Visitor& visitor) override {
        // Without a Storage2 this phase runs right up to thawing, so the suspension falls to it.
        // Otherwise Storage2 does it.
        if (!run.Data->Storage2) suspendCoolingBefore(span.Done);
        storage->Visit(dt, visitor);
    }

    // Requires Begin to have run, as `storage` is not checked here.
    Result<> Command(std::string_view text) override { return storage->Command(text); }
};

/// A second storage climate of fixed length, just before thawing.
class Storage2Controller final : public Timed<ColdPhase> {
public:
    /// If the section has been taken out meanwhile, the phase drives nothing and is over at once.
    Storage2Controller(const Plant& plant, const AutoRunData& run)
        : Timed(plant, run, "Storage2", run.Data->Storage2.value_or(dtos::AutoStorage2{}), Kind::Storage) {}

    Result<> Prepare(const codec::Value& saved) override {
        if (run.Data->Storage2) findProgram();
        TRY(span.Restore(saved, run.Storage2Start()));
        // With a length of 2 hours and thawing at 06:00, a start at 04:30 would end at 06:30 and
        // is cut to 06:00, so the phase never runs into thawing.
        span.Done = std::min(span.Start + run.Phases.Storage2, run.ThawingStart());
        return {};
    }

    void Begin() override {
        // Leaves `storage` null, which Visit, IsComplete and Command each test for.
        if (!run.Data->Storage2) return Logf("[auto] WARNING: Storage2 config is nil");
        enterStorage();
        storage->LimitedDefrost();
    }

    void Visit(double dt, Visitor& visitor) override {
        if (!storage) return;
        suspendCoolingBefore(span.Done);
        storage->Visit(dt, visitor);
    }

    bool IsComplete() const override { return !storage || span.IsOver(); }
    Result<> Command(std::string_view text) override { return storage ? storage->Command(text) : Result<>(); }
};

/// Takes proofed dough back down along a straight line.
class CoolingController final : public Timed<ColdPhase> {
public:
    CoolingController(const Plant& plant, const AutoRunData& run)
        : Timed(plant, run, "Cooling", run.Data->Cooling, Kind::Transition) {}

    Result<> Prepare(const codec::Value& saved) override {
        findProgram();
        TRY(span.Restore(saved, context.Clock.Wall()));
        span.Done = span.Start + run.Phases.Cooling;
        // Has to follow the span, whose progress it reads, and precede Begin, where enterStorage
        // passes `t` on. Otherwise the phase would open at its final temperature instead of at the
        // current point of the line.
        t = setpointNow();
        return {};
    }

    void Begin() override {
        enterStorage();
        storage->LimitedDefrost();
        Logf("[sm/auto] Cooling: Duration: {}", utils::FormatDuration(run.Phases.Cooling));
    }

    void Visit(double dt, Visitor& visitor) override {
        t = setpointNow();
        storage->Setpoints(t, h);
        storage->Visit(dt, visitor);
    }

private:
    // From a proofing temperature of 28 to a cooling temperature of 4, a quarter of the way gives
    // 22. The clamp holds the final temperature when the phase overruns. Humidity is not
    // interpolated.
    double setpointNow() const {
        return std::lerp(run.Data->Proofing.T, run.Data->Cooling.T, std::clamp(span.Progress(), 0.0, 1.0));
    }
};

}  // namespace

// Null for a phase that is not listed here. The controller returned still needs Prepare, then
// Begin, before it is visited.
std::unique_ptr<PhaseController> MakeColdPhase(dtos::Phase phase, const Plant& plant, const AutoRunData& run) {
    switch (phase) {
        case dtos::Phase::PreCooling:
            return std::make_unique<PreCoolingController>(plant, run);
        case dtos::Phase::Retarding:
            return std::make_unique<RetardingController>(plant, run);
        case dtos::Phase::Storage1:
            return std::make_unique<Storage1Controller>(plant, run);
        case dtos::Phase::Storage2:
            return std::make_unique<Storage2Controller>(plant, run);
        case dtos::Phase::Cooling:
            return std::make_unique<CoolingController>(plant, run);
        default:
            return nullptr;
    }
}

}  // namespace morva::sm::automatic
