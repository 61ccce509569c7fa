#pragma once

// The spelling of single values, which JSON and TOML share.

#include <string>
#include <string_view>

#include "codec/value.h"
#include "utils/result.h"

namespace morva::codec::detail {

/// In double quotes; invalid UTF-8 becomes U+FFFD.
void AppendText(std::string& out, std::string_view text);

/// In the shortest form that reads back as the same number. Fails for NaN and the infinities.
Result<> AppendNumber(std::string& out, const Value& number);

}  // namespace morva::codec::detail
