/*
 * Ties one heated defrost to the learned heating factors. Prepare loads a history per evaporator,
 * works out the factors and creates Cycles; the run then fills in what it observes, and Record
 * stores the result and derives the next factors. Prepare has to come before Record, because
 * Cycles and histories are matched by index. Record adds to the histories, so calling it twice
 * would enter the same defrost twice. Start time and icing period are fixed at construction and
 * serve both ends.
 */
#include "sm/storage/defrost/lesson.h"

#include <algorithm>
#include <cmath>

#include "utils/log.h"

namespace morva::sm::storage::defrost {

using Entry = learning::DefrostHistoryEntry;

// The start of the icing period comes from the plan, but its hours come from the learning store.
// Both are read now, since saving the end time later would change what the store answers.
Lesson::Lesson(Climate& climate, const Plan& plan, Experience& experience, double lowHeatMaxMinutes)
    : climate(climate),
      plan(plan),
      experience(experience),
      lowHeatMaxMinutes(lowHeatMaxMinutes),
      startTime(climate.Context.Clock.Unix()),
      icing{plan.Icing().Since, experience.Learned.HoursSinceLastDefrost()} {}

void Lesson::Prepare() {
    const learning::Conditions atStart = conditions(experience.Learned.CurrentFactors());
    // The number of stored factors decides how many evaporators take part, and so the size of
    // histories and Cycles.
    for (int i = 0; i < std::ssize(atStart.Factors); ++i) {
        histories.push_back(experience.Learned.LoadHistory(i));
        // Pruned as of the start of this defrost, before the factors are worked out, so dropped
        // entries have no say in them.
        histories.back().PruneByQuality(startTime);
    }
    const std::vector<double> factors = learning::CalculateFactors(histories, atStart);
    climate.Context.Objects.DefrostFactors.Set(factors, /*force=*/true);

    for (std::size_t i = 0; i < factors.size(); ++i) {
        Cycles.push_back({.TimeSinceLast = icing.Hours,
                          .AmbientTemp = atStart.RoomTemp,
                          .InitialEvapTemp = atStart.EvapTemps[i],
                          .HeatingFactor = factors[i]});
    }
}

// The order matters: saving first puts this cycle into the histories, so the new factors already
// learn from it. They start from the factors that this defrost ran with, under the conditions at
// its end.
void Lesson::Record() {
    saveCompletionData();
    Logf("[storage] Recalculating adaptive factors based on completed cycle");
    const std::vector<double> factors = learning::CalculateFactors(histories, conditions(Each(&Entry::HeatingFactor)));
    logUpdateSummary(factors);
    experience.Learned.SaveAdaptiveFactors(factors);
}

std::vector<double> Lesson::Each(double Entry::* field) const {
    std::vector<double> values;
    for (const Entry& cycle : Cycles) values.push_back(cycle.*field);
    return values;
}

learning::Conditions Lesson::conditions(std::vector<double> factors) const {
    learning::Conditions now{.Factors = std::move(factors),
                             .LowHeatMaxMinutes = lowHeatMaxMinutes,
                             .RoomTemp = climate.RoomTemp(),
                             .HoursSinceLastDefrost = icing.Hours,
                             .NowUnix = climate.Context.Clock.Unix(),
                             .Month = climate.Context.Clock.Local().Month};
    // Counts now.Factors, as the parameter has been moved from. There is one temperature for each
    // factor, in the same order.
    for (std::size_t i = 0; i < now.Factors.size(); ++i) {
        now.EvapTemps.push_back(climate.Data.Evaporators.at(i).Temp.Get());
    }
    return now;
}

void Lesson::saveCompletionData() {
    Logf("[storage] Saving defrost history for multi-factor learning");
    const int month = climate.Context.Clock.Local().Month;
    // Becomes the end of the slowest evaporator. With completion times of 1500 s and 1800 s it is
    // the start plus 1800 s; without cycles it stays at the start.
    std::int64_t endTime = startTime;
    for (int i = 0; i < std::ssize(Cycles); ++i) {
        Entry& cycle = Cycles[i];
        cycle.DoorOpened = DoorOpened;
        cycle.Timestamp = startTime + utils::ToInt(cycle.CompletionTime);
        cycle.Month = month;
        endTime = std::max(endTime, cycle.Timestamp);

        histories[i].Add(cycle);
        experience.Learned.SaveHistory(i, histories[i]);
        Logf("[storage/EV{}] history saved: time={:.1f}s, peak={:.1f}°C, factor={:.3f}, entries={}", i + 1,
             cycle.CompletionTime, cycle.PeakEvapTemp, cycle.HeatingFactor, histories[i].Entries.size());
    }
    const std::vector<double> times = Each(&Entry::CompletionTime);
    // A defrost during which the door was opened still enters the histories, but does not
    // calibrate the ice estimate.
    if (!DoorOpened && plan.IsAdaptive()) experience.Ice.RecordPredictionAccuracy(*climate.Program, icing, times);
    experience.Learned.CheckConvergenceHealth(times);
    experience.Learned.SaveEndTime(endTime);
}

// Only writes to the log. It expects one new factor per cycle, in the same order, and compares it
// with the factor that the cycle ran with.
void Lesson::logUpdateSummary(const std::vector<double>& newFactors) const {
    constexpr double noticeable = 0.01;

    const std::vector<double> times = Each(&Entry::CompletionTime);
    const double spread = learning::Spread(times);
    Logf("[storage] ========== ADAPTIVE FACTOR UPDATE SUMMARY ==========");
    Logf("[storage] Cycle performance: door_opened={}, time_since_last={:.1f}h", DoorOpened, icing.Hours);
    Logf("[storage] Completion times: {} (spread: {:.0f}s)", learning::PerEvaporator(times, 0, "s"), spread);

    int increased = 0;
    int decreased = 0;
    double totalChange = 0;
    for (std::size_t i = 0; i < Cycles.size(); ++i) {
        const Entry& cycle = Cycles[i];
        const double change = newFactors[i] - cycle.HeatingFactor;
        // From 1.000 to 1.050 counts as increased, by 5.0%. From 1.000 to 1.005 counts as
        // unchanged, yet its 0.005 still goes into the total change.
        const bool up = change > noticeable;
        const bool down = change < -noticeable;
        increased += up ? 1 : 0;
        decreased += down ? 1 : 0;
        totalChange += std::abs(change);
        const std::string_view arrow = up ? "↑" : down ? "↓" : "↔";
        Logf("[storage/EV{}] {:.3f} → {:.3f} ({} {:+.3f}, {:+.1f}%) peak={:.1f}°C time={:.0f}s", i + 1,
             cycle.HeatingFactor, newFactors[i], arrow, change, 100 * change / cycle.HeatingFactor, cycle.PeakEvapTemp,
             cycle.CompletionTime);
    }
    Logf("[storage] Factor changes: {} increased, {} decreased, {} unchanged (total change: {:.3f})", increased,
         decreased, std::ssize(Cycles) - increased - decreased, totalChange);

    // The limits are exclusive, so a spread of exactly 120 s is rated good, not excellent.
    if (spread < 120) {
        Logf("[storage] ✓ Excellent convergence (spread < 120s)");
    } else if (spread < learning::GoodSpreadSeconds) {
        Logf("[storage] ✓ Good convergence (spread < 600s)");
    } else {
        Logf("[storage] ⚠ Poor convergence (spread > 600s)");
    }
    const auto overheated = std::ranges::count_if(Cycles, [](const Entry& cycle) { return cycle.PeakEvapTemp > 20; });
    if (overheated > 0) Logf("[storage] ⚠ {} evaporator(s) overheated (>20°C)", overheated);
    Logf("[storage] ================================================");
}

}  // namespace morva::sm::storage::defrost
