#pragma once

// How the server serves one connection, over any stream, so that its time limits can be tried on a test's clock.
// Includes Beast: only the server's own source files and their tests include it.

#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "http/bounds.h"
#include "http/transport.h"
#include "utils/log.h"

namespace morva::http {

/// The request as a route sees it, from the peer's address.
Result<Request> Describe(const RawRequest& raw, asio::ip::address peer);

/// Tells a client that is too slow from one that has gone.
Failure Failed(const std::exception_ptr& failure);

/// Closes the sending side; the client then sees the end of the stream, while what it still sends can be read.
void ShutdownSend(beast::tcp_stream& stream);

/// Sends a client that finds no place `answer`, as far as the socket takes it at once, and closes the connection:
/// a refused client must not hold a descriptor while it reads.
void Refuse(beast::tcp_stream& stream, std::string_view answer);

/// One client's requests, one after the other, over a stream such as `beast::tcp_stream`: one that reads and writes
/// as Asio's streams do, whose time limit (`expires_after`) fails the operation under way with `beast::error::timeout`
/// and closes it, and with which `ShutdownSend` and `ServeWebSocket` can be called. Lives on the stream's executor.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
public:
    Connection(Stream stream, asio::ip::address peer, const Site& site, ws::SessionId& lastSession)
        : stream(std::move(stream)),
          peer(std::move(peer)),
          site(site),
          lastSession(lastSession),
          bounds(site.Dispatcher.Clock()) {}

    /// False when there is no place for it.
    bool Admit(platform::Admission& clients) {
        std::optional<platform::Admission::Place> admitted =
            clients.Admit(platform::ClientOrigin(peer), peer.is_loopback(), [weak = this->weak_from_this()] {
                if (const auto connection = weak.lock()) connection->stream.close();
            });
        if (const auto due = clients.TallyDue())
            Logf("[main] Clients are crowding, the latest from {}: {}", peer.to_string(), clients.Describe(*due));
        if (!admitted) return false;
        place = std::move(*admitted);
        return true;
    }

    /// Tells a client that `Admit` turned away why, instead of leaving its browser with a bare error.
    void Refuse(std::string_view answer) { http::Refuse(stream, answer); }

    static Task<> Run(std::shared_ptr<Connection> self) {
        for (bool open = true; open;) open = co_await self->serveOne();
        co_await self->linger();
    }

private:
    using Parser = beast::http::request_parser<beast::http::buffer_body>;

    static constexpr std::size_t pieceBytes = 64 * 1024;

    /// False when the connection is to be closed.
    Task<bool> serveOne() {
        parser.emplace();
        bodyStopped = false;
        parser->header_limit(Bounds::MaxHeaderBytes);
        parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        stream.expires_after(bounds.AwaitHeader());
        place.Waiting(true);
        co_await beast::http::async_read_header(stream, buffer, *parser, asio::use_awaitable);
        place.Waiting(false);
        place.Active();
        expectsContinue = utils::EqualIgnoringCase(parser->get()["Expect"], "100-continue");

        Result<Request> request = Describe(parser->get(), peer);
        Response response = TextResponse(500, "Internal Server Error");
        dispatch::Pool* pool = nullptr;
        if (!request) {
            response = TextResponse(400, request.error().Text);
        } else if (request->Path != "/ws") {
            const Route& route = site.Table.at(site.Table.contains(request->Path) ? request->Path : "/");
            pool = route.Pool;
            request->ReadBody = [this, pool](std::span<char> into) { return await(*pool, readBody(into)); };
            request->StopBody = [weak = this->weak_from_this(), executor = stream.get_executor(), serial = ++requests] {
                asio::post(executor, [weak, serial] {
                    const auto self = weak.lock();
                    if (!self || self->requests != serial) return;
                    self->bodyStopped = true;
                    self->stream.cancel();
                });
            };
            const dispatch::Job handle = [&] { response = route.Handler(*request); };
            co_await RunOn(*pool, handle);
        } else if (!request->FromLoopback && !request->FromOwnPage()) {
            Logf("[ws] Refused a socket from another site's page");
            response = TextResponse(403, "Forbidden");
        } else {
            const ws::Roles roles = request->ClientRoles();
            co_await ServeWebSocket(std::move(stream), parser->get(), roles, site, lastSession, place);
            co_return false;
        }
        co_return co_await send(response, pool);
    }

