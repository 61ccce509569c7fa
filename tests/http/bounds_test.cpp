/*
 * Moves a manual clock by hand and checks how long a Bounds still lets a connection wait.
 * AwaitHeader begins a request, the AwaitBody after it starts the grace, BodyRead credits bytes,
 * and a later AwaitBody returns the time left, or nothing once it has run out.
 */
#include "http/bounds.h"

#include "support/manual_clock.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using http::Bounds;

TEST(ConnectionBounds, ABodyThatFallsBehindItsPaceIsCutOffAndOneThatStandsStillWithinAMinute) {
    struct Case {
        const char* What;
        std::uint64_t Bytes;
        platform::Duration After;
        std::optional<platform::Duration> Wait;
    };
    // A mebibyte lasts until 32 s, so 12 s are left at 20 s and none at 32 s exactly.
    const Case cases[] = {
        {"nothing yet, within the grace", 0, 14s, 1s},
        {"nothing at the end of the grace", 0, 15s, std::nullopt},
        {"a megabyte in 20 s, owed by 32 s", 1 << 20, 20s, 12s},
        {"a megabyte by 32 s", 1 << 20, 32s, std::nullopt},
        {"far ahead, but standing still", 100 << 20, 1s, Bounds::StallLimit},
    };
    for (const Case& c : cases) {
        ManualClock clock;
        Bounds bounds(clock);
        EXPECT_EQ(bounds.AwaitHeader(), Bounds::HeaderLimit);
        EXPECT_EQ(bounds.AwaitBody(), Bounds::BodyGrace) << c.What;
        bounds.BodyRead(c.Bytes);
        clock.Advance(c.After);
        EXPECT_EQ(bounds.AwaitBody(), c.Wait) << c.What;
    }
}

TEST(ConnectionBounds, TheNextRequestOnTheConnectionHasItsOwnGrace) {
    ManualClock clock;
    Bounds bounds(clock);
    bounds.AwaitHeader();
    EXPECT_TRUE(bounds.AwaitBody());
    bounds.BodyRead(1 << 20);
    clock.Advance(10min);
    EXPECT_FALSE(bounds.AwaitBody());

    // Clears the timeout above, and the 5 s that follow are not taken from the grace.
    bounds.AwaitHeader();
    clock.Advance(5s);
    EXPECT_EQ(bounds.AwaitBody(), Bounds::BodyGrace);
}

}  // namespace
}  // namespace morva::testing
