#pragma once

// What the ping tool prints, in the dialect of iputils and in the one that counts whole milliseconds.

#include <cstdint>
#include <optional>
#include <string_view>

namespace morva::hmi::nettest {

struct PingSummary {
    int LossPercent = 0;
    /// Zero when nothing came back.
    double MinMs = 0;
    double AvgMs = 0;
    double MaxMs = 0;
};

/// Empty when the output tells no loss.
std::optional<PingSummary> ParsePingOutput(std::string_view output);

struct PingSample {
    /// The sequence number less one, if the line has one. It may be anything.
    std::optional<std::int64_t> Index;
    /// Or Series::Lost.
    double Ms = 0;
};

std::optional<PingSample> ParsePingLine(std::string_view line);

struct MtuProbe {
    bool Replied = false;
    /// What a router on the way has said that it can carry; 0 when none has.
    int ReportedMtu = 0;
};

MtuProbe ParseMTUProbe(std::string_view output);

}  // namespace morva::hmi::nettest
