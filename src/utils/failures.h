#pragma once

#include <string>
#include <vector>

#include "utils/result.h"
#include "utils/text.h"

namespace morva::utils {

/// Collects the failures of an operation that goes through all its steps whatever happens.
class Failures {
public:
    void Note(const Result<>& step) {
        if (!step) texts.push_back(step.error().Text);
    }

    /// One failure per line.
    Result<> Joined() const { return texts.empty() ? Result<>() : Fail("{}", Join(texts, "\n")); }

private:
    std::vector<std::string> texts;
};

}  // namespace morva::utils
