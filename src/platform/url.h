#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace morva::platform {

/// An absolute URL with a host.
struct Url {
    /// A failure's code is invalid_argument.
    static Result<Url> Parse(const std::string& text);

    /// Where a link or a redirect on this page leads.
    Result<Url> Resolve(const std::string& reference) const;

    /// Without the brackets of an IPv6 address.
    std::string_view HostName() const;
    /// The host, with the port if the URL names one.
    std::string Authority() const;
    std::string Text() const;

    std::string Scheme;
    /// "user:password", or empty.
    std::string Credentials;
    std::string Host;
    std::optional<std::uint16_t> Port;
    std::string PathAndQuery;
};

/// A URL or a proxy setting, well-formed or not, with "xxxxx" in place of its password.
std::string MaskPassword(std::string_view url);

}  // namespace morva::platform
