#include "http/connection.h"

#include <atomic>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/bind_handler.hpp>

#include "support/manual_clock.h"
#include "support/testing.h"
#include "ws/methods.h"

namespace morva::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

/// The server's end of a connection in memory, whose time limit runs on the test's clock as a TCP stream's runs on
/// the system's: when the clock has passed it, the operation under way, or else the next one, fails with a timeout
/// and the stream is closed.
class ClockedStream {
public:
    using executor_type = beast::test::stream::executor_type;

    /// A write that waits for a client that reads nothing.
    struct Held {
        virtual ~Held() = default;
        virtual void Go(beast::test::stream& socket) = 0;
        virtual void Fail(beast::test::stream& socket) = 0;
    };

    struct State {
        State(asio::io_context& io, const platform::Clock& clock) : Socket(io), Clock(clock) {}

        beast::test::stream Socket;
        const platform::Clock& Clock;
        std::optional<platform::Time> Deadline;
        bool TimedOut = false;
        int Pending = 0;
        bool SendShut = false;
        /// While the client reads nothing, what the server writes waits here.
        bool ClientReads = true;
        std::unique_ptr<Held> Waiting;

        bool Due() const { return Deadline && Clock.Now() >= *Deadline; }

        /// After the clock has moved.
        void Expire() {
            if (Pending > 0 && Due()) TimeOut();
        }

        void TimeOut() {
            if (std::exchange(TimedOut, true)) return;
            Socket.close();
            if (const auto write = std::exchange(Waiting, nullptr)) write->Fail(Socket);
        }

        void ReadAgain() {
            ClientReads = true;
            if (const auto write = std::exchange(Waiting, nullptr)) write->Go(Socket);
        }
    };

    explicit ClockedStream(std::shared_ptr<State> state) : state(std::move(state)) {}

    executor_type get_executor() { return state->Socket.get_executor(); }
    void expires_after(platform::Duration limit) { state->Deadline = state->Clock.Now() + limit; }
    void close() { state->Socket.close(); }
    /// A test socket cannot call off a read and stay open.
    void cancel() { state->Socket.close(); }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [this](auto handler, const Buffers& into) {
                state->Socket.async_read_some(into, timed(std::move(handler)));
            },
            token, buffers);
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [this](auto handler, const Buffers& from) {
                auto done = timed(std::move(handler));
                if (state->ClientReads) return state->Socket.async_write_some(from, std::move(done));
                state->Waiting = std::make_unique<HeldWrite<Buffers, decltype(done)>>(from, std::move(done));
            },
            token, buffers);
    }

    friend void ShutdownSend(ClockedStream& stream) { stream.state->SendShut = true; }

    /// The test's server has no WebSocket to hand the connection to.
    friend http::Task<> ServeWebSocket(ClockedStream, const http::RawRequest&, ws::Roles, const http::Site&,
                                       ws::SessionId&, platform::Admission::Place&) {
        throw beast::system_error(asio::error::operation_not_supported);
        co_return;
    }

private:
    template <class Buffers, class Handler>
    struct HeldWrite : Held {
        HeldWrite(const Buffers& buffers, Handler handler) : buffers(buffers), handler(std::move(handler)) {}
        void Go(beast::test::stream& socket) override { socket.async_write_some(buffers, std::move(handler)); }
        void Fail(beast::test::stream& socket) override {
            asio::post(socket.get_executor(), beast::bind_front_handler(std::move(handler), beast::error_code(), 0));
        }
        Buffers buffers;
        Handler handler;
    };

    /// Starts an operation.
    template <class Handler>
    auto timed(Handler handler) {
        if (state->Due()) state->TimeOut();
        ++state->Pending;
        return [state = state, handler = std::move(handler)](beast::error_code error, std::size_t bytes) mutable {
            --state->Pending;
            if (state->TimedOut) error = beast::error::timeout;
            std::move(handler)(error, bytes);
        };
    }

    std::shared_ptr<State> state;
};

using TestConnection = http::Connection<ClockedStream>;

/// A client that talks to a real connection in memory, on a manual clock.
struct HttpConnection : Test {
    HttpConnection() {
        client.connect(server->Socket);
        site.Table["/"] = {.Pool = &pool, .Handler = [this](const http::Request& request) { return handle(request); }};
        const auto connection = std::make_shared<TestConnection>(ClockedStream(server),
                                                                 asio::ip::make_address("10.0.0.9"), site, lastSession);
        EXPECT_TRUE(connection->Admit(clients));
        asio::co_spawn(io, TestConnection::Run(connection), [this](const std::exception_ptr&) { ended = true; });
        io.poll();
    }

