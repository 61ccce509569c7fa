#pragma once

#include <optional>
#include <string>

#include "platform/url.h"

namespace morva::platform {

/// HTTP_PROXY, HTTPS_PROXY or NO_PROXY of the environment, under that name or else in lower case.
std::string ProxyVariable(const std::string& name);

/// The proxy that those variables choose for a request, if any. The panel itself is always reached directly.
Result<std::optional<Url>> ProxyFor(const Url& target);

}  // namespace morva::platform
