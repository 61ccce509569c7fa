#include "http/connection.h"

#include <array>

#include <boost/url/parse.hpp>

namespace morva::http {

Result<Request> Describe(const RawRequest& raw, asio::ip::address peer) {
    const std::string_view target = raw.target();
    const auto [path, query, hasQuery] = utils::Cut(target, "?");
    const auto url = boost::urls::parse_origin_form(path);
    if (!url) return Fail("Bad Request");

    if (peer.is_v6() && peer.to_v6().is_v4_mapped()) peer = make_address_v4(asio::ip::v4_mapped, peer.to_v6());
    Request request{.Method = raw.method_string(),
                    .Path = url->path(),
                    .Peer = peer.is_v6() ? fmt::format("[{}]", peer.to_string()) : peer.to_string(),
                    .FromLoopback = peer.is_loopback()};
    // Browsers leave characters such as brackets unescaped in a query, which the URL grammar would refuse.
    for (const std::string_view pair : utils::Split(query, "&")) {
        const auto key = boost::urls::make_pct_string_view(utils::Cut(pair, "=").Before);
        const auto value = boost::urls::make_pct_string_view(utils::Cut(pair, "=").After);
        const boost::urls::encoding_opts plusIsBlank(true);
        if (key && value) request.Parameters.emplace(key->decode(plusIsBlank), value->decode(plusIsBlank));
    }
    for (const auto& field : raw) request.Header.Add(field.name_string(), field.value());
    return request;
}

Failure Failed(const std::exception_ptr& failure) {
    bool tooSlow = false;
    try {
        std::rethrow_exception(failure);
    } catch (const beast::system_error& error) {
        tooSlow = error.code() == beast::error::timeout;
    } catch (const std::exception&) {
        tooSlow = false;
    }
    if (tooSlow) return Fail(Error{"the client sends too slowly", std::make_error_code(std::errc::timed_out)});
    return Fail("the connection has failed");
}

void ShutdownSend(beast::tcp_stream& stream) {
    stream.socket().shutdown(Socket::shutdown_send);
}

void Refuse(beast::tcp_stream& stream, std::string_view answer) {
    // The answer is a few kilobytes, which an empty socket buffer takes whole.
    constexpr std::size_t mostUnreadBytes = 64 * 1024;
    Socket& socket = stream.socket();
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(answer), ignored);
    socket.shutdown(Socket::shutdown_send, ignored);
    // Closing over a request that is left unread resets the connection, and the browser would drop the answer with it.
    std::array<char, 4096> request{};
    for (std::size_t read = 0; read < mostUnreadBytes;) {
        beast::error_code error;
        const std::size_t count = socket.read_some(asio::buffer(request), error);
        if (error || count == 0) break;
        read += count;
    }
    socket.close(ignored);
}

void ServeHttp(Socket socket, const Site& site, ws::SessionId& lastSession, platform::Admission& clients) {
    using Tcp = Connection<beast::tcp_stream>;
    const auto executor = socket.get_executor();
    const asio::ip::address peer = platform::PeerAddress(socket);
    const auto connection = std::make_shared<Tcp>(beast::tcp_stream(std::move(socket)), peer, site, lastSession);
    if (!connection->Admit(clients)) return connection->Refuse(site.Refusal);
    asio::co_spawn(executor, Tcp::Run(connection), RethrowUnlessNetworkError);
}

}  // namespace morva::http
