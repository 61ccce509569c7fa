#include "platform/admission.h"

#include "platform/tcp.h"
#include "support/manual_clock.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using platform::Admission;
using platform::Duration;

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

/// What one client of a neighbourhood does.
struct ClientBehaviour {
    /// Asks for something this often; never while it only waits, as a slow header does.
    std::optional<Duration> Pace = 10s;
    /// The server closes it after this, as it does a slow header.
    std::optional<Duration> Lifetime;
    /// Comes again this long after being closed or refused; never when empty.
    std::optional<Duration> Retry = 0s;
    bool FromPanel = false;
};

/// A neighbourhood of clients that act by the second on a manual clock: each keeps its connection busy at its pace,
/// and comes again when it is closed or refused, at once or after a while. What the legitimate ones get is counted.
struct Neighbourhood {
    using Behaviour = ClientBehaviour;

    struct Client {
        std::string Address;
        Behaviour Does;
        Admission* At;
        std::optional<Admission::Place> Place;
        bool Cut = false;
        platform::Time Since;
        std::optional<platform::Time> LastAsked;
        std::optional<platform::Time> RetryAt;
        int Admitted = 0;
        int Refused = 0;
        int Closed = 0;
    };

    explicit Neighbourhood(std::size_t places) : whole(clock, places) {}

    /// Connects at once.
    std::size_t Add(std::string address, Behaviour does = {}, Admission* at = nullptr) {
        auto& client = *clients.emplace_back(
            std::make_unique<Client>(Client{.Address = std::move(address), .Does = does, .At = at ? at : &whole}));
        connect(client);
        return clients.size() - 1;
    }

    /// Many addresses, one connection each.
    std::vector<std::size_t> Crowd(const std::vector<std::string>& addresses, Behaviour does, Admission* at = nullptr) {
        std::vector<std::size_t> added;
        for (const std::string& address : addresses) added.push_back(Add(address, does, at));
        return added;
    }

    /// A second at a time, the clients in the order they came.
    void Run(Duration duration) {
        for (const auto end = clock.Now() + duration; clock.Now() < end;) {
            clock.Advance(1s);
            for (const auto& client : clients) act(*client);
        }
    }

    /// The client leaves of its own accord.
    void Leave(std::size_t index) {
        Client& client = *clients.at(index);
        client.Place.reset();
        client.Does.Retry.reset();
    }

    bool Connected(std::size_t index) const {
        const Client& client = *clients.at(index);
        return client.Place && !client.Cut;
    }

    Client& operator[](std::size_t index) { return *clients.at(index); }

    ManualClock clock;
    Admission whole;
    std::vector<std::unique_ptr<Client>> clients;

private:
    void connect(Client& client) {
        client.Cut = false;
        client.RetryAt.reset();
        client.Place = client.At->Admit(platform::ClientOrigin(boost::asio::ip::make_address(client.Address)),
                                        client.Does.FromPanel, [&client] {
                                            client.Cut = true;
                                            ++client.Closed;
                                        });
        if (!client.Place) {
            ++client.Refused;
            retryLater(client);
            return;
        }
        ++client.Admitted;
        client.Since = clock.Now();
        client.LastAsked.reset();
        client.Place->Waiting(!client.Does.Pace);
        // It asks for something as soon as it is in.
        ask(client);
    }

    void retryLater(Client& client) {
        client.Place.reset();
        if (client.Does.Retry) client.RetryAt = clock.Now() + *client.Does.Retry;
    }

    void ask(Client& client) {
        if (!client.Does.Pace) return;
        client.Place->Active();
        client.LastAsked = clock.Now();
    }

    void act(Client& client) {
        if (client.Place && client.Cut) retryLater(client);
        if (!client.Place) {
            if (client.RetryAt && clock.Now() >= *client.RetryAt) connect(client);
            return;
        }
        if (client.Does.Lifetime && clock.Since(client.Since) >= *client.Does.Lifetime) {
            retryLater(client);
            if (client.RetryAt && clock.Now() >= *client.RetryAt) connect(client);
            return;
        }
        if (client.Does.Pace && clock.Since(*client.LastAsked) >= *client.Does.Pace) ask(client);
    }
};

std::vector<std::string> ipv4Crowd(int count) {
    std::vector<std::string> addresses;
    for (int n = 0; n < count; ++n) addresses.push_back(fmt::format("198.18.{}.{}", n / 250, n % 250 + 1));
    return addresses;
}

std::vector<std::string> ipv6Crowd(int count) {
    std::vector<std::string> addresses;
    for (int n = 0; n < count; ++n) addresses.push_back(fmt::format("fd00:66:0:{:x}::1", n + 1));
    return addresses;
}

