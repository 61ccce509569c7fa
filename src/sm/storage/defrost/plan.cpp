/*
 * Keeps the times of the last and the next defrost: `last` is written through to the saved values,
 * `next` to climate.Data. Renew() picks the next time from the day's schedule or an earlier
 * remedial one. Every change of `next` goes through setNext(), so it and NextDefrostTime stay in
 * step. With auto scheduling Renew() fixes no time.
 */
#include "sm/storage/defrost/plan.h"

#include <algorithm>

#include "utils/log.h"

namespace morva::sm::storage::defrost {
namespace {

platform::Timestamp onDay(platform::Civil day, std::int64_t timeOfDay, const platform::Zone& zone) {
    day.Second = utils::ToInt(static_cast<double>(timeOfDay));
    const platform::Timestamp at = zone.FromCivil(day);
    // In the hour that repeats when summer time ends, the first occurrence would be followed by a second defrost.
    return zone.ToCivil(at + 1h).Hour == zone.ToCivil(at).Hour ? at + 1h : at;
}

}  // namespace

std::optional<platform::Timestamp> NextScheduledTime(std::vector<std::int64_t> timesOfDay, platform::Timestamp now,
                                                     const platform::Zone& zone) {
    if (timesOfDay.empty()) return std::nullopt;
    std::ranges::sort(timesOfDay);
    const platform::Civil today = zone.ToCivil(now).Midnight();
    // Tomorrow is needed once today's times have passed: with 21600 and 64800 (06:00 and 18:00)
    // and now at 19:00, tomorrow's 06:00 comes out. At 18:00 sharp it does too, since a time equal
    // to `now` does not count.
    for (const platform::Civil& day : {today, today.AddDays(1)}) {
        for (const std::int64_t timeOfDay : timesOfDay) {
            if (const platform::Timestamp at = onDay(day, timeOfDay, zone); at > now) return at;
        }
    }
    return now;
}

void Plan::ForgetLast() {
    last = now() - 1h;
    climate.Saved.Delete("LastDefrost");
}

void Plan::SetLastToNow() {
    last = now();
    climate.Saved.SetTime("LastDefrost", last);
}

void Plan::MarkIceMelted() {
    SetLastToNow();
    climate.Data.IceBuildupScore.Set(0);
    climate.Data.IceSkipSafe.Set(1);
    for (switchboard::Evaporator& evaporator : climate.Data.Evaporators) evaporator.IceBuildupScore.Set(0);
}

ice::IcingPeriod Plan::Icing() const {
    // An unknown last defrost counts as a million hours ago, so that a limit on the hours since
    // then sees it as long overdue.
    constexpr double longAgoHours = 1e6;
    return {last, last ? platform::ToSeconds(now() - *last) / 3600 : longAgoHours};
}

void Plan::Renew() {
    if (IsAutoScheduled() || climate.Traits.NoAutoDefrost) return setNext(std::nullopt);
    const auto scheduled =
        NextScheduledTime(climate.Program->DefrostSchedule, now(), climate.Context.Clock.LocalZone());
    // The earlier one wins: a remedial 15:00 goes before a scheduled 18:00.
    setNext(RemedialAt && (!scheduled || *RemedialAt < *scheduled) ? RemedialAt : scheduled);
}

void Plan::LogNext(std::string_view lead) const {
    if (IsAutoScheduled()) {
        Logf("[storage] {}: AUTO", lead);
    } else if (Type() != dtos::DefrostType::None) {
        const platform::Zone zone = climate.Context.Clock.LocalZone();
        Logf("[storage] {}: {}", lead, next ? zone.Format("%Y-%m-%d %H:%M:%S", *next) : "none");
    }
}

void Plan::setNext(std::optional<platform::Timestamp> at) {
    constexpr double whenTheIceSaysSo = -1;

    next = at;
    const double withoutTime = IsAutoScheduled() ? whenTheIceSaysSo : 0;
    climate.Data.NextDefrostTime.Set(at ? static_cast<double>(platform::ToUnix(*at)) : withoutTime);
}

}  // namespace morva::sm::storage::defrost
