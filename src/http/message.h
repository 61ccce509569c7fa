#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/bytes.h"
#include "ws/client.h"

namespace morva::http {

/// Names are matched without regard to case.
class Headers {
public:
    using Entry = std::pair<std::string, std::string>;

    Headers() = default;
    Headers(std::initializer_list<Entry> entries) : entries(entries) {}

    /// The first value; empty when there is none.
    std::string_view Get(std::string_view name) const;
    void Set(std::string name, std::string value);
    void Add(std::string name, std::string value) { entries.emplace_back(std::move(name), std::move(value)); }

    const std::vector<Entry>& All() const { return entries; }

private:
    std::vector<Entry> entries;
};

struct Request {
    std::string Method = "GET";
    /// With its percent escapes decoded.
    std::string Path = "/";
    /// The first value of each key.
    std::map<std::string, std::string> Parameters;
    Headers Header;
    /// Without the port: "192.168.1.20", "[::1]".
    std::string Peer;
    bool FromLoopback = false;
    /// Fills the buffer with the next of the body and returns the count, 0 at its end. For the route's handler only.
    std::function<Result<std::size_t>(std::span<char> buffer)> ReadBody;
    /// Makes ReadBody fail from now on, at once even while it waits: for a route that gives up on its client. From
    /// any thread; the answer can still be sent.
    std::function<void()> StopBody;

    /// Empty when the key is not there.
    std::string Query(const std::string& key) const;

    /// The client's address as forwarding headers, or else the connection, give it.
    std::string RealIP() const;
    /// From the panel itself, and not through a proxy on it.
    bool IsLocal() const;
    /// Not sent by a page of another site.
    bool FromOwnPage() const;
    ws::Roles ClientRoles() const;
};

/// Writes a body piece by piece, on the route's pool. The sink waits for the client, and fails when that has gone.
/// A failure cuts the connection, so that half a download cannot pass for a whole one.
using Producer = std::function<Result<>(const utils::Sink& sink)>;

/// The body is the producer's if there is one, else `Static` if that is not empty, else `Body`.
struct Response {
    unsigned Status = 200;
    Headers Header;
    std::string Body;
    /// Bytes that live as long as the server.
    std::string_view Static;
    Producer Produce;
    /// What the producer will write, if that is known.
    std::optional<std::uint64_t> ProducedLength;
};

/// A status with one line of plain text.
Response TextResponse(unsigned status, std::string_view text);

}  // namespace morva::http
