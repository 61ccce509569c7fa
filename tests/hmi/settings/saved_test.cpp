/*
 * Checks when a save request gets its answer: after the disk write has been tried, or immediately
 * if the save was refused. The first test holds the writer's thread at a latch and records the
 * order in which the failure notice and the answer arrive.
 */
#include "hmi/settings/saved.h"

#include <latch>

#include "support/testing.h"

namespace morva::testing {
namespace {

// A slow card: without the wait the answer would reach the screen before word that the file could not be written.
TEST(AnswerOnceTried, ASaveIsAnsweredOnlyAfterItsWriteHasBeenTriedAndItsFailureTold) {
    // Declared before the writer, whose callbacks use them, so that they are destroyed after it.
    std::mutex mutex;
    std::condition_variable heard;
    std::vector<std::string> events;
    const auto note = [&](std::string event) {
        const std::scoped_lock lock(mutex);
        events.push_back(std::move(event));
        heard.notify_all();
    };
    std::latch release(1);
    diskwrite::Writer writer([&](const Path&, std::string_view) -> Result<> {
        release.wait();
        return Fail("no space left on device");
    });
    writer.Watch([&](const std::vector<diskwrite::Writer::Failure>& failing) {
        if (!failing.empty()) note("told");
    });

    writer.Save("config.toml", "general");
    const ws::Deferred<> answer = hmi::AnswerOnceTried(writer, {});
    answer.Shared()->Listen([&](const Result<ws::Payload>& answered) { note(answered ? "answered" : "refused"); });
    {
        // The write is still held at the latch, so neither notice can have come yet. The lock is
        // needed because the writer's callbacks add events from another thread.
        const std::scoped_lock lock(mutex);
        EXPECT_THAT(events, IsEmpty());
    }
    release.count_down();
    std::unique_lock lock(mutex);
    heard.wait(lock, [&] { return events.size() >= 2; });
    EXPECT_THAT(events, ElementsAre("told", "answered"));
}

TEST(AnswerOnceTried, ASaveThatIsRefusedIsAnsweredWithItsReasonAtOnce) {
    diskwrite::Writer writer;
    std::optional<std::string> answered;
    // Nothing was saved, so there is no write to wait for and the listener has run before the next
    // line.
    hmi::AnswerOnceTried(writer, Fail("Unknown config type: x"))
        .Shared()
        ->Listen([&](const Result<ws::Payload>& answer) { answered = answer ? "" : answer.error().Text; });
    EXPECT_EQ(answered, "Unknown config type: x");
}

}  // namespace
}  // namespace morva::testing
