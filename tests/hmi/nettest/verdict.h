/*
 * Flattens an outcome into one line that tests can compare as a string: status word, code, advice,
 * then name=value parameters, with empty words dropped.
 */
#pragma once

#include "hmi/nettest/outcome.h"
#include "utils/text.h"

namespace morva::testing {

/// "warn gateway_loss check_cable loss=60%"
inline std::string Told(const hmi::nettest::Outcome& outcome) {
    // Indexed by the numeric value of Status, so the order here must follow that enum; at() throws
    // for a value past the last name.
    constexpr std::array names{"pass", "skip", "warn", "fail"};
    std::vector<std::string> words{names.at(static_cast<std::size_t>(outcome.Status)), outcome.Code, outcome.Advice};
    for (const auto& [name, value] : outcome.Params) words.push_back(name + '=' + value);
    std::erase(words, "");
    return utils::Join(words, " ");
}

}  // namespace morva::testing
