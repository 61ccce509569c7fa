#include "hmi/nettest/ping.h"

#include "hmi/nettest/records.h"
#include "utils/numeric.h"
#include "utils/text.h"

namespace morva::hmi::nettest {
namespace {

using utils::Contains;

constexpr std::string_view numeral = "0123456789.";

std::optional<double> numberAfter(std::string_view text, std::string_view marker) {
    const std::string_view rest = utils::Cut(text, marker).After;
    return utils::ParseDouble(rest.substr(0, rest.find_first_not_of(numeral)));
}

std::optional<double> numberBefore(std::string_view text, std::string_view marker) {
    const utils::Halves halves = utils::Cut(text, marker);
    if (!halves.Found) return std::nullopt;
    return utils::ParseDouble(halves.Before.substr(halves.Before.find_last_not_of(numeral) + 1));
}

}  // namespace

std::optional<PingSummary> ParsePingOutput(std::string_view output) {
    const std::string text = utils::ToLower(output);
    auto loss = numberBefore(text, "% packet loss");
    if (!loss) loss = numberBefore(text, "% loss)");
    if (!loss) return std::nullopt;

    // "rtt min/avg/max/mdev = 0.3/0.4/0.6/0.1 ms"
    const auto times = utils::Split(utils::Cut(utils::Cut(text, "min/avg/max").After, "= ").After, "/");
    const auto time = [&](std::size_t position, std::string_view label) {
        return (times.size() > 3 ? utils::ParseDouble(times[position]) : numberAfter(text, label)).value_or(0);
    };
    return PingSummary{utils::ToInt(*loss), time(0, "minimum = "), time(1, "average = "), time(2, "maximum = ")};
}

std::optional<PingSample> ParsePingLine(std::string_view line) {
    const std::string text = utils::ReplaceAll(utils::ToLower(line), "time<", "time=");
    const auto time = numberAfter(text, "time=");
    std::optional<std::int64_t> index;
    if (const auto sequence = numberAfter(text, "icmp_seq=")) index = utils::ToInt<std::int64_t>(*sequence) - 1;

    if (time) return PingSample{index, *time};
    const bool lost = (index && (Contains(text, "no answer yet") || text.starts_with("from "))) ||
                      Contains(text, "timed out") || Contains(text, "unreachable") || Contains(text, "general failure");
    return lost ? std::optional(PingSample{index, Series::Lost}) : std::nullopt;
}

MtuProbe ParseMTUProbe(std::string_view output) {
    const std::string text = utils::ToLower(output);
    return {.Replied = Contains(text, " bytes from ") || Contains(text, "ttl="),
            .ReportedMtu = utils::ToInt(numberAfter(utils::ReplaceAll(text, " ", ""), "mtu=").value_or(0))};
}

}  // namespace morva::hmi::nettest
