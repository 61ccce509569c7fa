#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "dtos/defrost_program.h"
#include "dtos/status.h"
#include "sm/storage/defrost/decision.h"
#include "sm/storage/defrost/experience.h"
#include "sm/storage/defrost/ice_watch.h"
#include "sm/storage/defrost/plan.h"
#include "sm/storage/defrost/run.h"

namespace morva::sm::storage::defrost {

/// The defrost side of one storage controller: starts a run when the decision says so, sees it through, and takes the
/// operator's defrost commands. Owned by the dispatcher.
class Engine {
public:
    /// A `disabled` engine never defrosts.
    Engine(Climate& climate, Experience& experience, bool disabled);

    /// Takes up what the slot's last controller has left.
    void Enter();
    /// Ends a running defrost. Its heaters go off with the commit, as nothing wants them any more.
    void Leave();
    /// The storage program has changed. A running defrost goes on.
    void Configure();
    /// A changed defrost program applies from the next defrost on.
    void ReplaceConfig(const Program& old, const Program& next);
    void Limit() { decision.Limit(); }

    /// Once per tick, before the steps.
    void BeginTick(double dt);
    /// Moves to the defrost step if a defrost is to start. For the steps that may be interrupted.
    void Check(double dt);
    /// The defrost step, which it leaves when the run is over.
    void StepDefrost(double dt, Visitor& visitor);

    /// Empty for a command that it does not know.
    std::optional<Result<>> HandleCommand(std::string_view text);

private:
    enum class Order { None, Start, Stop };

    void start();
    std::unique_ptr<Run> newRun(bool remedial);
    void publishStatus();
    void dropRun();
    void finish();

    Result<> orderStart(bool thenStandby);
    Result<> resetCalculation();

    Climate& climate;
    Experience& experience;
    Plan plan;
    Decision decision;
    IceWatch iceWatch;
    std::shared_ptr<const dtos::DefrostProgram> program;

    /// A stop holds for the next tick. A start holds until a step that can be interrupted has seen it.
    Order order = Order::None;
    bool stopping = false;
    std::unique_ptr<Run> run;
    dtos::DefrostStatus status;
};

}  // namespace morva::sm::storage::defrost
