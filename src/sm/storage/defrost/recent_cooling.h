#pragma once

// The cooling timings of the last hours, by which freshly loaded goods are recognised.

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "db/records.h"
#include "dispatch/executor.h"
#include "sm/shared/context.h"
#include "sm/storage/ice/evaporator_analysis.h"
#include "utils/lifetime.h"

namespace morva::sm::storage::defrost {

/// The cooling timings of the hours up to `Until`.
struct CoolingRecords {
    /// The wall clock's lead on the monotonic one when they were asked for.
    platform::Duration WallLead{};
    platform::Timestamp Until;
    Result<std::vector<db::TimingRecord>> Timings;

    /// The cooling in the last `window` up to `Until`, both ends included; `Timings` must hold.
    ice::Activity In(std::chrono::minutes window) const;
};

/// Reads the cooling timings of the last hours on the reads pool, so that no check of a defrost reads on the tick.
/// Owned by the dispatcher, which takes what has been read.
class RecentCooling {
public:
    /// The longest that a product load is looked for over.
    static constexpr std::chrono::hours Window{4};

    RecentCooling(const Context& context, dispatch::Executor& dispatcher, dispatch::Executor& reads)
        : context(context), dispatcher(dispatcher), reads(reads) {}

    /// Those that came in the last few seconds, asked for on the clock as it is set now. Null while fresher ones are
    /// being read; a read that has not come in a minute counts as failed.
    std::shared_ptr<const CoolingRecords> Get();

private:
    void read();

    const Context& context;
    dispatch::Executor& dispatcher;
    dispatch::Executor& reads;

    /// Empty while nothing is being read.
    std::optional<platform::Time> readingSince;
    std::shared_ptr<const CoolingRecords> last;
    platform::Time lastCame;
    utils::Lifetime lifetime;
};

}  // namespace morva::sm::storage::defrost
