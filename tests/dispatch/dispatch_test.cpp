#include <future>
#include <latch>

#include "dispatch/debounce.h"
#include "dispatch/pool.h"
#include "support/manual_clock.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

struct RunningDispatcher : Test {
    LogCapture log;
    platform::SystemClock clock;
    dispatch::Dispatcher dispatcher{clock};
};

TEST_F(RunningDispatcher, JobsRunInOrderAndAFailingOneStopsNothing) {
    std::vector<int> order;
    dispatcher.Post([&] { order.push_back(1); });
    dispatcher.Start();
    dispatcher.Post(nullptr);
    dispatcher.Post([] { utils::AssertNotReached(); });
    dispatcher.Post([&] { order.push_back(2); });

    EXPECT_THAT(utils::Must(dispatcher.Do([&] { return order; })), ElementsAre(1, 2));
    EXPECT_TRUE(log.Has("[dispatch] Panic: [dispatch] nil function received"));
    EXPECT_EQ(log.Count("[dispatch] Stack: "), 2);
}

TEST_F(RunningDispatcher, AWaitingCallerIsToldOfAFailureOrAStop) {
    dispatcher.Start();
    EXPECT_EQ(Verdict(dispatcher.Do([] { throw std::out_of_range("no such slot"); })), "no such slot");
    EXPECT_TRUE(dispatcher.Within(1h, [] { utils::AssertNotReached(); }));

    std::latch release(1);
    dispatcher.Post([&] { release.wait(); });
    EXPECT_FALSE(dispatcher.Within(10ms, [] {}));
    auto waiting = std::async(std::launch::async, [&] { return Verdict(dispatcher.Do([] { return 1; })); });
    dispatcher.RequestStop();
    EXPECT_EQ(waiting.get(), "the dispatcher has stopped");
    release.count_down();
    dispatcher.Stop();
}

TEST_F(RunningDispatcher, AnEarlierTimerWakesItFromWaitingForALaterOne) {
    dispatcher.Start();
    std::atomic<bool> fired = false;
    const auto late = dispatcher.After(1h, [] {});
    ASSERT_OK(dispatcher.Do([] {}));
    const auto soon = dispatcher.After(1ms, [&] { fired = true; });
    EXPECT_TRUE(Eventually([&] { return fired.load(); }));
    dispatcher.Stop();
}

TEST(Periodic, KeepsItsGridAndDoesNotMakeUpForMissedRuns) {
    Lockstep time;
    const platform::Time start = time.Clock.Now();
    std::vector<int> millis;
    dispatch::Timer timer = time.Dispatcher.Periodic(100ms, [&] {
        millis.push_back(time.Clock.Since(start) / 1ms);
        if (millis.size() == 2) time.Clock.Advance(350ms);
        if (millis.size() == 5) timer.Stop();
    });
    time.Run(2s);
    EXPECT_THAT(millis, ElementsAre(100, 200, 550, 600, 700));
}

TEST(Periodic, AStoppedJobNeverRunsAgainAndEveryStopIsLoggedOnce) {
    LogCapture log;
    Lockstep time;
    int runs = 0;
    dispatch::Timer waiting = time.Dispatcher.Periodic(1s, [] {});
    dispatch::Timer queued = time.Dispatcher.Periodic(100ms, [&] { ++runs; });
    time.Clock.Advance(100ms);
    // Its run is queued behind this job by then; the owner that the run refers to may be gone once it is stopped.
    time.Dispatcher.Post([&] { queued.Stop(); });
    time.Run();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(log.Count("[dispatch] Periodic(100ms) stopped"), 1);

    dispatch::Timer whenStopping = time.Dispatcher.Periodic(100ms, [] {});
    time.Dispatcher.RequestStop();
    EXPECT_EQ(log.Count("[dispatch] Periodic(100ms) stopped"), 2);
    EXPECT_EQ(log.Count("[dispatch] Periodic(1s) stopped"), 1);
    waiting.Stop();
    whenStopping.Stop();
    EXPECT_EQ(log.Count(") stopped"), 3);
}

TEST(Debounce, FiresAfterTheQuietOrAtTheLimit) {
    Lockstep time;
    int fired = 0;
    dispatch::DebounceTrigger trigger(time.Dispatcher, 10ms, 20, [&] { ++fired; });
    for (int i = 0; i < 45; ++i) {
        time.Run(9ms);
        trigger.Notify();
    }
    EXPECT_EQ(fired, 2);
    time.Run(10ms);
    EXPECT_EQ(fired, 3);
    time.Run(1s);
    EXPECT_EQ(fired, 3);
}

TEST(Pool, StoppingWakesTheRunningJobAndDropsTheRest) {
    const platform::SystemClock clock;
    dispatch::Pool pool("pool", 1);
    std::latch began(1);
    bool ranSecond = false;
    pool.Post([&] {
        began.count_down();
        clock.SleepFor(1h, pool.StopToken());
    });
    pool.Post([&] { ranSecond = true; });
    began.wait();
    pool.Stop();
    EXPECT_FALSE(ranSecond);
}

}  // namespace
}  // namespace morva::testing
