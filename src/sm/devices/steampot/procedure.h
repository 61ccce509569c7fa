#pragma once

#include <vector>

#include "sm/devices/steampot/pot.h"
#include "sm/shared/context.h"

namespace morva::sm::devices::steampot {

/// One emptying or cleaning of the pot: a fixed sequence of timed valve positions.
class Procedure {
public:
    enum class Kind { Emptying, Cleaning };

    Procedure(const Context& context, Pot& pot, Kind kind);

    /// True when it is done.
    bool Visit(double dt);

private:
    struct Stage {
        Outputs Wanted;
        double Seconds = 0;
        bool Flushing = false;
    };

    void planEmptying();
    void planCleaning();
    void finish();

    const Context& context;
    Pot& pot;
    const Kind kind;
    std::vector<Stage> stages;
    std::size_t nextStage = 0;
    double timer = 0;
};

}  // namespace morva::sm::devices::steampot
