#pragma once

// Each fuzzer's one entry, which the fuzz build hands to libFuzzer and the normal build replays the kept inputs
// through.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utils/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace morva::testing {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace morva::testing
