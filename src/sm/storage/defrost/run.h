#pragma once

#include <chrono>
#include <optional>

#include "sm/shared/visitor.h"

namespace morva::sm::storage::defrost {

/// One defrost, from its start to its end.
class Run {
public:
    virtual ~Run() = default;

    /// One tick. True when the run is over; it is not called again then.
    virtual bool Visit(double dt, Visitor& visitor) = 0;
    /// Ends it at once, with everything that it has switched on switched off.
    virtual void Abort() = 0;

    /// As the browsers number them; empty for a run that has only one.
    virtual std::optional<int> Phase() const = 0;
    /// Of the phase. It may lie outside 0 to 1.
    double Progress() const { return progress; }

protected:
    /// `done` of `total`, or all when there is nothing to do.
    static double share(double done, double total) { return total == 0 ? 1 : done / total; }
    static double share(std::chrono::duration<double> done, std::chrono::duration<double> total) {
        return share(done.count(), total.count());
    }
    /// Keeps the bar from running backwards.
    void raiseProgress(double to) { progress = to > progress ? to : progress; }

    double progress = 0;
};

}  // namespace morva::sm::storage::defrost