    /// A handler that still waits for the body needs the socket thread to let it go.
    ~HttpConnection() override {
        server->Socket.close();
        std::atomic<bool> stopped = false;
        const std::jthread stopping([&] {
            pool.Stop();
            stopped = true;
        });
        runUntil([&] { return stopped.load(); });
    }

    /// Reads the whole body, and answers with its length, or with why it could not.
    http::Response handle(const http::Request& request) {
        std::array<char, 4096> piece;
        while (true) {
            const Result<std::size_t> count = request.ReadBody(piece);
            if (!count) {
                failure = count.error().Text;
                return http::TextResponse(408, "Request Timeout");
            }
            if (*count == 0) return http::TextResponse(200, fmt::format("{} bytes", received.load()));
            received += *count;
        }
    }

    void send(std::string_view bytes) { asio::write(client, asio::buffer(bytes)); }

    /// Runs the socket thread's work, waiting for the pool's thread where it must, until `done`.
    bool runUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < limit) {
            io.restart();
            io.run_one_for(10ms);
        }
        io.restart();
        io.poll();
        return done();
    }

    /// Until the connection waits on its stream, or has ended. The pool's thread hands a body's read over to the socket
    /// thread, so without this the clock could move before or after the read began, and the test would race its own
    /// time limit.
    void awaitServer() {
        ASSERT_TRUE(runUntil([&] { return ended || server->Pending > 0; })) << "the connection neither waits nor ends";
    }

    /// Lets time pass on the connection's clock, once it waits on its stream.
    void pass(platform::Duration duration) {
        awaitServer();
        time.Clock.Advance(duration);
        server->Expire();
        io.restart();
        io.poll();
    }

    std::string answer() const { return std::string(client.str()); }

    LogCapture log;
    Lockstep time;
    ws::Methods methods;
    ws::Sessions sessions{time.Dispatcher, methods};
    http::Site site{.Table = {}, .Dispatcher = time.Dispatcher, .Sessions = sessions};
    dispatch::Pool pool{"test", 1};
    platform::Admission clients{time.Clock, 4};
    ws::SessionId lastSession = 0;
    asio::io_context io;
    std::shared_ptr<ClockedStream::State> server = std::make_shared<ClockedStream::State>(io, time.Clock);
    beast::test::stream client{io};
    bool ended = false;
    std::atomic<std::uint64_t> received = 0;
    std::string failure;
};

