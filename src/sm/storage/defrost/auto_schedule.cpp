/*
 * Evaluates shortly after each full hour whether an automatically scheduled defrost is wanted, and
 * leaves the decision in the plan: triggerNow sets the pending request, and scheduleAt moves the
 * plan to a chosen time. evaluate takes the pressing cases first, which are an unknown last
 * defrost, the minimum gap and the time limit, and only then weighs the ice score against its
 * threshold. Reports that would repeat from hour to hour go through announce, which compares them
 * with the last text.
 */
#include "sm/storage/defrost/auto_schedule.h"

#include <algorithm>

#include "sm/storage/defrost/product_load.h"
#include "utils/log.h"

namespace morva::sm::storage::defrost {
namespace {

constexpr std::string_view eventType = "defrost.auto_schedule";
constexpr double minGapHours = 5;

std::string trafficText(const ice::QuietHour& quiet) {
    return fmt::format("score {:.2f}, source {}", quiet.Traffic.Score, quiet.Traffic.Source);
}

}  // namespace

void AutoSchedule::Visit() {
    // A chosen time stands even when it has come: choosing again could only put the defrost off, hour after hour.
    if (!plan.IsAutoScheduled() || climate.Step == Step::Defrost || plan.Next()) return;

    const platform::Timestamp now = climate.Context.Clock.Wall();
    const platform::Timestamp hour = std::chrono::floor<std::chrono::hours>(now);
    // Only the first 90 seconds of an hour count: 14:01:20 is still in time, while 14:02:00 waits
    // for 15:00. The second test keeps an hour from being evaluated twice, also when the clock is
    // set back.
    if (now - hour > 90s || hour <= lastHourChecked) return;
    // While records are still being read the hour stays open, and later visits within the 90
    // seconds try again.
    if (evaluate()) lastHourChecked = hour;
}

bool AutoSchedule::evaluate() {
    const ice::IcingPeriod icing = plan.Icing();
    if (!icing.Since) {
        Logf("[storage] Auto-schedule: missing last defrost timestamp - triggering defrost immediately");
        triggerNow("No previous defrost timestamp - triggering immediate defrost");
        return true;
    }
    // Comes before the ice is looked at, so even a high score cannot start a defrost 3.5 hours
    // after the last one.
    if (icing.Hours > 0 && icing.Hours < minGapHours) {
        evaluateWithinGap(icing.Hours);
        return true;
    }

    const double hoursLeft = ice::MaxSkipHours(*climate.Program) - icing.Hours;
    if (hoursLeft <= 0) {
        Logf("[storage] Auto-schedule: max skip hours reached ({:.1f}h) - triggering defrost", icing.Hours);
        // Forgetting the last text lets the same announcement be recorded again when it comes up
        // after this defrost.
        lastAnnounced.clear();
        triggerNow(fmt::format("Max skip hours reached ({:.1f}h) - safety trigger", icing.Hours));
        return true;
    }

    const std::optional<ice::IceBuildupEstimate> estimate = experience.Ice.Estimate(*climate.Program, icing);
    if (!estimate) return false;
    const double score = estimate->Score;
    const double threshold = ice::IceThreshold(*climate.Program);
    const platform::Timestamp deadline =
        platform::Add(*icing.Since, platform::FromSeconds(3600 * ice::MaxSkipHours(*climate.Program)));
    // The quiet hour is sought within the next three hours, or up to the deadline if that is
    // sooner. With a limit of 48 hours and 46.5 hours gone, the search ends 1.5 hours from now.
    const platform::Timestamp latest = std::min(climate.Context.Clock.Wall() + 3h, deadline);

    if (score < threshold) return evaluateBelowThreshold(score, threshold, latest);
    // Waiting for a quiet hour is allowed only below the critical score and with more than an hour
    // left; otherwise the defrost is requested at once.
    if (score < ice::CriticalScore && hoursLeft > 1) return evaluateAboveThreshold(latest);

    const std::string figures = fmt::format("ice {:.1f}%, deadline in {:.1f}h", score, hoursLeft);
    Logf("[storage] Auto-schedule: urgent trigger ({}) - defrost now", figures);
    triggerNow(fmt::format("Urgent auto defrost ({})", figures));
    return true;
}

void AutoSchedule::evaluateWithinGap(double hours) {
    lastAnnounced.clear();
    if (!plan.IsRemedialDue()) {
        Logf("[storage] Auto-schedule: minimum gap not reached ({:.1f}h < {:.1f}h)", hours, minGapHours);
        return;
    }
    Logf("[storage] Auto-schedule: remedial defrost triggered (low peak, {:.1f}h since last)", hours);
    triggerNow(fmt::format("Remedial defrost triggered after low peak temp ({:.1f}h since last)", hours));
}

// A defrost that is nearly due is brought forward into an hour that is clearly quieter than usual.
bool AutoSchedule::evaluateBelowThreshold(double score, double threshold, platform::Timestamp latest) {
    constexpr double earlyMargin = 5;
    constexpr double clearlyQuiet = -0.5;

    // With a threshold of 30, scores from 25 up to 30 are nearly due. The lower bound of 0 matters
    // for thresholds under 5.
    if (score >= std::max(0.0, threshold - earlyMargin)) {
        const std::optional<Result<ice::QuietHour>> choice = experience.Traffic.QuietestHour(latest);
        if (!choice) return false;
        // A failed choice, or an hour that is not quiet enough, falls through to the report that
        // no defrost is needed. Below the threshold there is no harm in waiting for the next hour.
        if (const Result<ice::QuietHour>& quiet = *choice; quiet && quiet->Traffic.Score <= clearlyQuiet) {
            const std::string figures = fmt::format("ice {:.1f}%, {}", score, trafficText(*quiet));
            if (isLater(*quiet)) {
                scheduleAt(quiet->At,
                           fmt::format("Early low-traffic defrost scheduled at {} ({})", timeText(*quiet), figures));
                return true;
            }
            Logf("[storage] Auto-schedule: early low-traffic defrost now ({})", figures);
            lastAnnounced.clear();
            triggerNow(fmt::format("Early low-traffic defrost now: {}", figures));
            return true;
        }
    }
    Logf("[storage] Auto-schedule: ice score below threshold ({:.1f}% < {:.1f}%) - defrost not needed", score,
         threshold);
    lastAnnounced.clear();
    return true;
}

// Neither the ice nor the deadline is pressing here, so freshly loaded goods can always be waited for.
bool AutoSchedule::evaluateAboveThreshold(platform::Timestamp latest) {
    // Both are asked first, so that they are read together, and the product load is looked for, and said, once.
    const std::optional<Result<ice::QuietHour>> choice = experience.Traffic.QuietestHour(latest);
    const std::shared_ptr<const CoolingRecords> cooling = experience.Cooling.Get();
    if (!choice || !cooling) return false;
    if (const auto loading = DetectProductLoading(climate, *cooling)) {
        Logf("[storage] Auto-schedule: ice threshold met but product load detected ({}) - deferring", *loading);
        // Nothing is put into the plan, so the next hour decides afresh.
        announce(fmt::format("Defrost deferred: product loading detected ({})", *loading));
        return true;
    }
    const Result<ice::QuietHour>& quiet = *choice;
    if (!quiet) {
        Logf("[storage] Auto-schedule: traffic-aware selection failed ({}) - triggering defrost now", quiet.error());
        // The ice has already met the threshold here, so a failed choice must not put the defrost
        // off.
        triggerNow(fmt::format("Traffic selection failed, immediate defrost: {}", quiet.error()));
    } else if (isLater(*quiet)) {
        scheduleAt(quiet->At,
                   fmt::format("Low-traffic defrost scheduled at {} ({})", timeText(*quiet), trafficText(*quiet)));
    } else {
        Logf("[storage] Auto-schedule: low-traffic window is now ({}) - triggering defrost", trafficText(*quiet));
        lastAnnounced.clear();
        triggerNow(fmt::format("Low-traffic defrost now ({})", trafficText(*quiet)));
    }
    return true;
}

bool AutoSchedule::isLater(const ice::QuietHour& quiet) const {
    // A time less than two minutes ahead, or already past, counts as now and is not worth
    // scheduling.
    return quiet.At > climate.Context.Clock.Wall() + 2min;
}

std::string AutoSchedule::timeText(const ice::QuietHour& quiet) const {
    return climate.Context.Clock.LocalZone().Format("%Y-%m-%d %H:%M", quiet.At);
}

void AutoSchedule::scheduleAt(platform::Timestamp at, const std::string& text) {
    // A pending request stands for a defrost now, so it must not remain beside a time that was
    // chosen for later.
    plan.Request.Pending = false;
    plan.MoveTo(at);
    announce(text);
    Logf("[storage] Auto-schedule: {}", text);
}

void AutoSchedule::triggerNow(std::string_view text) {
    climate.AddEvent(eventType, text);
    // Only raises the request; the defrost itself is not started from here.
    plan.Request.Pending = true;
}

void AutoSchedule::announce(const std::string& text) {
    // The new text is stored in either case. The same text three hours running gives one event,
    // while A, B, A gives three.
    if (std::exchange(lastAnnounced, text) != text) climate.AddEvent(eventType, text);
}

}  // namespace morva::sm::storage::defrost
