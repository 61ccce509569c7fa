/*
 * Answers whether a defrost starts now through a chain of checks in which the first refusal ends
 * the matter. A forced start, by command, emergency or earlier request, passes over the schedule
 * and holdBack, but blockReason can delay it too. What must last from one call to the next sits in
 * plan.Request: Pending keeps a blocked defrost under check, and Forced keeps its rank. A start
 * clears the request, and so does a skip, which also renews the plan.
 */
#include "sm/storage/defrost/decision.h"

#include <algorithm>

#include "utils/log.h"

namespace morva::sm::storage::defrost {

Decision::Decision(Climate& climate, Plan& plan, Experience& experience, bool disabled)
    : climate(climate),
      plan(plan),
      estimator(experience.Ice),
      cooling(experience.Cooling),
      skip(climate),
      productLoad(climate, plan),
      everyTenSeconds(climate.Context.Clock, 10s),
      disabled(disabled) {}

void Decision::Load() {
    productLoad.Load();
    skip.Load();
}

bool Decision::ShouldStart(double dt, bool commanded) {
    Plan::Wish& request = plan.Request;
    if (climate.Devices.System.RoomOverheating()) return false;
    // An idle plan is looked at about every ten seconds, a command or a pending request at each
    // call. Reading awaitingRecords clears it, so holdBack has to set it again while the records
    // are still not in.
    if (!commanded && !request.Pending && !std::exchange(awaitingRecords, false) && !everyTenSeconds.Due(dt)) {
        return false;
    }
    if (disabled || plan.Type() == dtos::DefrostType::None) return false;
    if (!commanded && !request.Forced && climate.Traits.NoAutoDefrost) return false;

    // The command is tested first, so an operator's start raises no emergency event.
    const bool forced = commanded || detectEmergency() || request.Forced;
    if (!forced && (!plan.IsDue() || holdBack())) return false;

    if (const std::string reason = blockReason(); !reason.empty()) {
        // A command lasts for one call. Keeping its force in the request lets later calls retry
        // without asking the schedule.
        request.Forced = forced;
        if (!std::exchange(request.Pending, true)) Logf("[storage] Defrost delayed - {}", reason);
        return false;
    }
    const std::string_view planned = plan.IsAutoScheduled() ? "auto schedule" : "scheduled time";
    Logf("[storage] Starting defrost ({})", forced ? "user request" : planned);
    request = {};
    productLoad.DefrostStarted();
    skip.DefrostStarted();
    return true;
}

// A coil that is far colder than the room, a day after its last defrost, is insulated by a block of ice.
bool Decision::detectEmergency() {
    constexpr double minHoursSinceDefrost = 24;

    if (plan.Request.Emergency) return true;
    // A set point of -20°C gives -30°C, and one of 2°C gives -15°C rather than -8°C. A missing
    // reading counts as 0°C, which is never below the threshold.
    const double threshold = std::min(climate.TSet - 10, -15.0);
    const double lowest = climate.LowestEvapTemp().value_or(0);
    const double hours = plan.Icing().Hours;
    if (lowest >= threshold || !climate.Compressor.StoppedAtLeast(15min) || hours <= minHoursSinceDefrost) return false;

    Logf(
        "[storage] EMERGENCY DEFROST - evaporator critically low ({:.1f}°C, threshold {:.1f}°C, {:.1f}h since defrost)",
        lowest, threshold, hours);
    climate.AddEvent("defrost.emergency", fmt::format("Critical evap temp {:.1f}°C after {:.1f}h", lowest, hours));
    plan.Request.Pending = plan.Request.Emergency = true;
    return true;
}

bool Decision::holdBack() {
    constexpr int maxRoomTemp = 10;

    // The estimate rests on weeks of records, and the product load on hours of them, which are read beside the
    // control. Until they are in the defrost waits: a tick or two is nothing to ice that has grown for hours.
    std::optional<ice::IceBuildupEstimate> estimate;
    if (plan.IsAdaptive()) estimate = estimator.Estimate(*climate.Program, plan.Icing());
    const std::shared_ptr<const CoolingRecords> recentCooling = cooling.Get();
    if ((plan.IsAdaptive() && !estimate) || !recentCooling) {
        awaitingRecords = true;
        return true;
    }
    // A defrost that is already pending is not put to the skip test again.
    if (!plan.Request.Pending && estimate && skip.Check(plan.Icing(), *estimate)) {
        skipScheduled();
        return true;
    }
    if (productLoad.Check(estimate, *recentCooling)) return true;
    if (climate.RoomTemp() <= maxRoomTemp) return false;

    climate.AddEvent("defrost.skip", fmt::format("Room temperature too high - Room: {:.1f}°C (limit: {}°C)",
                                                 climate.RoomTemp(), maxRoomTemp));
    skipScheduled();
    return true;
}

void Decision::skipScheduled() {
    plan.Request = {};
    // A remedial defrost that is due goes with the skip, while one set for later stays.
    if (plan.IsRemedialDue()) plan.RemedialAt.reset();
    plan.Renew();
    plan.LogNext("Next defrost time");
    climate.Fan.Idle.DefrostSkipped();
    productLoad.Reset();
}

std::string Decision::blockReason() const {
    if (!climate.Devices.Cooler.IsPastMinRunTime()) return "cooling not past minimum run time";
    // Applies only once Limit() has been called, and then to forced defrosts as well.
    if (const double limit = climate.StopTemp(climate.TSet); limited && climate.RoomTemp() > limit) {
        return fmt::format("temperature {:.1f}°C above limit {:.1f}°C", climate.RoomTemp(), limit);
    }
    return {};
}

}  // namespace morva::sm::storage::defrost