TEST_F(HttpConnection, ARequestWithinItsBoundsIsAnsweredAndTheConnectionAwaitsTheNext) {
    send("GET /fresh HTTP/1.1\r\nHost: panel\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return answer().ends_with("0 bytes\n"); })) << answer();
    EXPECT_THAT(answer(), StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(answer(), HasSubstr("Connection: keep-alive\r\n"));

    // The next request has a header limit of its own, however long the first one waited.
    pass(9s);
    client.clear();
    send("POST /upload HTTP/1.1\r\nHost: panel\r\nContent-Length: 5\r\nConnection: close\r\n\r\nrye\r\n");
    ASSERT_TRUE(runUntil([&] { return answer().ends_with("5 bytes\n"); })) << answer();
    EXPECT_THAT(answer(), HasSubstr("Connection: close\r\n"));
    EXPECT_TRUE(server->SendShut);

    // What the client still sends is read for a while, so that closing does not reset the answer away.
    pass(http::Bounds::LingerLimit - 1s);
    EXPECT_FALSE(ended);
    EXPECT_EQ(clients.Held(), 1);
    pass(1s);
    EXPECT_TRUE(ended);
    EXPECT_EQ(clients.Held(), 0);
}

TEST_F(HttpConnection, AClientWhoseHeaderDoesNotComeWithinTenSecondsIsCutOff) {
    send("GET / HTTP/1.1\r\nHost: pan");
    pass(http::Bounds::HeaderLimit - 1s);
    EXPECT_FALSE(ended);
    send("el\r\nUser-Agent: slow");
    pass(1s);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(server->TimedOut);
    EXPECT_EQ(answer(), "");
    EXPECT_EQ(clients.Held(), 0);
}

/// A kilobyte a second, far below the least pace, is let be during the grace, and no longer: the last second of
/// the grace ends with nothing or with one more kilobyte.
struct TrickleConnection : HttpConnection, WithParamInterface<bool> {};

TEST_P(TrickleConnection, ABodyThatTricklesBelowItsPaceAfterTheGraceIsCutOff) {
    const bool lastPieceAtTheEnd = GetParam();
    send(fmt::format("POST /upload HTTP/1.1\r\nHost: panel\r\nContent-Length: {}\r\n\r\n", 10 << 20));
    const std::string kilobyte(1024, 'k');
    for (int second = 0; second < 15; ++second) {
        send(kilobyte);
        ASSERT_TRUE(runUntil([&] { return received == (second + 1) * 1024u; })) << second;
        EXPECT_FALSE(ended);
        if (second < 14) pass(1s);
    }
    if (lastPieceAtTheEnd) {
        // It comes just as the time is up, before the time limit has closed the socket.
        awaitServer();
        time.Clock.Advance(1s);
        send(kilobyte);
    } else {
        pass(1s);
    }
    ASSERT_TRUE(runUntil([&] { return ended || answer().ends_with("Request Timeout\n"); }))
        << answer() << received << failure;
    if (lastPieceAtTheEnd) {
        EXPECT_THAT(answer(), StartsWith("HTTP/1.1 408 Request Timeout\r\n"));
        EXPECT_THAT(answer(), HasSubstr("Connection: close\r\n"));
        pass(http::Bounds::LingerLimit);
    } else {
        // The time limit closes the socket, as it does a TCP stream's, so no answer reaches the client.
        EXPECT_EQ(answer(), "");
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(failure, "the client sends too slowly");
    EXPECT_EQ(received, (lastPieceAtTheEnd ? 16 : 15) * 1024u);
    EXPECT_EQ(clients.Held(), 0);
}

INSTANTIATE_TEST_SUITE_P(EndingWith, TrickleConnection, Values(false, true));

TEST_F(HttpConnection, ABodyThatKeepsItsPaceIsTakenWhole) {
    constexpr std::uint64_t perSecond = 64 * 1024;
    constexpr int seconds = 20;
    send(fmt::format("POST /upload HTTP/1.1\r\nHost: panel\r\nContent-Length: {}\r\n\r\n", perSecond * seconds));
    for (int second = 0; second < seconds; ++second) {
        send(std::string(perSecond, 'b'));
        ASSERT_TRUE(runUntil([&] { return received == (second + 1) * perSecond; })) << second;
        pass(1s);
    }
    ASSERT_TRUE(runUntil([&] { return answer().ends_with(fmt::format("{} bytes\n", perSecond * seconds)); }))
        << answer();
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(ended);
}

TEST_F(HttpConnection, AnUploadThatStandsStillForAMinuteIsCutOffHoweverFarAheadItWas) {
    send("POST /upload HTTP/1.1\r\nHost: panel\r\nContent-Length: 104857600\r\n\r\n");
    send(std::string(8 << 20, 'a'));
    ASSERT_TRUE(runUntil([&] { return received == 8u << 20; }));
    pass(http::Bounds::StallLimit - 1s);
    EXPECT_EQ(failure, "");
    pass(1s);
    ASSERT_TRUE(runUntil([&] { return ended; }));
    EXPECT_EQ(failure, "the client sends too slowly");
    EXPECT_EQ(clients.Held(), 0);
}

TEST_F(HttpConnection, AClientThatReadsNoneOfItsAnswerForAMinuteIsCutOff) {
    server->ClientReads = false;
    send("GET /fresh HTTP/1.1\r\nHost: panel\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return server->Waiting != nullptr; }));
    pass(http::Bounds::StallLimit - 1s);
    EXPECT_FALSE(ended);
    server->ReadAgain();
    ASSERT_TRUE(runUntil([&] { return answer().ends_with("0 bytes\n"); })) << answer();

    // Each piece has its own minute.
    server->ClientReads = false;
    send("GET /fresh HTTP/1.1\r\nHost: panel\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return server->Waiting != nullptr; }));
    pass(http::Bounds::StallLimit - 1s);
    EXPECT_FALSE(ended);
    pass(1s);
    EXPECT_TRUE(ended);
    EXPECT_EQ(clients.Held(), 0);
}

}  // namespace
}  // namespace morva::testing
