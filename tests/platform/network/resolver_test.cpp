#include "platform/resolver.h"

#include <thread>

#include <boost/asio/ip/udp.hpp>

#include "support/testing.h"
#include "utils/file.h"
#include "utils/text.h"

namespace morva::testing {
namespace {

namespace asio = boost::asio;

struct NameServer : Test {
    asio::io_context context;
    asio::ip::udp::socket socket{context, {asio::ip::make_address("127.0.0.53"), 53}};
    const platform::Egress egress{.NameServer = platform::IpAddress(127, 0, 0, 53)};

    NameServer() {
        // So that a server thread waiting for queries that never come ends.
        const timeval wait{.tv_sec = 5};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
};

TEST_F(NameServer, LostQueriesAreSentAgainEverySecond) {
    ASSERT_OK(utils::WriteFile("/etc/resolv.conf", "nameserver 127.0.0.53\n"));
    // The one that the system names is asked as often as one that is named here.
    for (const platform::Egress& asked : {egress, platform::Egress{}}) {
        const std::jthread server([this] {
            // Each round brings an A and an AAAA query; the first two rounds are lost.
            for (int count = 0; count < 6; ++count) {
                utils::Bytes message(512);
                asio::ip::udp::endpoint client;
                boost::system::error_code failed;
                message.resize(socket.receive_from(asio::buffer(message), client, 0, failed));
                if (failed) return;
                message[2] |= 0x80;
                if (message[message.size() - 3] == 1) {
                    message[7] = 1;
                    message.insert(message.end(), {0xc0, 12, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 192, 0, 2, 7});
                }
                if (count >= 4) socket.send_to(asio::buffer(message), client);
            }
        });
        // The self-test's limit for one name.
        const auto addresses = platform::Lookup("oven.test", asked, 3s, {});
        ASSERT_OK(addresses);
        EXPECT_EQ(utils::Join(*addresses, " "), "192.0.2.7");
    }
}

TEST_F(NameServer, SilenceEndsInTheLimitOrTheStopRequest) {
    EXPECT_EQ(Verdict(platform::Lookup("oven.test", egress, 100ms, {})), "no answer");
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(Verdict(platform::Lookup("oven.test", egress, 1h, stop.get_token())), "cancelled");
}

}  // namespace
}  // namespace morva::testing
