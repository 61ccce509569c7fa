#include "platform/admission.h"

#include "platform/tcp.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using platform::Admission;

/// Connections that the rule lets in, each remembering whether it has been closed to make room.
struct Clients {
    struct Connection {
        std::string Address;
        std::optional<Admission::Place> Place;
        bool Closed = false;
    };

    explicit Clients(Admission& admission) : admission(admission) {}

    /// False when refused.
    bool Connect(const std::string& address, bool fromPanel = false) {
        auto& connection = *connections.emplace_back(std::make_unique<Connection>(Connection{address}));
        connection.Place = admission.Admit(address, fromPanel, [&connection] { connection.Closed = true; });
        return connection.Place.has_value();
    }

    /// The connections that are open, by address.
    std::map<std::string, int> Open() const {
        std::map<std::string, int> open;
        for (const auto& connection : connections) {
            if (connection->Place && !connection->Closed) ++open[connection->Address];
        }
        return open;
    }

    Connection& operator[](std::size_t index) { return *connections.at(index); }

    Admission& admission;
    std::vector<std::unique_ptr<Connection>> connections;
};

TEST(Admission, TheKioskAndAnAddressThatHoldsNothingTakeTheirRoomFromTheCrowd) {
    Admission whole(10);
    Clients clients(whole);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(clients.Connect("192.168.1.66"));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(clients.Connect("192.168.1.20"));
    EXPECT_FALSE(clients.Connect("192.168.1.66"));

    EXPECT_TRUE(clients.Connect("127.0.0.1", true));
    EXPECT_TRUE(clients.Connect("192.168.1.30"));
    EXPECT_TRUE(clients.Connect("[::1]", true));
    // Its oldest connections went first.
    EXPECT_TRUE(clients[0].Closed && clients[1].Closed && clients[2].Closed && !clients[3].Closed);
    EXPECT_EQ(clients.Open(),
              (std::map<std::string, int>{
                  {"127.0.0.1", 1}, {"192.168.1.20", 3}, {"192.168.1.30", 1}, {"192.168.1.66", 4}, {"[::1]", 1}}));
    EXPECT_EQ(whole.Held(), 10);

    // A browser that holds fewer than the one that holds the most takes from it, until the two are even.
    EXPECT_TRUE(clients.Connect("192.168.1.30"));
    EXPECT_FALSE(clients.Connect("192.168.1.30"));
    EXPECT_FALSE(clients.Connect("192.168.1.20"));
    EXPECT_EQ(clients.Open().at("192.168.1.30"), 2);
    EXPECT_EQ(clients.Open().at("192.168.1.66"), 3);
}

TEST(Admission, ANeighbourOnManyAddressesKeepsNoNewBrowserOut) {
    Admission whole(4);
    Clients clients(whole);
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(clients.Connect(fmt::format("192.168.1.{}", 100 + i)));
    clients[1].Place->Active();
    clients[0].Place->Active();

    EXPECT_TRUE(clients.Connect("192.168.1.30"));
    EXPECT_TRUE(clients[2].Closed);
    // Even now, it may not close another's for a second connection: that would only be a swap.
    EXPECT_FALSE(clients.Connect("192.168.1.30"));
    // The address that lost its connection is a newcomer again.
    EXPECT_TRUE(clients.Connect("192.168.1.103"));
    EXPECT_FALSE(clients[4].Closed);
    EXPECT_EQ(whole.Held(), 4);
}

TEST(Admission, ACrowdThatKeepsKnockingIsWorthALineOnlyNowAndThen) {
    Admission whole(1);
    Clients clients(whole);
    EXPECT_TRUE(clients.Connect("192.168.1.66"));
    int lines = 0;
    for (int knock = 0; knock < 1000; ++knock) {
        EXPECT_FALSE(clients.Connect("192.168.1.66"));
        lines += whole.RefusalWorthALine() ? 1 : 0;
    }
    EXPECT_EQ(lines, 10);
    EXPECT_EQ(whole.RefusedInARow(), 1000);
    EXPECT_TRUE(clients.Connect("127.0.0.1", true));
    EXPECT_EQ(whole.RefusedInARow(), 0);
}

