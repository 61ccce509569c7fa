#include "platform/http_client.h"

#include <future>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "platform/proxy.h"
#include "support/testing.h"
#include "utils/lifetime.h"
#include "utils/text.h"

namespace morva::testing {
namespace {

namespace asio = boost::asio;
using platform::Fetch;

/// Answers one connection after the other with the given bytes, and then holds each open until the client gives up.
class CannedServer {
public:
    explicit CannedServer(std::vector<std::string> answers)
        : requests(std::async(std::launch::async, [this, answers] { return serve(answers); })) {}

    std::string Url() const { return fmt::format("http://localhost:{}", port); }
    std::vector<std::string> Requests() { return requests.get(); }

private:
    std::vector<std::string> serve(const std::vector<std::string>& answers) {
        std::vector<std::string> received;
        for (const std::string& answer : answers) {
            auto connection = acceptor.accept();
            boost::system::error_code ended;
            asio::read_until(connection, asio::dynamic_buffer(received.emplace_back()), "\r\n\r\n", ended);
            asio::write(connection, asio::buffer(answer), ended);
            asio::read_until(connection, asio::dynamic_buffer(received.back()), "the client has closed", ended);
        }
        return received;
    }

    asio::io_context context;
    asio::ip::tcp::acceptor acceptor{context, {asio::ip::address_v4::loopback(), 0}};
    const int port = acceptor.local_endpoint().port();
    std::future<std::vector<std::string>> requests;
};

const std::string moved = "HTTP/1.1 302 Found\r\nLocation: ../new?a=1\r\nContent-Length: 0\r\n\r\n";
const std::string hello = "HTTP/1.1 200 Fine\r\ncontent-length: 5\r\n\r\nhello";
const std::string unfinished = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhello";

TEST(HttpClient, RedirectsAreFollowedOnlyOnRequestAndNotForEver) {
    CannedServer server({moved, hello, moved});
    // The panel itself is reached whatever interface the request is bound to.
    const auto page = Fetch({.Url = server.Url() + "/old/x", .Headers = {{"User-Agent", "t"}}, .Via = {"eth9"}}, {});
    ASSERT_OK(page);
    EXPECT_EQ(page->StatusText, "200 Fine");
    EXPECT_EQ(page->ContentLength(), 5);
    EXPECT_EQ(page->Body, "hello");
    EXPECT_EQ(Fetch({.Url = server.Url(), .FollowRedirects = false}, {})->Header("location"), "../new?a=1");
    EXPECT_THAT(server.Requests()[1], AllOf(StartsWith("GET /new?a=1 HTTP/1.1"), HasSubstr("User-Agent: t\r\n")));

    CannedServer loop(std::vector(11, moved));
    EXPECT_THAT(Verdict(Fetch({.Url = loop.Url()}, {})), EndsWith("stopped after 10 redirects"));
    CannedServer toFile({"HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n"});
    EXPECT_THAT(Verdict(Fetch({.Url = toFile.Url()}, {})), HasSubstr("unsupported protocol scheme"));
}

TEST(HttpClient, TheCallerDecidesHowMuchOfAnAnswerIsRead) {
    CannedServer server({unfinished, unfinished, unfinished, "HTTP/1.1 101 Switching Protocols\r\n\r\n"});
    EXPECT_EQ(Fetch({.Url = server.Url(), .MaxBodyBytes = 3}, {})->Body, "hel");
    EXPECT_EQ(Verdict(Fetch({.Url = server.Url(), .OnHeaders = [](auto&) { return Fail("too large"); }}, {})),
              "too large");
    EXPECT_EQ(Verdict(Fetch({.Url = server.Url(), .OnBody = [](auto) { return Fail("disk full"); }}, {})), "disk full");
    EXPECT_EQ(Fetch({.Url = server.Url()}, {})->Status, 101);
}

TEST(HttpClient, ASilentServerEndsInATimeLimitOrTheStopRequest) {
    CannedServer server({unfinished, "", unfinished});
    EXPECT_TRUE(Fetch({.Url = server.Url(), .Timeout = {}, .StallTimeout = 1s}, {}).error().Is(std::errc::timed_out));
    EXPECT_TRUE(Fetch({.Url = server.Url(), .Timeout = 1s}, {}).error().Is(std::errc::timed_out));

    std::stop_source stop;
    const auto stopped = Fetch(
        {.Url = server.Url(), .Timeout = {}, .OnBody = [&](auto) { return stop.request_stop(); }}, stop.get_token());
    EXPECT_TRUE(stopped.error().Is(std::errc::operation_canceled));
}

TEST(HttpClient, TheEnvironmentChoosesTheProxyAndItsPasswordStaysSecret) {
    CannedServer proxy({hello});
    const utils::OnExit restore([] { ::unsetenv("HTTP_PROXY"); });
    ::setenv("HTTP_PROXY", utils::ReplaceAll(proxy.Url(), "//", "//me:a%40b@").c_str(), 1);
    ::setenv("no_proxy", ".Bakery.test, 10.0.0.0/8", 1);
    EXPECT_OK(Fetch({.Url = "http://far.test/x"}, {}));
    EXPECT_THAT(proxy.Requests()[0], AllOf(StartsWith("GET http://far.test/x "), HasSubstr("Basic bWU6YUBi")));

    const std::pair<const char*, bool> cases[] = {{"http://a.bakery.test", false}, {"http://mybakery.test", true},
                                                  {"http://10.1.2.3:81", false},   {"http://11.1.2.3", true},
                                                  {"http://[::1]:8888", false},    {"https://far.test", false}};
    for (const auto& [url, proxied] : cases)
        EXPECT_EQ(platform::ProxyFor(*platform::Url::Parse(url))->has_value(), proxied) << url;

    for (const char* broken : {"me:s3cret@localhost:1", "http://me:s3cret@bad host", "me:s3@cret@localhost:1",
                               "ftp://me:s3cret@localhost"}) {
        ::setenv("HTTP_PROXY", broken, 1);
        EXPECT_THAT(Verdict(Fetch({.Url = "http://you:s3cret@far.test"}, {})),
                    AllOf(HasSubstr("you:xxxxx@"), Not(HasSubstr("cret"))));
    }
}

}  // namespace
}  // namespace morva::testing
