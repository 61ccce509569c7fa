#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/ip.h"
#include "platform/time.h"

namespace morva::platform {

/// How a connection gets out of the panel. By default: as the host's routes and its resolver configuration say.
struct Egress {
    std::string Interface;
    std::optional<IpAddress> NameServer;
};

/// A host's addresses, those of IPv4 first; never none. A query that gets no answer is sent again every second.
/// The failure is the bare cause: "not found", "no answer" (timed_out), or the resolver's own text.
Result<std::vector<IpAddress>> Lookup(const std::string& host, const Egress& egress, Duration limit,
                                      const std::stop_token& stop);

}  // namespace morva::platform