TEST(Admission, AConnectionThatWaitsForARequestGoesFirstAndThenTheQuietest) {
    Admission whole(4);
    Clients clients(whole);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(clients.Connect("192.168.1.66"));
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(clients.Connect("192.168.1.20"));
    EXPECT_FALSE(clients.Connect("192.168.1.20"));

    clients[3].Place->Waiting(true);
    EXPECT_TRUE(clients.Connect("192.168.1.20"));
    EXPECT_TRUE(clients[3].Closed);
    EXPECT_FALSE(clients[2].Closed || clients[5].Closed);

    // The kiosk, too, closes one that only waits before one that is busy.
    clients[1].Place->Waiting(true);
    EXPECT_TRUE(clients.Connect("127.0.0.1", true));
    EXPECT_TRUE(clients[1].Closed);
    EXPECT_FALSE(clients[0].Closed);

    // Of the busy ones, the one whose client has asked for nothing the longest.
    clients[2].Place->Active();
    EXPECT_TRUE(clients.Connect("192.168.1.30"));
    EXPECT_TRUE(clients[5].Closed);
    EXPECT_FALSE(clients[2].Closed);
}

TEST(Admission, APlaceIsFreeOnceGivenUpOrTakenAndAConnectionCanChangeHowItCloses) {
    Admission whole(2);
    Clients clients(whole);
    EXPECT_TRUE(clients.Connect("192.168.1.66"));
    EXPECT_TRUE(clients.Connect("192.168.1.66"));
    bool upgraded = false;
    clients[0].Place->ClosedBy([&] { upgraded = true; });

    EXPECT_TRUE(clients.Connect("192.168.1.20"));
    EXPECT_TRUE(upgraded);
    EXPECT_FALSE(clients[0].Closed);
    EXPECT_FALSE(clients[0].Place->Held());
    // Giving up a place that was taken frees nothing more.
    clients[0].Place.reset();
    EXPECT_EQ(whole.Held(), 2);
    clients[2].Place.reset();
    EXPECT_EQ(whole.Held(), 1);
    EXPECT_TRUE(clients.Connect("192.168.1.66"));
}

TEST(Admission, AListenersShareBoundsItWithinTheWholeAndTheWholeTakesFromAnyListener) {
    Admission whole(6);
    auto share = std::make_unique<Admission>(3, &whole);
    Clients web(whole);
    Clients modbus(*share);

    for (int i = 0; i < 3; ++i) EXPECT_TRUE(modbus.Connect("192.168.1.66"));
    EXPECT_FALSE(modbus.Connect("192.168.1.66"));
    EXPECT_TRUE(modbus.Connect("192.168.1.10"));
    EXPECT_EQ(modbus.Open(), (std::map<std::string, int>{{"192.168.1.10", 1}, {"192.168.1.66", 2}}));

    // The web server takes room from the address that holds the most, whichever listener that is on.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(web.Connect("192.168.1.66"));
    EXPECT_TRUE(web.Connect("192.168.1.30"));
    EXPECT_EQ(modbus.Open(), (std::map<std::string, int>{{"192.168.1.10", 1}, {"192.168.1.66", 1}}));
    EXPECT_EQ(whole.Held(), 6);
    EXPECT_EQ(share->Held(), 2);

    // A share that goes before its connections leaves them their place in the whole, until they end.
    share.reset();
    EXPECT_EQ(whole.Held(), 6);
    modbus.connections.clear();
    EXPECT_EQ(whole.Held(), 4);
}

TEST(Admission, AnIPv6NeighbourIsOneOriginHoweverManyAddressesItTakes) {
    const auto origin = [](const char* address) {
        return platform::ClientOrigin(boost::asio::ip::make_address(address));
    };
    EXPECT_EQ(origin("192.168.1.66"), "192.168.1.66");
    EXPECT_EQ(origin("fd00:66::1"), "fd00:66::/64");
    EXPECT_EQ(origin("fd00:66::ab:cdef:1234:5678"), "fd00:66::/64");
    EXPECT_EQ(origin("fd00:66:0:1::1"), "fd00:66:0:1::/64");
    EXPECT_EQ(origin("fe80::1:2"), "fe80::/64");
    EXPECT_EQ(origin("::1"), "::1");
}

TEST(Admission, TheClientsGetWhatTheReserveLeaves) {
    EXPECT_EQ(platform::ClientPlaces(1024), platform::MostClients);
    EXPECT_EQ(platform::ClientPlaces(600), 600 - platform::ReservedDescriptors);
    EXPECT_EQ(platform::ClientPlaces(400), 200);
    EXPECT_EQ(platform::ClientPlaces(1), 1);
    EXPECT_EQ(platform::ClientPlaces(UINT64_MAX), platform::MostClients);
}

}  // namespace
}  // namespace morva::testing
