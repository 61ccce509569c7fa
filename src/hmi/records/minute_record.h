#pragma once

// What the minute log holds, for those who write and read it.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "codec/field.h"
#include "hmi/records/compact.h"
#include "utils/result.h"

namespace morva::hmi {

/// Each says how often something began, and for how many seconds it lasted, in the minute before a record.
inline constexpr std::array<std::string_view, 3> TimingSeries{"door", "cooling", "ext_steam"};

/// One point a second, kept for an hour.
inline constexpr std::string_view SteampotAmpsSeries = "cur.steampot_amps";

inline constexpr std::int64_t SecondsPerDay = 86400;

/// A record's first values. The evaporator temperatures follow, then the core probe if one is wired.
enum MinuteColumn : std::size_t { RoomT, RoomH, SetT, SetH, HeatDuty, SteamDuty, BaseColumns };

struct MinuteRecord {
    /// Unix seconds of the end of the minute.
    std::int64_t Timestamp = 0;
    std::vector<double> Values;

    static constexpr auto Fields() {
        return std::tuple{Field(&MinuteRecord::Timestamp, "ts"), Field(&MinuteRecord::Values, "v")};
    }
};

/// The columns that a reader wants. A record does not say what the cabinet had when it was written.
struct GraphLayout {
    std::size_t NumEvaps = 0;
    bool IncludeSF = false;

    /// For a count that a client has sent.
    static Result<GraphLayout> Checked(std::int64_t numEvaps, bool includeSF);

    std::size_t ValueCount() const { return BaseColumns + NumEvaps + (IncludeSF ? 1 : 0); }

    /// Whether a stored record ends with a probe value that this layout shows.
    bool HasProbe(std::span<const double> stored) const {
        // One that holds no more than the evaporators was written before the probe was wired, or with fewer
        // evaporators, whose last would otherwise be shown as the probe.
        return IncludeSF && stored.size() > BaseColumns + NumEvaps;
    }

    /// Adds a stored record to `rows`, which are ValueCount wide.
    void ShapeMultiLogRecord(Rows& rows, std::int64_t time, std::span<const double> stored) const;
};

}  // namespace morva::hmi
