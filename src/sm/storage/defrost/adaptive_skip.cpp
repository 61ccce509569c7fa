/*
 * Decides whether a defrost that is due can be left out, and counts the skips in a row. Check
 * raises the count and saves it with each skip, Load brings it back, and DefrostStarted clears it
 * both in memory and in the saved values. A restart therefore does not hand out a new allowance of
 * skips.
 */
#include "sm/storage/defrost/adaptive_skip.h"

#include "utils/log.h"

namespace morva::sm::storage::defrost {
namespace {

// Three skips in a row pass; the fourth defrost that falls due goes ahead even if the estimate
// calls a skip safe.
constexpr int maxConsecutiveSkips = 3;
constexpr std::string_view skipsKey = "ConsecutiveSkips";

}  // namespace

void AdaptiveSkip::Load() {
    if (const auto stored = climate.Saved.Get<int>(skipsKey)) {
        // A negative stored count would allow extra skips, so it is raised to 0.
        consecutiveSkips = std::max(0, *stored);
        Logf("[storage] Loaded consecutive skip count: {}", consecutiveSkips);
    }
}

bool AdaptiveSkip::Check(const ice::IcingPeriod& icing, const ice::IceBuildupEstimate& estimated) {
    ice::IceBuildupEstimate estimate;
    // Without a known last defrost the caller's estimate is left aside, and the default one is
    // published and judged instead.
    if (icing.Since) {
        estimate = estimated;
        Logf(
            "[storage] Ice buildup estimate: score={:.1f}%, time={:.1f}h, door={:.1f}, cooling={:.1f}, temp={:.1f}, "
            "hist={:.1f}, action={}",
            estimate.Score, estimate.Hours, estimate.Door, estimate.Cooling, estimate.Temp, estimate.Hist,
            estimate.Action());
    }
    climate.Data.IceBuildupScore.Set(estimate.Score);
    climate.Data.IceSkipSafe.SetBool(estimate.SkipSafe);

    const bool skip = estimate.SkipSafe && consecutiveSkips < maxConsecutiveSkips;
    if (estimate.SkipSafe && !skip) {
        Logf("[storage] Forcing defrost - consecutive skip limit reached ({} skips)", consecutiveSkips);
        climate.AddEvent("defrost.forced", fmt::format("Forced after {} consecutive skips (ice: {:.1f}%)",
                                                       consecutiveSkips, estimate.Score));
    }
    warnNearLimit(estimate);

    if (skip) {
        countSkip(estimate);
    } else if (const std::string reason = reasonToProceed(icing, estimate); !reason.empty()) {
        Logf("[storage] Proceeding with defrost - {} (ice buildup: {:.1f}%)", reason, estimate.Score);
        approachingLimitWarned = false;
    }
    return skip;
}

void AdaptiveSkip::DefrostStarted() {
    if (consecutiveSkips > 0) Logf("[storage] Resetting consecutive skip counter (was {})", consecutiveSkips);
    consecutiveSkips = 0;
    climate.Saved.Delete(skipsKey);
}

void AdaptiveSkip::warnNearLimit(const ice::IceBuildupEstimate& estimate) {
    constexpr double warningHours = 6;

    const double remaining = ice::MaxSkipHours(*climate.Program) - estimate.Hours;
    // The flag is exchanged only once the remaining time is down to 6 hours, so an earlier call
    // does not use up the warning. With a limit of 24 hours, the first check at 19 hours finds 5
    // left and warns; the next one stays silent.
    if (remaining > warningHours || std::exchange(approachingLimitWarned, true)) return;
    climate.AddEvent("defrost.warning",
                     fmt::format("{:.1f} hours until mandatory defrost (ice: {:.1f}%)", remaining, estimate.Score));
    Logf("[storage] WARNING: Approaching max skip hours limit - {:.1f}h remaining", remaining);
}

void AdaptiveSkip::countSkip(const ice::IceBuildupEstimate& estimate) {
    constexpr std::string_view reason = "low ice buildup predicted";

    // Raised before it is saved and reported, so the first skip reads as 1/3.
    climate.Saved.Set(skipsKey, ++consecutiveSkips);
    Logf("[storage] Skipping defrost - {} (ice buildup: {:.1f}%, time since last: {:.1f}h, consecutive skips: {})",
         reason, estimate.Score, estimate.Hours, consecutiveSkips);
    climate.AddEvent(
        "defrost.skip",
        fmt::format("{} - Ice: {:.1f}%, Time: {:.1f}h, Door: {:.1f}, Cooling: {:.1f}, Temp: {:.1f} (skip {}/{})",
                    reason, estimate.Score, estimate.Hours, estimate.Door, estimate.Cooling, estimate.Temp,
                    consecutiveSkips, maxConsecutiveSkips));
}

// Called only when the defrost is not skipped, so an estimate that still says SkipSafe can only
// mean that the limit of skips was met. The first reason that fits is the one given.
std::string AdaptiveSkip::reasonToProceed(const ice::IcingPeriod& icing,
                                          const ice::IceBuildupEstimate& estimate) const {
    if (!icing.Since) return "no previous defrost recorded";
    if (estimate.SkipSafe) return fmt::format("max consecutive skips reached ({})", maxConsecutiveSkips);
    if (climate.Program->DefrostSkipIceThreshold == 0) return "skip disabled by threshold=0";
    return estimate.MaxHoursReached ? "max skip hours reached" : "";
}

}  // namespace morva::sm::storage::defrost
