/*
 * Keeps what defrosting teaches about each evaporator in the persistent store: a factor and a
 * history apiece, plus the last end time and a count of uneven defrosts for the whole cabinet. The
 * factors are also published in `context.Objects.DefrostFactors`; CurrentFactors reads that list
 * first and goes back to the persistent values only when it doesn't fit. Missing values are
 * replaced by defaults on loading, so callers need no case for a first start. Results of writes
 * and deletes are dropped on purpose.
 */
#include "sm/storage/learning/store.h"

#include <algorithm>

#include "sm/storage/learning/factors.h"
#include "utils/log.h"

// The climate does not depend on any of this, so what cannot be stored is only lost.

namespace morva::sm::storage::learning {
namespace {

constexpr std::string_view lastEndTimeKey = "defrost_last_end_time";
constexpr std::string_view convergenceFailuresKey = "defrost_convergence_failure_count";

std::string factorKey(int evaporator) {
    return fmt::format("defrost_adaptive_factor_evap_{}", evaporator);
}

// Counts from 1 where factorKey counts from 0: evaporator 0 has its factor under `..._evap_0` and
// its history under `..._evap_1`. Changing either form would orphan the values already stored.
std::string historyKey(int evaporator) {
    return fmt::format("defrost_history_v2_evap_{}", evaporator + 1);
}

}  // namespace

std::vector<double> Store::LoadAdaptiveFactors() {
    std::vector<double> factors;
    for (int i = 0; i < context.Data.NumEvaps; ++i) {
        factors.push_back(context.Persist.Get<double>(factorKey(i)).value_or(1));
    }
    context.Objects.DefrostFactors.Set(factors);
    Logf("[storage] Adaptive factors loaded: {}", PerEvaporator(factors, 2));
    return factors;
}

std::vector<double> Store::CurrentFactors() {
    const auto* shown = context.Objects.DefrostFactors.Get<std::vector<double>>();
    // A list of another length belongs to another number of evaporators, and indexing it per
    // evaporator could run past its end.
    if (shown && std::ssize(*shown) == context.Data.NumEvaps) return *shown;
    Logf("[storage] Adaptive factors not available or wrong size, reloading");
    return LoadAdaptiveFactors();
}

void Store::SaveAdaptiveFactors(const std::vector<double>& factors) {
    for (int i = 0; i < std::ssize(factors); ++i) std::ignore = context.Persist.Set(factorKey(i), factors[i]);
    context.Objects.DefrostFactors.Set(factors, /*force=*/true);
    Logf("[storage] Saved adaptive factors: {}", PerEvaporator(factors, 3));
}

DefrostHistory LoadHistory(const persist::Store& persist, int evaporator) {
    DefrostHistory history = persist.Get<DefrostHistory>(historyKey(evaporator)).value_or(DefrostHistory{});
    // Repaired on every load, but the stored copy stays as it was until SaveHistory writes it.
    history.Repair();
    return history;
}

DefrostHistory Store::LoadHistory(int evaporator) const {
    return learning::LoadHistory(context.Persist, evaporator);
}

void Store::SaveHistory(int evaporator, const DefrostHistory& history) {
    std::ignore = context.Persist.Set(historyKey(evaporator), history);
}

double Store::HoursSinceLastDefrost() const {
    constexpr double assumedHours = 24;
    constexpr double oldestHours = 168;

    const auto end = context.Persist.Get<std::int64_t>(lastEndTimeKey);
    if (!end) return assumedHours;
    const double hours = platform::ToSeconds(context.Clock.Wall() - platform::FromUnix(*end)) / 3600;
    // An end time in the future, as after the clock was set back, gives negative hours and counts
    // as unknown. 30 hours are returned as 30, while 200 or -1 become 24.
    return hours > 0 && hours < oldestHours ? hours : assumedHours;
}

void Store::SaveEndTime(std::int64_t unixTime) {
    std::ignore = context.Persist.Set(lastEndTimeKey, unixTime);
}

void Store::CheckConvergenceHealth(std::span<const double> completionSeconds) {
    constexpr int failureLimit = 5;

    // A single evaporator has a spread of 0, which would pass for good convergence and wipe the
    // count.
    if (completionSeconds.size() < 2) return;
    const double spread = Spread(completionSeconds);
    int failures = context.Persist.Get<int>(convergenceFailuresKey).value_or(0);
    // Finishing after 1200, 1500 and 1900 s gives a spread of 700 and counts as poor; exactly 600
    // is still good.
    if (spread > GoodSpreadSeconds) {
        failures = utils::ToInt(failures + 1.0);
        Logf("[storage] Poor convergence detected: spread={:.1f}s (consecutive failures: {})", spread, failures);
        // Reaching the limit doesn't reset the count, so the warning returns with each further
        // poor defrost.
        if (failures >= failureLimit) {
            Logf("[storage] HEALTH WARNING: Defrost convergence failure limit reached. Check sensors and heaters.");
        }
    } else {
        if (failures > 0) Logf("[storage] Good convergence achieved: spread={:.1f}s. Resetting failure count.", spread);
        failures = 0;
    }
    std::ignore = context.Persist.Set(convergenceFailuresKey, failures);
}

void Store::Clear(int evaporatorCount) {
    for (int i = 0; i < evaporatorCount; ++i) {
        std::ignore = context.Persist.Delete(factorKey(i));
        std::ignore = context.Persist.Delete(historyKey(i));
    }
    std::ignore = context.Persist.Delete(lastEndTimeKey);
    std::ignore = context.Persist.Delete(convergenceFailuresKey);
    context.Objects.DefrostFactors.Set(std::vector<double>(evaporatorCount, 1));
    Logf("[storage] Defrost history and adaptive factors cleared for all {} evaporators", evaporatorCount);
}

double Spread(std::span<const double> completionSeconds) {
    if (completionSeconds.empty()) return 0;
    const auto [first, last] = std::ranges::minmax(completionSeconds);
    return last - first;
}

}  // namespace morva::sm::storage::learning
