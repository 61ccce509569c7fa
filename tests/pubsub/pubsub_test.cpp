#include "pubsub/pubsub.h"

#include "support/manual_clock.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

struct Hub : Test {
    LogCapture log;
    Lockstep time;
    pubsub::PubSub<int> hub{"values", [](int value) { return fmt::format("#{}", value); }};
    std::vector<int> first;
    std::vector<int> second;

    auto Into(std::vector<int>& values) {
        return [&values](int value) { values.push_back(value); };
    }
};

TEST_F(Hub, MutedAndDepartedSubscribersGetNothing) {
    auto a = hub.Subscribe("a", time.Dispatcher, Into(first));
    const auto b = hub.Subscribe("b", time.Dispatcher, Into(second));
    hub.Publish(1, &a);
    hub.Publish(2);
    time.Run();
    hub.Publish(3);
    a.Unsubscribe();
    a.Unsubscribe();
    time.Run();

    EXPECT_THAT(first, ElementsAre(2));
    EXPECT_THAT(second, ElementsAre(1, 2, 3));
}

TEST_F(Hub, ASlowSubscriberLosesValuesAloneAndIsToldSo) {
    Lockstep busy;
    int losses = 0;
    const auto slow = hub.Subscribe("slow", busy.Dispatcher, Into(first), [&] { ++losses; });
    const auto quick = hub.Subscribe("quick", time.Dispatcher, Into(second));
    for (int i = 1; i <= 102; ++i) {
        hub.Publish(i);
        time.Run();
    }
    busy.Run();

    EXPECT_EQ(first.size(), 100U);
    EXPECT_EQ(second.size(), 102U);
    EXPECT_EQ(losses, 1);
    EXPECT_TRUE(log.Has(R"(Publisher for "values" (subscriber "slow") dropped value #101 due to full channel)"));
}

}  // namespace
}  // namespace morva::testing
