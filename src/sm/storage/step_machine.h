#pragma once

#include "sm/storage/climate.h"
#include "sm/storage/defrost/engine.h"
#include "sm/storage/variants/variant.h"

namespace morva::sm::storage {

/// The steps that every type of cabinet has. It lasts one tick; the step itself is the climate's.
class StepMachine {
public:
    StepMachine(Climate& climate, Variant& variant, defrost::Engine& defrost, Visitor& visitor)
        : climate(climate), variant(variant), defrost(defrost), visitor(visitor) {}

    /// Goes from step to step until one stays, and returns the step that the fans are to follow.
    Step Run(double dt);

private:
    void pass(double dt);
    void stepMonitor(double dt);
    void stepStartCooling();
    void stepCooling(double dt);
    void stepDefrost(double dt);
    void stepHumidify(double dt);

    Climate& climate;
    Variant& variant;
    defrost::Engine& defrost;
    Visitor& visitor;
};

}  // namespace morva::sm::storage