constexpr Neighbourhood::Behaviour openPage{.Pace = 10s, .Retry = 5s};
constexpr Neighbourhood::Behaviour kioskPage{.Pace = 30s, .Retry = 1s, .FromPanel = true};
/// A page's sockets, which ping every few seconds and come again at once when closed.
constexpr Neighbourhood::Behaviour pingingCrowd{.Pace = 3s};

TEST(AdmissionUnderACrowd, OnManyAddressesItKeepsThePagesAMasterAndAnUploadAndLetsNewcomersIn) {
    for (const auto& crowd : {ipv4Crowd(450), ipv6Crowd(450)}) {
        SCOPED_TRACE(crowd.front());
        Neighbourhood town(platform::MostClients);
        Admission modbus(town.clock, 32, &town.whole);
        const std::size_t kiosk = town.Add("127.0.0.1", kioskPage);
        const std::size_t lan = town.Add("192.0.2.20", openPage);
        const std::size_t secondTab = town.Add("192.0.2.20", openPage);
        const std::size_t master = town.Add("192.0.2.10", {.Pace = 10s, .Retry = 10s}, &modbus);
        town.Run(20s);
        // A technician's upload asks for the next piece every second, as long as it lasts.
        const std::size_t upload = town.Add("192.0.2.4", {.Pace = 1s, .Retry = 5s});
        // And a browser opens two tabs just before the crowd comes.
        const std::size_t freshTab = town.Add("192.0.2.21", openPage);
        const std::size_t otherFreshTab = town.Add("192.0.2.21", openPage);
        town.Run(3s);

        town.Crowd(crowd, pingingCrowd);
        town.Run(30s);
        // The kiosk restarts, and its page loads with several connections at once.
        town.Leave(kiosk);
        std::vector<std::size_t> loading;
        for (int n = 0; n < 6; ++n) loading.push_back(town.Add("127.0.0.1", kioskPage));
        // A browser and a master that come anew, each at an address of its own.
        const std::size_t newcomer = town.Add("192.0.2.30", openPage);
        const std::size_t newMaster = town.Add("192.0.2.11", {.Pace = 10s, .Retry = 10s}, &modbus);
        town.Run(30s);

        for (const std::size_t client :
             {lan, secondTab, master, upload, freshTab, otherFreshTab, newcomer, newMaster}) {
            EXPECT_TRUE(town.Connected(client)) << town[client].Address;
            EXPECT_EQ(town[client].Admitted, 1) << town[client].Address;
        }
        for (const std::size_t page : loading) EXPECT_TRUE(town.Connected(page));
        EXPECT_EQ(town.whole.Held(), town.whole.Capacity());
    }
}

TEST(AdmissionUnderACrowd, SlowHeadersFromManyAddressesCloseNoTabAndKeepNoBrowserOut) {
    Neighbourhood town(platform::MostClients);
    const std::size_t tab = town.Add("192.0.2.20", openPage);
    const std::size_t secondTab = town.Add("192.0.2.20", openPage);
    const std::size_t idle = town.Add("192.0.2.20", {.Pace = std::nullopt, .Retry = std::nullopt});
    town.Run(20s);

    // Each holds a header back until the server gives up on it, and comes again at once.
    town.Crowd(ipv4Crowd(450), {.Pace = std::nullopt, .Lifetime = 10s});
    town.Run(5s);
    const std::size_t thirdTab = town.Add("192.0.2.20", openPage);
    const std::size_t newcomer = town.Add("192.0.2.30", openPage);
    town.Run(60s);

    for (const std::size_t client : {tab, secondTab, thirdTab, newcomer}) {
        EXPECT_TRUE(town.Connected(client)) << client;
        EXPECT_EQ(town[client].Admitted, 1) << client;
    }
    // Only what merely waited for another request made room.
    EXPECT_FALSE(town.Connected(idle));
}

TEST(AdmissionUnderACrowd, AModbusCrowdOnManyAddressesLeavesAMasterEveryPoll) {
    for (const int addresses : {40, 200}) {
        SCOPED_TRACE(addresses);
        Neighbourhood town(platform::MostClients);
        Admission modbus(town.clock, 32, &town.whole);
        const std::size_t master = town.Add("192.168.1.10", {.Pace = 10s, .Retry = 10s}, &modbus);
        town.Run(30s);
        std::vector<std::string> crowd;
        for (int n = 0; n < addresses; ++n) crowd.push_back(fmt::format("192.168.{}.{}", 1 + n / 250, 20 + n % 200));
        // Reading every second, and again at once when closed.
        town.Crowd(crowd, {.Pace = 1s, .Retry = 1s}, &modbus);
        town.Run(5s);
        const std::size_t newMaster = town.Add("192.168.1.11", {.Pace = 10s, .Retry = 10s}, &modbus);
        town.Run(120s);

        for (const std::size_t client : {master, newMaster}) {
            EXPECT_TRUE(town.Connected(client)) << town[client].Address;
            EXPECT_EQ(town[client].Admitted, 1) << town[client].Address;
        }
    }
}

