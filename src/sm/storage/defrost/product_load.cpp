/*
 * Holds a due defrost back while the recent cooling points to warm goods. DetectProductLoading()
 * judges the cooling records; Check() first honours a wait that is already running, then looks for
 * loading, asks canDelay() and lets delay() start the next wait. At most three waits follow one
 * another. Their count and times are saved, so they outlast a restart once Load() has run;
 * DefrostStarted() and Reset() clear them for the next defrost.
 */
#include "sm/storage/defrost/product_load.h"

#include <cmath>

#include "utils/log.h"

namespace morva::sm::storage::defrost {
namespace {

constexpr int maxDelays = 3;
constexpr std::string_view countKey = "DefrostDelayCount";
constexpr std::string_view untilKey = "DefrostDelayUntil";
constexpr std::string_view originallyDueKey = "DefrostOriginallyDue";

/// A compressor that is still working hard may have been at it for longer, so the look back is longer too.
std::chrono::hours detectionWindow(const CoolingRecords& cooling, double deviation, bool quiet) {
    const double hours = cooling.In(30min).Hours();

    const auto extended = [&](std::chrono::hours window, const std::string& cause) {
        if (!quiet) Logf("[storage] Product load detection: extending window to {}.0h ({})", window.count(), cause);
        return window;
    };
    // More than 15 of the last 30 minutes spent cooling, with a deviation above 5 °C, give 4 h.
    // Without that deviation it takes more than 24 minutes to get 3 h: at 2 °C off, 0.45 h gives 3
    // h and 0.3 h gives 2 h.
    if (hours > 0.25 && deviation > 5) {
        return extended(4h, fmt::format("active_cooling=true, temp_deviation={:.1f}°C", deviation));
    }
    return hours > 0.4 ? extended(3h, fmt::format("heavy recent cooling: {:.1f}h", hours)) : 2h;
}

}  // namespace

std::optional<std::string> DetectProductLoading(const Climate& climate, const CoolingRecords& cooling, bool quiet) {
    constexpr double heavyCoolingHours = 1.5;

    // Unreadable timings count as no loading, so a failing database does not hold up the defrost.
    if (!cooling.Timings) {
        if (!quiet) {
            Logf("[storage] Error reading cooling timings for product load detection: {}", cooling.Timings.error());
        }
        return std::nullopt;
    }
    const double deviation = std::abs(climate.RoomTemp() - climate.TSet);
    const std::chrono::hours window = detectionWindow(cooling, deviation, quiet);
    const ice::Activity heavy = cooling.In(window);
    if (heavy.Hours() < heavyCoolingHours) return std::nullopt;
    return fmt::format("Heavy cooling detected: {:.1f}h in last {}.0h ({} activations, temp_dev={:.1f}°C)",
                       heavy.Hours(), window.count(), heavy.Count, deviation);
}

void ProductLoadDelay::Load() {
    count = std::max(0, climate.Saved.Get<int>(countKey).value_or(count));
    climate.Saved.LoadTime(untilKey, until);
    climate.Saved.LoadTime(originallyDueKey, originallyDue);
}

bool ProductLoadDelay::Check(const std::optional<ice::IceBuildupEstimate>& estimated, const CoolingRecords& cooling) {
    if (!plan.Request.Pending) reported = {};

    if (until && climate.Context.Clock.Wall() < *until) {
        // A wait that Load() brought back finds no request pending. This puts the request back and
        // logs once, as Pending is then true on the next check.
        if (!std::exchange(plan.Request.Pending, true)) {
            Logf("[storage] Defrost still delayed until {} for product cooling (delay {}/{})", untilText(), count,
                 maxDelays);
        }
        return true;
    }
    // The ice and the hours only grow while it waits, so a refusal stands.
    if (count < maxDelays && !reported.Refusal) {
        if (const auto loading = DetectProductLoading(climate, cooling, std::exchange(reported.Detection, true))) {
            if (canDelay(estimated)) {
                delay(*loading);
                return true;
            }
            reported.Refusal = true;
        }
    }
    // Reached when the waits are used up or refused, or when no loading is seen any more.
    if (count > 0 && !std::exchange(reported.Proceeding, true)) {
        Logf("[storage] Proceeding with defrost after {} hour(s) delay for product cooling", count);
        climate.AddEvent("defrost.proceed", fmt::format("Proceeding after {}h delay - Products cooled", count));
    }
    return false;
}

void ProductLoadDelay::DefrostStarted() {
    if (count > 0) Logf("[storage] Resetting defrost delay tracking (had {} delays)", count);
    Reset();
}

void ProductLoadDelay::Reset() {
    count = 0;
    until = originallyDue = std::nullopt;
    reported = {};
    // The saved copies go too, or Load() would bring the old wait back after a restart.
    for (const std::string_view key : {countKey, untilKey, originallyDueKey}) climate.Saved.Delete(key);
}

bool ProductLoadDelay::canDelay(const std::optional<ice::IceBuildupEstimate>& estimated) {
    const ice::IcingPeriod icing = plan.Icing();
    // Without an estimate the score is 0, and only the hours decide.
    if (const double score = estimated ? estimated->Score : 0; score >= ice::CriticalScore) {
        Logf("[storage] Product load detected but ice buildup critically high ({:.1f}%) - proceeding with defrost",
             score);
        climate.AddEvent("defrost.proceed",
                         fmt::format("Product load detected but ice at {:.1f}% - safety override", score));
        return false;
    }
    const double maxHours = ice::MaxSkipHours(*climate.Program);
    // The coming hour is counted in: with a limit of 48 h, 47 h since the last defrost still allow
    // a wait, 47.5 h do not.
    if (icing.Hours + 1 <= maxHours) return true;
    Logf("[storage] Cannot delay - would exceed max skip hours ({:.1f}h + 1h > {:.1f}h)", icing.Hours, maxHours);
    climate.AddEvent("defrost.proceed",
                     fmt::format("Cannot delay - at skip hour limit ({:.1f}h/{:.1f}h)", icing.Hours, maxHours));
    return false;
}

void ProductLoadDelay::delay(const std::string& reason) {
    ++count;
    // The wait ends on the next full hour: from 14:40 it lasts 20 minutes, from 14:00 sharp a
    // whole hour.
    until = std::chrono::floor<std::chrono::hours>(climate.Context.Clock.Wall()) + 1h;
    reported = {};
    // Only the first wait stores the due time, and it must do so before MoveTo() below overwrites
    // Next().
    if (!originallyDue) {
        originallyDue = plan.Next();
        climate.Saved.SetTime(originallyDueKey, originallyDue);
    }
    climate.Saved.Set(countKey, count);
    climate.Saved.SetTime(untilKey, until);

    climate.AddEvent("defrost.delay", fmt::format("Delay {}/{}h - {}", count, maxDelays, reason));
    Logf("[storage] Defrost delayed 1h for product cooling - {} (delay {}/{}, until {})", reason, count, maxDelays,
         untilText());
    plan.Request.Pending = true;
    plan.MoveTo(*until);
}

std::string ProductLoadDelay::untilText() const {
    return climate.Context.Clock.LocalZone().Format("%H:%M:%S", *until);
}

}  // namespace morva::sm::storage::defrost
