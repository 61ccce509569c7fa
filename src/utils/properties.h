#pragma once

#include <map>
#include <string>
#include <string_view>

#include "utils/text.h"

namespace morva::utils {

/// The "key=value" lines that the host's tools print and keep in their files. Of equal keys the last counts.
class Properties {
public:
    /// Keys and values lose the white space around them; lines without the separator are passed over.
    explicit Properties(std::string_view text, std::string_view separator = "=") {
        for (const std::string_view line : Split(text, "\n")) {
            if (const Halves halves = Cut(line, separator); halves.Found)
                values[std::string(Trim(halves.Before))] = Trim(halves.After);
        }
    }

    bool Has(const std::string& key) const { return values.contains(key); }
    /// Empty when there is none.
    std::string operator[](const std::string& key) const { return Has(key) ? values.at(key) : ""; }

private:
    std::map<std::string, std::string> values;
};

}  // namespace morva::utils
