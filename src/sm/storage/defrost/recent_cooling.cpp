/*
 * Fetches the cooling timings off the tick: Get() hands out the last records while they are fresh,
 * and otherwise has read() order new ones on the reads pool, which come back through the
 * dispatcher. `readingSince` marks the one read that may run at a time; read() sets it, and the
 * arrival of the records clears it.
 */
#include "sm/storage/defrost/recent_cooling.h"

#include <algorithm>

#include "sm/storage/ice/records.h"
#include "utils/fault.h"

namespace morva::sm::storage::defrost {
namespace {

/// A defrost is checked every ten seconds; each check reads afresh.
constexpr auto freshFor = 10s;
/// Past this a defrost is no longer held back for the records.
constexpr auto longestRead = 1min;

}  // namespace

ice::Activity CoolingRecords::In(std::chrono::minutes window) const {
    const std::int64_t from = platform::ToUnix(Until - window);
    // The search needs the timings in ascending order of time. With Until at 12:00, a window of 30
    // minutes starts at 11:30:00.
    const auto first = std::ranges::lower_bound(*Timings, from, {}, &db::TimingRecord::Timestamp);
    return ice::Total({first, Timings->end()});
}

std::shared_ptr<const CoolingRecords> RecentCooling::Get() {
    const platform::Clock& clock = context.Clock;
    if (last && ice::SameClock(last->WallLead, ice::WallLead(clock)) && clock.Since(lastCame) < freshFor) return last;
    read();
    // A late read is not given up: it still blocks another one, and its records are taken when
    // they come. Until then each call gets this failure, by which no loading is detected.
    if (clock.Since(*readingSince) < longestRead) return nullptr;
    return std::make_shared<const CoolingRecords>(
        CoolingRecords{.Until = clock.Wall(), .Timings = Fail("cooling timings not read within a minute")});
}

void RecentCooling::read() {
    if (readingSince) return;
    readingSince = context.Clock.Now();
    auto taken = lifetime.Bind([this](std::shared_ptr<const CoolingRecords>& records) {
        readingSince.reset();
        last = std::move(records);
        lastCame = context.Clock.Now();
    });
    // The lead is taken when the read is ordered, so that Get() can notice a clock that was set in
    // the meantime.
    CoolingRecords order{.WallLead = ice::WallLead(context.Clock),
                         .Until = context.Clock.Wall(),
                         // A closed database has none, and goods being loaded are then never detected.
                         .Timings = std::vector<db::TimingRecord>()};
    reads.Post([&database = context.Persist.DB(), &dispatcher = dispatcher, read = std::move(order), taken]() mutable {
        const Result<> ran = utils::Guard("storage", [&] {
            if (database.IsOpen())
                read.Timings = database.Timings.ReadRange("cooling", read.Until - Window, read.Until);
        });
        if (!ran) read.Timings = Fail(ran.error());
        dispatcher.Post(
            [taken, records = std::make_shared<const CoolingRecords>(std::move(read))]() mutable { taken(records); });
    });
}

}  // namespace morva::sm::storage::defrost
