#pragma once

#include "sm/storage/defrost/recent_cooling.h"
#include "sm/storage/ice/estimator.h"
#include "sm/storage/ice/traffic.h"
#include "sm/storage/learning/store.h"

namespace morva::sm::storage::defrost {

/// What the cabinet knows about its evaporators, its door and its cooling. There is one, which outlives the storage
/// controllers. Owned by the dispatcher.
struct Experience {
    /// The records are read on `reads`, and come back on `dispatcher`.
    Experience(const Context& context, dispatch::Executor& dispatcher, dispatch::Executor& reads)
        : Learned(context),
          Ice(context, dispatcher, reads),
          Traffic(context, dispatcher, reads),
          Cooling(context, dispatcher, reads) {}
    Experience(const Experience&) = delete;
    Experience& operator=(const Experience&) = delete;

    learning::Store Learned;
    ice::Estimator Ice;
    ice::QuietHours Traffic;
    RecentCooling Cooling;
};

}  // namespace morva::sm::storage::defrost
