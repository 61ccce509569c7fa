/*
 * Tests how a WebSocket connection queues frames, and when it gives up on its client. One frame at
 * a time is handed to the link and the next one follows only after Sent reports success, so with a
 * link that never finishes by itself the tests decide how far the queue drains. Heartbeats and
 * pings come from the clock, which moves only through Run.
 */
#include "ws/connection.h"

#include "objects/clients.h"
#include "support/manual_clock.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

/// A socket that writes nothing until the test says so.
struct StuckLink : ws::Link {
    std::vector<std::string> Written;
    int Pings = 0;
    bool Closed = false;

    // Records the frame without reporting it as sent, so it stays under way until the test calls
    // Sent.
    void Write(const ws::Frame& frame) override { Written.push_back(*frame.Data); }
    void Ping() override { ++Pings; }
    void Close() override { Closed = true; }
};

struct WebSocketConnection : Test {
    std::shared_ptr<ws::Connection> open(ws::SessionId id, bool local) {
        auto connection = std::make_shared<ws::Connection>(id, local, time.Clock, link);
        // Registered as a session as well, with the link type the heartbeat test depends on.
        clients.Sessions.Open(id, {.IsLocal = local, .ViaNetwork = !local}, connection);
        return connection;
    }

    static ws::Frame frame(std::string text) { return {std::make_shared<const std::string>(std::move(text))}; }

    LogCapture log;
    Lockstep time;
    Clients clients{time.Dispatcher};
    std::shared_ptr<StuckLink> link = std::make_shared<StuckLink>();
};

TEST_F(WebSocketConnection, AClientThatLeavesTwoHundredFramesUnreadIsCutOff) {
    const auto connection = open(1, false);
    // These are 201 frames: number 0 is under way at the link and does not count, and the other
    // 200 just fill the queue.
    for (int i = 0; i <= 200; ++i) EXPECT_OK(connection->Queue(frame(fmt::format("{}", i))));
    EXPECT_THAT(link->Written, ElementsAre("0"));
    EXPECT_FALSE(link->Closed);

    EXPECT_EQ(Verdict(connection->Queue(frame("one more"))), "WS write channel full");
    EXPECT_TRUE(link->Closed);
    EXPECT_TRUE(log.Has("[ws] WARNING: Client #1: write channel full. Killing connection"));
    EXPECT_EQ(Verdict(connection->Queue(frame("later"))), "WS write when not connected");
    // A write that ends after the cut-off must not start the next one.
    connection->Sent(true);
    EXPECT_THAT(link->Written, SizeIs(1));
}

TEST_F(WebSocketConnection, SoIsOneThatLeavesMegabytesUnread) {
    const auto connection = open(1, false);
    const ws::Frame graph = frame(std::string(ws::Connection::MaxWaitingBytes / 2, 'g'));
    // One is under way and the two waiting add up to exactly the limit, which is still allowed;
    // after that even a few bytes are too many.
    for (int i = 0; i < 3; ++i) EXPECT_OK(connection->Queue(graph));
    EXPECT_FALSE(link->Closed);
    EXPECT_EQ(Verdict(connection->Queue(frame("one more"))), "WS write channel full");
    EXPECT_TRUE(link->Closed);
}

TEST_F(WebSocketConnection, TheFramesGoOutOneAfterTheOtherAndAFailedWriteEndsIt) {
    const auto connection = open(1, false);
    for (const char* text : {"a", "b", "c"}) EXPECT_OK(connection->Queue(frame(text)));
    connection->Sent(true);
    EXPECT_THAT(link->Written, ElementsAre("a", "b"));
    // The failed write closes the link, and the waiting "c" is never handed over.
    connection->Sent(false);
    EXPECT_TRUE(link->Closed);
    EXPECT_THAT(link->Written, ElementsAre("a", "b"));
}

TEST_F(WebSocketConnection, ThePanelGetsAHeartbeatEveryFiveSecondsAheadOfAFullQueue) {
    const auto local = open(1, true);
    const auto remoteLink = std::make_shared<StuckLink>();
    // A second client that is not local, with its own link, to show that it gets no heartbeat.
    clients.Sessions.Open(2, {}, std::make_shared<ws::Connection>(2, false, time.Clock, remoteLink));
    time.Run(5s);
    ASSERT_THAT(link->Written, SizeIs(1));
    EXPECT_EQ(link->Written[0], std::string(R"({"t":"do","p":{"m":"Heartbeat"}})") + ws::Terminator);

    // The first heartbeat is still under way, so all 200 items wait and the queue is full.
    for (int i = 0; i < 200; ++i) EXPECT_OK(local->Queue(frame("item")));
    time.Run(5s);
    EXPECT_FALSE(link->Closed);
    local->Sent(true);
    local->Sent(true);
    // The second heartbeat was let into the full queue and overtook the items that had been
    // waiting longer.
    EXPECT_THAT(link->Written, ElementsAre(link->Written[0], link->Written[0], "item"));
    EXPECT_THAT(remoteLink->Written, IsEmpty());
}

TEST_F(WebSocketConnection, APingGoesOutEveryThirtySecondsAndNinetyWithoutAPongEndIt) {
    const auto answering = open(1, false);
    const auto silentLink = std::make_shared<StuckLink>();
    const auto silent = std::make_shared<ws::Connection>(2, false, time.Clock, silentLink);
    clients.Sessions.Open(2, {}, silent);

    time.Run(29s);
    EXPECT_EQ(link->Pings, 0);
    time.Run(1s);
    EXPECT_EQ(link->Pings, 1);
    // Brings the time from 30 s to 90 s, with a pong at 45, 60, 75 and 90 s.
    for (int half = 0; half < 4; ++half) {
        time.Run(15s);
        answering->Ponged();
    }
    // Pinged at 30 and 60 s; at 90 s, without a pong since it was opened, it is closed instead of
    // pinged again.
    EXPECT_EQ(silentLink->Pings, 2);
    EXPECT_TRUE(silentLink->Closed);
    EXPECT_TRUE(silent->Closed());
    EXPECT_EQ(link->Pings, 3);

    // The last pong came at 90 s, so the connection is still open at 150 s and ends at 180 s.
    time.Run(60s);
    EXPECT_FALSE(link->Closed);
    time.Run(30s);
    EXPECT_TRUE(link->Closed);
}

}  // namespace
}  // namespace morva::testing