TEST(AdmissionUnderACrowd, OneAddressThatKeepsKnockingClosesNobodyAndLocksOutNoNewcomer) {
    Neighbourhood town(platform::MostClients);
    const std::size_t page = town.Add("192.0.2.20", openPage);
    town.Run(20s);
    // A thousand sockets from one address, busy and well served.
    for (int n = 0; n < 1100; ++n) town.Add("192.0.2.66", pingingCrowd);
    town.Run(30s);
    std::vector<std::size_t> newcomers;
    for (int n = 0; n < 60; ++n) newcomers.push_back(town.Add(fmt::format("192.0.2.{}", 100 + n), openPage));
    const std::size_t kiosk = town.Add("127.0.0.1", kioskPage);
    town.Run(30s);

    EXPECT_TRUE(town.Connected(page));
    EXPECT_EQ(town[page].Admitted, 1);
    for (const std::size_t client : newcomers) EXPECT_TRUE(town.Connected(client)) << town[client].Address;
    EXPECT_TRUE(town.Connected(kiosk));
}

TEST(AdmissionUnderACrowd, AsManyOldWellServedAddressesAsPlacesLookLikeUsersAndOnlyThePanelIsSureToGetIn) {
    Neighbourhood town(8);
    town.Crowd(ipv4Crowd(8), pingingCrowd);
    town.Run(30s);
    // Those that settled are kept as users are; a newcomer has only the place kept for newcomers, which the panel
    // may take.
    const std::size_t kiosk = town.Add("127.0.0.1", kioskPage);
    town.Add("192.0.2.30", openPage);
    town.Run(30s);
    EXPECT_TRUE(town.Connected(kiosk));
    for (std::size_t early = 0; early < 7; ++early) {
        EXPECT_TRUE(town.Connected(early));
        EXPECT_EQ(town[early].Admitted, 1);
    }
}

TEST(Admission, TheKioskAndAnAddressThatHoldsNothingTakeTheirRoomFromTheCrowd) {
    ManualClock clock;
    Admission whole(clock, 10);
    Clients clients(whole);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(clients.Connect("192.168.1.66"));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(clients.Connect("192.168.1.20"));
    EXPECT_FALSE(clients.Connect("192.168.1.66"));

    EXPECT_TRUE(clients.Connect("127.0.0.1", true));
    EXPECT_TRUE(clients.Connect("192.168.1.30"));
    EXPECT_TRUE(clients.Connect("[::1]", true));
    // Its newest connections went first, so a crowd that comes all at once leaves those it found.
    EXPECT_TRUE(clients[6].Closed && clients[5].Closed && clients[4].Closed && !clients[3].Closed);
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
    // The panel's own connections are closed for nobody else.
    for (int i = 0; i < 20; ++i) clients.Connect(fmt::format("192.168.2.{}", i + 1));
    EXPECT_EQ(clients.Open().at("127.0.0.1"), 1);
    EXPECT_EQ(clients.Open().at("[::1]"), 1);
}

TEST(Admission, ForThePanelWhatWaitsGoesFirstThenWhatIsNewThenTheQuietestAndTheNetworkTakesNoneOfItsPlaces) {
    ManualClock clock;
    Admission whole(clock, 4);
    Clients clients(whole);
    for (const char* address : {"192.168.1.66", "192.168.1.66", "192.168.1.20"}) {
        EXPECT_TRUE(clients.Connect(address));
        clients.connections.back()->Place->Active();
    }
    clock.Advance(Admission::Settling);
    clients[0].Place->Active();
    clients[2].Place->Active();
    EXPECT_TRUE(clients.Connect("192.168.1.30"));
    clients[3].Place->Active();
    clock.Advance(1s);
    clients[2].Place->Active();

    const auto kiosk = [&] {
        const bool admitted = clients.Connect("127.0.0.1", true);
        if (admitted) clients.connections.back()->Place->Active();
        return admitted;
    };
    clients[1].Place->Waiting(true);
    EXPECT_TRUE(kiosk());
    EXPECT_TRUE(clients[1].Closed);
    EXPECT_TRUE(kiosk());
    EXPECT_TRUE(clients[3].Closed);
    EXPECT_TRUE(kiosk());
    EXPECT_TRUE(clients[0].Closed);
    EXPECT_FALSE(clients[2].Closed);

    EXPECT_FALSE(clients.Connect("192.168.1.50"));
    EXPECT_EQ(clients.Open(), (std::map<std::string, int>{{"127.0.0.1", 3}, {"192.168.1.20", 1}}));
}