    Task<bool> send(const Response& response, dispatch::Pool* pool) {
        const RawRequest& request = parser->get();
        const std::string_view body = response.Static.empty() ? response.Body : response.Static;
        const auto length = response.Produce ? response.ProducedLength : body.size();
        const bool chunked = !length && request.version() >= 11;
        const bool keepOpen = request.keep_alive() && parser->is_done() && (length || chunked);

        const std::string_view reason = obsolete_reason(beast::http::int_to_status(response.Status));
        std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.Status, reason);
        for (const auto& [name, value] : response.Header.All()) {
            utils::Assert(value.find_first_of("\r\n") == std::string::npos, "a line break in the header {}", name);
            head += fmt::format("{}: {}\r\n", name, value);
        }
        if (length && response.Status != 304) head += fmt::format("Content-Length: {}\r\n", *length);
        if (chunked) head += "Transfer-Encoding: chunked\r\n";
        head += fmt::format("Connection: {}\r\n\r\n", keepOpen ? "keep-alive" : "close");
        co_await write(head);

        if (request.method() == beast::http::verb::head) co_return keepOpen;
        if (!response.Produce) {
            co_await write(body);
            co_return keepOpen;
        }
        bool whole = false;
        const dispatch::Job produce = [&] { whole = runProducer(response.Produce, *pool, chunked).has_value(); };
        co_await RunOn(*pool, produce);
        co_return keepOpen&& whole;
    }

    /// On the pool. Small writes are gathered, because each piece costs two thread switches.
    Result<> runProducer(const Producer& produce, dispatch::Pool& pool, bool chunked) {
        std::string gathered;
        const auto flush = [&]() -> Result<> {
            const std::string piece = chunked ? fmt::format("{:x}\r\n{}\r\n", gathered.size(), gathered) : gathered;
            gathered.clear();
            TRY(await(pool, write(piece)));
            return {};
        };
        TRY(produce([&](std::string_view bytes) {
            gathered += bytes;
            return gathered.size() < pieceBytes ? Result<>() : flush();
        }));
        if (!gathered.empty()) TRY(flush());
        // An empty chunk ends the body.
        return flush();
    }

    /// On the pool: has the socket thread do the operation, and waits for it.
    Result<std::size_t> await(dispatch::Pool& pool, Task<std::size_t> operation) {
        const auto executor = stream.get_executor();
        const auto outcome = std::make_shared<std::promise<Result<std::size_t>>>();
        asio::co_spawn(executor, std::move(operation), [outcome](const std::exception_ptr& failure, std::size_t count) {
            outcome->set_value(failure ? Result<std::size_t>(Failed(failure)) : Result<std::size_t>(count));
        });
        const std::stop_callback abort(pool.StopToken(), [&] {
            asio::post(executor, [self = this->shared_from_this()] { self->stream.close(); });
        });
        return outcome->get_future().get();
    }

    Task<std::size_t> write(std::string_view bytes) {
        for (std::string_view rest = bytes; !rest.empty();) {
            stream.expires_after(Bounds::StallLimit);
            rest.remove_prefix(co_await stream.async_write_some(asio::buffer(rest), asio::use_awaitable));
            place.Active();
        }
        co_return bytes.size();
    }

    Task<std::size_t> readBody(std::span<char> into) {
        if (bodyStopped) throw beast::system_error(asio::error::operation_aborted);
        if (std::exchange(expectsContinue, false)) co_await write("HTTP/1.1 100 Continue\r\n\r\n");
        buffer.reserve(pieceBytes);
        auto& body = parser->get().body();
        body.data = into.data();
        body.size = into.size();
        while (!parser->is_done() && body.size == into.size() && !into.empty()) {
            const std::optional<platform::Duration> wait = bounds.AwaitBody();
            if (!wait) throw beast::system_error(beast::error::timeout);
            if (bodyStopped) throw beast::system_error(asio::error::operation_aborted);
            beast::error_code error;
            stream.expires_after(*wait);
            co_await beast::http::async_read_some(stream, buffer, *parser,
                                                  asio::redirect_error(asio::use_awaitable, error));
            if (error && error != beast::http::error::need_buffer) throw beast::system_error(error);
        }
        bounds.BodyRead(into.size() - body.size);
        place.Active();
        co_return into.size() - body.size;
    }

    /// Ends by the error that the end of the stream, or the time limit, raises.
    Task<> linger() {
        ShutdownSend(stream);
        place.Waiting(true);
        stream.expires_after(Bounds::LingerLimit);
        buffer.clear();
        while (true) co_await stream.async_read_some(buffer.prepare(pieceBytes), asio::use_awaitable);
    }

    Stream stream;
    const asio::ip::address peer;
    const Site& site;
    ws::SessionId& lastSession;
    /// Among the clients, for as long as the connection lives, a WebSocket's too.
    platform::Admission::Place place;
    beast::flat_buffer buffer;
    std::optional<Parser> parser;
    bool expectsContinue = false;
    Bounds bounds;
    /// Counts the requests, so that a route's StopBody reaches only its own.
    std::uint64_t requests = 0;
    bool bodyStopped = false;
};

}  // namespace morva::http
