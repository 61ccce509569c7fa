#pragma once

#include <optional>

#include "platform/ip.h"

namespace morva::hotspot {

/// The portal's reply to a DNS datagram, if it deserves one: every name has the panel's address. Only the names with
/// which Apple's phones look for a portal are refused.
std::optional<utils::Bytes> DnsReply(utils::ByteView query, const platform::IpAddress& panel);

}  // namespace morva::hotspot
