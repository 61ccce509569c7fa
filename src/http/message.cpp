/*
 * Looks up and replaces headers, and derives from a request who its client is. RealIP works out
 * the address, IsLocal combines it with the kind of connection, and ClientRoles builds the
 * WebSocket roles on both.
 */
#include "http/message.h"

#include <algorithm>

#include "utils/text.h"

namespace morva::http {

// The view points into the stored entry, so it must not be used after the headers have been
// changed. A header with an empty value looks the same as a missing one.
std::string_view Headers::Get(std::string_view name) const {
    const auto found =
        std::ranges::find_if(entries, [&](const Entry& entry) { return utils::EqualIgnoringCase(entry.first, name); });
    return found == entries.end() ? std::string_view() : found->second;
}

void Headers::Set(std::string name, std::string value) {
    // Removes every entry of that name, so one value remains however often Add was called before.
    std::erase_if(entries, [&](const Entry& entry) { return utils::EqualIgnoringCase(entry.first, name); });
    Add(std::move(name), std::move(value));
}

std::string Request::Query(const std::string& key) const {
    const auto found = Parameters.find(key);
    return found == Parameters.end() ? "" : found->second;
}

std::string Request::RealIP() const {
    for (const char* name : {"Cf-Connecting-Ip", "True-Client-IP", "X-Real-IP"}) {
        if (const auto address = Header.Get(name); !address.empty()) return std::string(address);
    }
    const std::string_view chain = Header.Get("X-Forwarded-For");
    return chain.empty() ? Peer : std::string(utils::Cut(chain, ", ").Before);
}

bool Request::IsLocal() const {
    const std::string address = RealIP();
    // Both halves are needed. A proxy on this machine also connects over loopback, but the address
    // it forwards is that of its own client.
    return FromLoopback && (address == "127.0.0.1" || address == "[::1]");
}

bool Request::FromOwnPage() const {
    const std::string_view origin = Header.Get("Origin");
    // A request without an Origin header is let through; one whose origin yields no host is not.
    if (origin.empty()) return true;
    const std::string_view host = utils::Cut(utils::Cut(origin, "://").After, "/").Before;
    return !host.empty() && utils::EqualIgnoringCase(host, Header.Get("Host"));
}

ws::Roles Request::ClientRoles() const {
    const bool local = IsLocal();
    const std::string_view type = Header.Get("X-Client-Type");
    ws::Roles roles{.IsLocal = local,
                    .ViaNetwork = !FromLoopback,
                    .IsKiosk = local && type.empty(),
                    .IsGuest = !Header.Get("X-Client-Guest").empty(),
                    .IsAgent = local && (type == "orlixsp" || type == "tarvisk"),
                    .IsRemoteAssistance = local && type == "ras",
                    .Address = RealIP(),
                    .Peer = Peer};
    // The user and address named in the headers replace the connection's own only here, and this
    // role requires a local client.
    if (roles.IsRemoteAssistance) {
        roles.AuthUser = Header.Get("X-Client-UserName");
        roles.Address = Header.Get("X-Client-UserIP");
    }
    return roles;
}

Response TextResponse(unsigned status, std::string_view text) {
    return {.Status = status,
            .Header = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
            .Body = fmt::format("{}\n", text)};
}

}  // namespace morva::http
