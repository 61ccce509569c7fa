#include "platform/ip.h"

#include <algorithm>

#include <arpa/inet.h>

#include "utils/text.h"

namespace morva::platform {

std::optional<IpAddress> IpAddress::Parse(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const bool v6 = utils::Contains(text, ":");
    std::array<std::uint8_t, 16> parsed{};
    if (::inet_pton(v6 ? AF_INET6 : AF_INET, std::string(text).c_str(), parsed.data()) != 1) return std::nullopt;
    return FromBytes({parsed.data(), v6 ? 16U : 4U});
}

std::optional<IpAddress> IpAddress::ParseV4(std::string_view text) {
    const auto address = Parse(text);
    return address && address->IsV4() ? address : std::nullopt;
}

std::optional<IpAddress> IpAddress::FromBytes(utils::ByteView bytes) {
    constexpr std::array<std::uint8_t, 12> mappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (bytes.size() != 4 && bytes.size() != 16) return std::nullopt;
    if (bytes.size() == 16 && std::ranges::equal(bytes.first(12), mappedPrefix)) bytes = bytes.last(4);
    IpAddress address;
    std::ranges::copy(bytes, address.bytes.begin());
    address.size = bytes.size();
    return address;
}

std::optional<IpAddress> IpAddress::FromSocketAddress(const sockaddr* address) {
    const auto from = [](const auto& raw) {
        return FromBytes({reinterpret_cast<const std::uint8_t*>(&raw), sizeof raw});
    };
    if (address && address->sa_family == AF_INET) return from(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    if (address && address->sa_family == AF_INET6)
        return from(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return std::nullopt;
}

std::string IpAddress::Text() const {
    std::array<char, INET6_ADDRSTRLEN> text{};
    return ::inet_ntop(IsV4() ? AF_INET : AF_INET6, bytes.data(), text.data(), text.size());
}

bool IpAddress::IsUnspecified() const {
    return *this == Masked(0);
}

bool IpAddress::IsLoopback() const {
    return IsV4() ? bytes[0] == 127 : Masked(127).IsUnspecified() && bytes[15] == 1;
}

bool IpAddress::IsLinkLocal() const {
    return IsV4() ? bytes[0] == 169 && bytes[1] == 254 : bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

IpAddress IpAddress::Masked(int prefixLength) const {
    IpAddress masked = *this;
    for (std::uint8_t& byte : masked.bytes) {
        byte &= 0xff00 >> std::clamp(prefixLength, 0, 8);
        prefixLength -= 8;
    }
    return masked;
}

std::optional<Subnet> Subnet::Parse(std::string_view text) {
    const utils::Halves halves = utils::Cut(text, "/");
    const auto address = IpAddress::Parse(halves.Before);
    const auto length = utils::ParseInt<std::uint8_t>(halves.After);
    if (!address || !length || *length > 8 * address->Bytes().size()) return std::nullopt;
    return Subnet{*address, *length};
}

std::string Subnet::Text() const {
    return fmt::format("{}/{}", Address, PrefixLength);
}

std::string Endpoint::Text() const {
    return JoinHostPort(Address.Text(), Port);
}

std::string JoinHostPort(std::string_view host, std::uint16_t port) {
    return utils::Contains(host, ":") ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

}  // namespace morva::platform
