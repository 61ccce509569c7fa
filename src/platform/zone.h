#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/time.h"
#include "utils/result.h"

namespace morva::platform {

/// A reading of a calendar and a clock on the wall. Fields out of range carry over when it is turned into a moment.
struct Civil {
    int Year = 1970;
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;

    /// 0 is Sunday.
    int Weekday() const;
    /// The same time of day, some calendar days later.
    Civil AddDays(int days) const;
    Civil Midnight() const { return {Year, Month, Day}; }
    /// "2026-12-24"
    std::string DateText() const;

    auto operator<=>(const Civil&) const = default;
};

/// A time zone from the system's tzdata. Immutable and cheap to copy; the default one is UTC.
class Zone {
public:
    Zone();

    /// An empty name is UTC and "Local" the host's zone. Names that lead out of the zone database are refused.
    static Result<Zone> Load(std::string_view name);
    /// The zone that the host is set to.
    static Zone Host();

    const std::string& Name() const;

    Civil ToCivil(Timestamp at) const;

    /// A reading that occurs twice or not at all is taken with the offset that is in force when UTC shows that reading,
    /// unless that offset does not hold at the result.
    Timestamp FromCivil(const Civil& reading) const;

    struct Resolved {
        Timestamp At;
        /// The reading lies in the hour that the spring clock change skips.
        bool Skipped = false;
    };
    /// Like FromCivil, but a skipped reading comes back one gap earlier, so that nothing planned for it is late.
    Resolved WallTime(const Civil& reading) const;

    std::chrono::seconds Offset(Timestamp at) const;

    /// By a strftime pattern; "%Ez" is the offset as +01:00 and "%E3S" the seconds with three decimals.
    std::string Format(const std::string& pattern, Timestamp at) const;
    /// The reverse of Format.
    Result<Timestamp> Parse(const std::string& pattern, std::string_view text) const;

private:
    struct Rules;
    explicit Zone(Rules loaded);

    std::shared_ptr<const Rules> rules;
};

}  // namespace morva::platform
