#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/bytes.h"

struct sockaddr;

namespace morva::platform {

/// An IPv4 or IPv6 address; 0.0.0.0 by default. The IPv4-mapped form of IPv6 counts as IPv4.
class IpAddress {
public:
    constexpr IpAddress() = default;
    constexpr IpAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) : bytes{a, b, c, d} {}

    static std::optional<IpAddress> Parse(std::string_view text);
    /// The same, but nothing for an IPv6 address.
    static std::optional<IpAddress> ParseV4(std::string_view text);
    /// From 4 or 16 bytes in network order.
    static std::optional<IpAddress> FromBytes(utils::ByteView bytes);
    static std::optional<IpAddress> FromSocketAddress(const sockaddr* address);

    utils::ByteView Bytes() const { return {bytes.data(), size}; }
    std::string Text() const;

    bool IsV4() const { return size == 4; }
    bool IsUnspecified() const;
    bool IsLoopback() const;
    bool IsLinkLocal() const;

    /// With all but the first bits cleared.
    IpAddress Masked(int prefixLength) const;

    bool operator==(const IpAddress&) const = default;

private:
    std::array<std::uint8_t, 16> bytes{};
    std::size_t size = 4;
};

/// An address together with the length of its network's prefix.
struct Subnet {
    IpAddress Address;
    int PrefixLength = 0;

    /// From "192.168.1.0/24".
    static std::optional<Subnet> Parse(std::string_view text);

    Subnet Network() const { return {Address.Masked(PrefixLength), PrefixLength}; }
    bool Contains(const IpAddress& other) const { return other.Masked(PrefixLength) == Network().Address; }
    std::string Text() const;
};

struct Endpoint {
    IpAddress Address;
    std::uint16_t Port = 0;

    std::string Text() const;
};

/// "host:80", or "[::1]:80"
std::string JoinHostPort(std::string_view host, std::uint16_t port);

}  // namespace morva::platform

template <>
struct fmt::formatter<morva::platform::IpAddress> {
    constexpr auto parse(format_parse_context& context) { return context.begin(); }
    auto format(const morva::platform::IpAddress& address, format_context& context) const {
        return fmt::format_to(context.out(), "{}", address.Text());
    }
};
