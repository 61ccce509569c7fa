#pragma once

#include <cstdint>

#include "codec/field.h"
#include "dtos/ranges.h"

namespace morva::dtos {

struct SteamPotStats {
    /// Unix seconds of the last clearing of these counters.
    std::int64_t ClearTime = 0;
    std::int64_t OpSecs = 0;
    std::int64_t OpCycles = 0;
    double MaxAmps = 0;
    std::int64_t CleanCycles = 0;
    std::int64_t SecsSinceClean = 0;
    std::int64_t DrainCycles = 0;
    std::int64_t WaterCycles = 0;

    bool operator==(const SteamPotStats&) const = default;

    static constexpr auto Fields() {
        return std::tuple{
            Field(&SteamPotStats::ClearTime, "clear_time").Range(ranges::UnixTime).Toml("ClearTime").OmitEmptyInJson(),
            Field(&SteamPotStats::OpSecs, "op_secs").Range(ranges::Count).Toml("OpSecs").OmitEmptyInJson(),
            Field(&SteamPotStats::OpCycles, "op_cycles").Range(ranges::Count).Toml("OpCycles").OmitEmptyInJson(),
            Field(&SteamPotStats::MaxAmps, "max_amps").Range(0, 1000).Toml("MaxAmps").OmitEmptyInJson(),
            Field(&SteamPotStats::CleanCycles, "clean_cycles")
                .Range(ranges::Count)
                .Toml("CleanCycles")
                .OmitEmptyInJson(),
            Field(&SteamPotStats::SecsSinceClean, "secs_since_clean")
                .Range(ranges::Count)
                .Toml("SecsSinceClean")
                .OmitEmptyInJson(),
            Field(&SteamPotStats::DrainCycles, "drain_cycles")
                .Range(ranges::Count)
                .Toml("DrainCycles")
                .OmitEmptyInJson(),
            Field(&SteamPotStats::WaterCycles, "water_cycles")
                .Range(ranges::Count)
                .Toml("WaterCycles")
                .OmitEmptyInJson()};
    }
};

/// The devices' wear counters.
struct Stats {
    std::int64_t UVLightOpSecs = 0;
    SteamPotStats SteamPot;

    /// Turns the counters last sent into the change towards `reference`: what differs takes its value, the rest is zero
    /// and so left out of JSON. False, and no change, when nothing differs.
    bool SetDefaultIfEqual(const Stats& reference);

    bool operator==(const Stats&) const = default;

    static constexpr auto Fields() {
        return std::tuple{Field(&Stats::UVLightOpSecs, "uv_light_op_secs")
                              .Range(ranges::Count)
                              .Toml("UVLightOpSecs")
                              .OmitEmptyInJson(),
                          Field(&Stats::SteamPot, "steampot").Toml("SteamPot")};
    }
};

}  // namespace morva::dtos
