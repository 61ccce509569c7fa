#pragma once

#include <vector>

#include "dtos/defrost_program.h"
#include "sm/storage/defrost/coil.h"
#include "sm/storage/defrost/heaters.h"
#include "sm/storage/defrost/lesson.h"
#include "sm/storage/defrost/run.h"

namespace morva::sm::storage::defrost {

/// A defrost with the evaporators' heaters, each scaled by its learned factor. Its six phases all end by a time limit
/// if they do not reach their target, and every heater is off between two of them.
class ActiveAdaptiveRun final : public Run {
public:
    /// A `remedial` run never asks for another.
    ActiveAdaptiveRun(Climate& climate, Plan& plan, Experience& experience, const dtos::DefrostProgram& defrostProgram,
                      bool remedial);

    bool Visit(double dt, Visitor& visitor) override;
    void Abort() override;
    std::optional<int> Phase() const override { return static_cast<int>(stage); }

private:
    enum class Stage { PreHeating = 1, HeatHigh, HeatLow, Drip, PreCooling, Finalizing };

    /// False when there is none.
    bool enterNextStage();
    void enter(Stage next);
    void announce(std::string_view title) const;
    void release();

    // One tick of a phase each; true when it is over.
    bool runStage(double dt, Visitor& visitor);
    bool preHeat();
    bool heatHigh();
    bool heatLow(double dt);
    bool drip();
    bool preCool(Visitor& visitor);
    bool finalize(double dt, Visitor& visitor);

    bool timeIsUp(double minutes) const { return timer >= 60 * minutes; }
    bool allReached() const;
    /// The largest over the evaporators, and at least 0.
    double largest(double (Coil::*distance)() const) const;
    void logCompletionTimes() const;
    void considerRemedial();

    Climate& climate;
    Plan& plan;
    /// Its own copy, with an entry for every evaporator.
    const dtos::DefrostProgram program;
    const bool remedial;
    Lesson lesson;
    Heaters heaters;
    std::vector<Coil> coils;

    Stage stage = Stage::PreHeating;
    double timer = 0;
    /// Where the phase's progress is measured from: a temperature, or the distance to its target.
    double origin = 0;
};

}  // namespace morva::sm::storage::defrost
