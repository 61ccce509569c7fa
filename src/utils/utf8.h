#pragma once

#include <string>

#include "utils/text.h"

namespace morva::utils {

/// The text without those of its bytes that are not UTF-8.
inline std::string ValidUtf8(std::string_view text) {
    std::string valid;
    while (!text.empty()) {
        const CodePoint next = FirstCodePoint(text);
        if (next.Valid) valid += text.substr(0, next.Length);
        text.remove_prefix(next.Length);
    }
    return valid;
}

}  // namespace morva::utils
