#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "hmi/nettest/records.h"
#include "platform/time.h"

namespace morva::hmi::nettest {

/// The more severe, the later.
enum class Status { Pass, Skip, Warn, Fail };

/// A probe's verdict. By default: a pass with nothing to add.
struct Outcome {
    nettest::Status Status = Status::Pass;
    std::string Code;
    std::string Advice;
    Values Params;
    std::string Detail;
    bool Retried = false;

    bool Failed() const { return Status == Status::Fail; }
};

Outcome Passed(std::string code, Values params = {});
Outcome Skipped(std::string code, std::string detail = {});
Outcome Warning(std::string code, std::string advice, Values params = {}, std::string detail = {});
Outcome Failing(std::string code, std::string advice, Values params = {}, std::string detail = {});

/// The first of the most severe; one with a code goes before one without.
Outcome Worst(const std::vector<Outcome>& outcomes);

/// "3.4 ms", "42 ms"
std::string Ms(platform::Duration duration);

/// The upper of two middle ones; zero for none.
template <class T>
T Median(std::vector<T> samples) {
    std::ranges::sort(samples);
    return samples.empty() ? T{} : samples[samples.size() / 2];
}

void ShowUnlessEmpty(Values& values, const std::string& key, std::string_view text);

}  // namespace morva::hmi::nettest
