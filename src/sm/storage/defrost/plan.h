#pragma once

#include <optional>
#include <span>
#include <string>

#include "sm/storage/climate.h"
#include "sm/storage/ice/estimator.h"

namespace morva::sm::storage::defrost {

/// The first of these times of day (seconds after local midnight) that comes after `now`; empty without any.
std::optional<platform::Timestamp> NextScheduledTime(std::vector<std::int64_t> timesOfDay, platform::Timestamp now,
                                                     const platform::Zone& zone);

/// When the last defrost was, when the next one is to be, and who is asking for one.
class Plan {
public:
    /// A defrost that is wanted now and has not started yet.
    struct Wish {
        bool Pending = false;
        /// By the operator or an emergency: nothing may skip or postpone it.
        bool Forced = false;
        bool Emergency = false;
    };

    /// Until it is loaded, the last defrost counts as an hour ago.
    explicit Plan(Climate& climate) : climate(climate), last(now() - 1h) {}

    dtos::DefrostType Type() const { return climate.Program->Defrost.Type; }
    bool IsAdaptive() const { return Type() == dtos::DefrostType::ActiveAdaptive; }
    /// The ice decides, not the time of day.
    bool IsAutoScheduled() const { return IsAdaptive() && climate.Program->Defrost.AutoSchedule; }

    void LoadLast() { climate.Saved.LoadTime("LastDefrost", last); }
    void ForgetLast();
    /// The evaporators are free of ice as of now.
    void SetLastToNow();
    /// The same, and shows it.
    void MarkIceMelted();
    /// From the last defrost until now; a very long time when the last is unknown.
    ice::IcingPeriod Icing() const;

    /// Empty when no time is fixed.
    std::optional<platform::Timestamp> Next() const { return next; }
    bool IsDue() const { return Request.Pending || (next && now() >= *next); }
    bool IsRemedialDue() const { return RemedialAt && now() >= *RemedialAt; }
    /// Takes the next time from the program.
    void Renew();
    void MoveTo(platform::Timestamp at) { setNext(at); }
    /// "[storage] <lead>: <the next time>", unless the program never defrosts.
    void LogNext(std::string_view lead) const;

    Wish Request;
    /// An extra defrost, for the ice that the last one has probably left.
    std::optional<platform::Timestamp> RemedialAt;
    /// The cabinet switches off when the defrost that is requested or running is done.
    bool StandbyAfter = false;

private:
    platform::Timestamp now() const { return climate.Context.Clock.Wall(); }
    void setNext(std::optional<platform::Timestamp> at);

    Climate& climate;
    std::optional<platform::Timestamp> last;
    std::optional<platform::Timestamp> next;
};

}  // namespace morva::sm::storage::defrost