TEST(Admission, AConnectionSettlesOnceServedAtItsPaceAndNoLongerOnceQuiet) {
    ManualClock clock;
    Admission whole(clock, 2);
    Clients clients(whole);
    EXPECT_TRUE(clients.Connect("192.168.1.10"));
    EXPECT_TRUE(clients.Connect("192.168.1.20"));
    // A master that polls every five minutes is served at its pace between its polls.
    for (int poll = 0; poll < 3; ++poll) {
        clients[0].Place->Active();
        clock.Advance(5min);
    }
    clients[0].Place->Active();
    clock.Advance(9min);
    EXPECT_TRUE(clients.Connect("192.168.1.30"));
    EXPECT_TRUE(clients[1].Closed);
    // Only one of two places may settle, and the master has it.
    clock.Advance(11min);
    EXPECT_TRUE(clients.Connect("192.168.1.40"));
    EXPECT_TRUE(clients[0].Closed);
}

TEST(Admission, APlaceIsFreeOnceGivenUpOrTakenAndAConnectionCanChangeHowItCloses) {
    ManualClock clock;
    Admission whole(clock, 2);
    Clients clients(whole);
    EXPECT_TRUE(clients.Connect("192.168.1.66"));
    EXPECT_TRUE(clients.Connect("192.168.1.66"));
    bool upgraded = false;
    clients[1].Place->ClosedBy([&] { upgraded = true; });

    EXPECT_TRUE(clients.Connect("192.168.1.20"));
    EXPECT_TRUE(upgraded);
    EXPECT_FALSE(clients[1].Closed);
    EXPECT_FALSE(clients[1].Place->Held());
    // Giving up a place that was taken frees nothing more.
    clients[1].Place.reset();
    EXPECT_EQ(whole.Held(), 2);
    clients[2].Place.reset();
    EXPECT_EQ(whole.Held(), 1);
    EXPECT_TRUE(clients.Connect("192.168.1.66"));
}

TEST(Admission, AListenersShareBoundsItWithinTheWholeAndTheWholeTakesFromAnyListener) {
    ManualClock clock;
    Admission whole(clock, 6);
    auto share = std::make_unique<Admission>(clock, 3, &whole);
    Clients web(whole);
    Clients modbus(*share);

    for (int i = 0; i < 3; ++i) EXPECT_TRUE(web.Connect("192.168.1.66"));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(modbus.Connect("192.168.1.66"));
    EXPECT_FALSE(modbus.Connect("192.168.1.66"));
    EXPECT_TRUE(modbus.Connect("192.168.1.10"));
    EXPECT_EQ(modbus.Open(), (std::map<std::string, int>{{"192.168.1.10", 1}, {"192.168.1.66", 2}}));

    // The web server takes room from the address that holds the most, whichever listener that is on.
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

TEST(Admission, ACrowdIsTalliedInALineAtOnceAndThenInOneAMinute) {
    ManualClock clock;
    Admission whole(clock, 2);
    Clients clients(whole);
    EXPECT_TRUE(clients.Connect("192.168.1.66"));
    EXPECT_TRUE(clients.Connect("192.168.1.67"));
    EXPECT_FALSE(whole.TallyDue());

    int lines = 0;
    Admission::Tally counted;
    for (int second = 0; second < 180; ++second) {
        for (int knock = 0; knock < 100; ++knock) {
            clients.Connect(fmt::format("192.168.1.{}", 66 + knock % 2));
            clients.Connect(fmt::format("192.168.2.{}", knock + 1));
            if (const auto due = whole.TallyDue()) {
                ++lines;
                counted.Refused += due->Refused;
                counted.Closed += due->Closed;
            }
        }
        clock.Advance(1s);
    }
    EXPECT_LE(lines, 4);
    // The last minute's are told with the next knock.
    EXPECT_GE(counted.Refused + counted.Closed, 2 * 100 * 120);
    EXPECT_EQ(whole.Describe({.Refused = 7, .Closed = 2, .Over = 1min}),
              "7 refused and 2 closed to make room in 1m0s; 2 of 2 places held from 2 addresses");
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
