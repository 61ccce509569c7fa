#pragma once

// What the self-test sends to the interface, which has the texts for its codes and advice.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/field.h"

namespace morva::hmi::nettest {

using Values = std::map<std::string, std::string>;

struct StepRow {
    std::string_view ID;
    std::string_view Group;
    bool ExtendedOnly = false;
};

/// In the order in which the interface lists them, which is not the order in which they run.
inline constexpr std::array<StepRow, 19> StepTable{{
    {"link", "interface"},      {"ipconfig", "interface"},  {"firewall", "interface"},     {"routing", "interface"},
    {"conflict", "interface"},  {"dhcp", "interface"},      {"gateway", "interface"},      {"dns", "interface"},
    {"stability", "interface"}, {"http", "internet"},       {"captive", "internet"},       {"https", "internet"},
    {"mtu", "internet"},        {"update", "internet"},     {"endpoint", "internet"},      {"ntp", "internet"},
    {"latency", "internet"},    {"throughput", "internet"}, {"monitor", "extended", true},
}};

/// The round trips to one target, one sample a second.
struct Series {
    static constexpr double Lost = -1;

    std::string Name;
    std::vector<double> Samples;  // ms
    double SlowMs = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&Series::Name, "name"), Field(&Series::Samples, "samples"),
                          Field(&Series::SlowMs, "slowMs")};
    }
};

struct Timeline {
    int IntervalMs = 1000;
    std::size_t Total = 0;
    std::vector<nettest::Series> Series;

    static constexpr auto Fields() {
        return std::tuple{Field(&Timeline::IntervalMs, "intervalMs"), Field(&Timeline::Total, "total"),
                          Field(&Timeline::Series, "series")};
    }
};

struct Step {
    std::string ID;
    std::string Group;
    /// "pending", "running", "pass", "warn", "fail" or "skip"
    std::string Status;
    std::string Code;
    std::string Advice;
    /// For the placeholders of the code's text.
    nettest::Values Params;
    std::string Detail;
    /// What was measured.
    nettest::Values Values;
    std::int64_t DurationMs = 0;
    /// It failed once, and not the second time.
    bool Retried = false;
    std::optional<nettest::Timeline> Timeline;

    static constexpr auto Fields() {
        return std::tuple{Field(&Step::ID, "id"),
                          Field(&Step::Group, "group"),
                          Field(&Step::Status, "status"),
                          Field(&Step::Code, "code").OmitEmpty(),
                          Field(&Step::Advice, "advice").OmitEmpty(),
                          Field(&Step::Params, "params").OmitEmpty(),
                          Field(&Step::Detail, "detail").OmitEmpty(),
                          Field(&Step::Values, "values").OmitEmpty(),
                          Field(&Step::DurationMs, "durationMs").OmitEmpty(),
                          Field(&Step::Retried, "retried").OmitEmpty(),
                          Field(&Step::Timeline, "timeline").OmitEmpty()};
    }
};

/// The last completed test of an interface.
struct SavedResult {
    std::string Iface;
    bool Extended = false;
    std::int64_t StartedAt = 0;  // Unix milliseconds
    std::int64_t FinishedAt = 0;
    std::string Version;
    std::vector<Step> Steps;

    static constexpr auto Fields() {
        using Self = SavedResult;
        return std::tuple{Field(&Self::Iface, "iface"),         Field(&Self::Extended, "extended").OmitEmpty(),
                          Field(&Self::StartedAt, "startedAt"), Field(&Self::FinishedAt, "finishedAt"),
                          Field(&Self::Version, "version"),     Field(&Self::Steps, "steps")};
    }
};

}  // namespace morva::hmi::nettest
