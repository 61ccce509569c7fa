// The slowest control tick of a large freezer with four weeks of records, and what a day of its work writes. The
// records are read on a pool of their own, as on the panel; its threads are not the dispatcher's, so their time is not
// counted.

#include <ctime>

#include <fmt/core.h>

#include "dispatch/pool.h"
#include "support/bakery/bakery.h"

namespace morva {
namespace {

using testing::Bakery;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr auto fourWeeks = std::chrono::days(28);

/// The processor time of this thread, which other work on the machine does not stretch.
Milliseconds threadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::int64_t bytesWritten() {
    const std::string counters = utils::ReadTrimmed("/proc/self/io");
    return utils::ParseInt<std::int64_t>(utils::Words(utils::Cut(counters, "wchar:").After).at(0)).value();
}

/// As many records as there can be, with just so much ice in the last days that a quiet hour is looked for. The coils
/// never warmed, so the door's impact is not found, and is looked for again every minute.
void recordFourWeeks(Bakery& cabinet) {
    db::DB& database = cabinet.State.Database;
    const platform::Timestamp now = cabinet.Clock.Wall();
    const std::vector<double> values(6 + switchboard::MaxEvaporators, -24);
    for (platform::Timestamp at = now - fourWeeks; at < now; at += 1min) {
        cabinet.Clock.SetWall(at);
        const std::uint8_t openings = at < now - 72h ? 1 : 0;
        utils::Must(database.Timings.Add("door", {.Count = openings, .Seconds = 1}));
        utils::Must(database.Timings.Add("cooling", {.Count = 0, .Seconds = 30}));
        utils::Must(database.PointLog.StoreMulti(db::MultiLog, at, values));
    }
    cabinet.Clock.SetWall(now);

    for (int evaporator = 0; evaporator < switchboard::MaxEvaporators; ++evaporator) {
        const sm::storage::learning::DefrostHistoryEntry cycle{.CompletionTime = 900,
                                                               .HeatingFactor = 1,
                                                               .PeakEvapTemp = 12,
                                                               .Timestamp = cabinet.Clock.Unix(),
                                                               .ZeroDwellTimeSec = 900};
        cabinet.Control.DefrostExperience.Learned.SaveHistory(evaporator, {std::vector(20, cycle)});
    }
}

/// Goes into storage mode with the last defrost so long ago, and returns the slowest tick. Each tick finds the reads
/// that the one before has asked for done, as a panel does that reads four weeks in less than a tick.
Milliseconds slowestTick(Bakery& cabinet, dispatch::Pool& reads, std::chrono::hours sinceDefrost,
                         platform::Duration duration) {
    cabinet.Switch({sm::Mode::Off});
    utils::Must(cabinet.State.Persist.Set("S1.LastDefrost", platform::ToUnix(cabinet.Clock.Wall() - sinceDefrost)));
    cabinet.Control.Context.Main.SwitchMode({sm::Mode::Storage, "S1", -18, 80});

    Milliseconds slowest{};
    for (auto ticks = duration / 100ms; ticks > 0; --ticks) {
        const Milliseconds start = threadTime();
        cabinet.Tick();
        slowest = std::max(slowest, threadTime() - start);
        reads.Drain();
    }
    return slowest;
}

void measure() {
    dispatch::Pool reads("reads", 2);
    Bakery cabinet(reads);
    cabinet.WriteProgram(
        "S1", dtos::StorageProgram{.Type = "DC",
                                   .Defrost = {.Type = dtos::DefrostType::ActiveAdaptive, .AutoSchedule = true}});
    cabinet.Start();
    cabinet.Configure(
        [](dtos::GeneralConfig& general) { general.General.EvaporatorCount = switchboard::MaxEvaporators; });
    cabinet.Set("cur.T", -18);
    recordFourWeeks(cabinet);

    // Taking up a program that last defrosted four weeks ago reads the most.
    const Milliseconds takingUp = slowestTick(cabinet, reads, fourWeeks, 2min);

    cabinet.OpenForBusiness();
    cabinet.State.Writer.Flush();
    const std::int64_t bytes = bytesWritten();
    const std::int64_t commits = cabinet.State.Database.GetWriteStats();
    const Milliseconds slowest = std::max(takingUp, slowestTick(cabinet, reads, 60h, 24h));
    cabinet.State.Writer.Flush();
    fmt::print("storage: slowest tick of a day (choices of an hour: {}, defrosts: {}) {:.1f} ms (budget 20 ms)\n",
               cabinet.Events("defrost.auto_schedule").size(), cabinet.Events("active_defrost.end").size(),
               slowest.count());
    fmt::print("storage: that day wrote {} bytes, with {} database commits\n", bytesWritten() - bytes,
               cabinet.State.Database.GetWriteStats() - commits);
    // The pool's reads refer to the cabinet's database.
    reads.Stop();
}

}  // namespace
}  // namespace morva

int main() {
    morva::measure();
}
