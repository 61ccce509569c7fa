/*
 * Drives the websocket call layer from a simulated browser and compares the text that comes back.
 * Tests register handlers on the shared `methods`, send calls through `browser`, which speaks as
 * session 1, and then read its answers, stream items or pushes. The clock is stepped by hand, so
 * deadlines of seconds or hours are crossed with `time.Run`, and deferred answers are read after
 * it. The later tests use the same fixture for shared objects and for prompts, whose callbacks
 * collect their results in `answers`.
 */
#include <cmath>

#include "dispatch/pool.h"
#include "objects/clients.h"
#include "support/fake_browser.h"
#include "support/manual_clock.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

// Member order matters: `clients` is built on the dispatcher in `time`, and `methods` and
// `browser` are taken from `clients`. Destruction runs in reverse, so the browser goes before the
// sessions it refers to.
struct Rpc : Test {
    LogCapture log;
    Lockstep time;
    Clients clients{time.Dispatcher};
    ws::Methods& methods = clients.Methods;
    FakeBrowser browser{clients.Sessions};
};

struct Oven {
    // The caller context is supplied by the server and is not counted as an argument, hence
    // "Expected 2" in the table below. Adding the session id proves that the right context
    // arrived: 200 from session 1 gives 201.
    Result<int> Heat(const ws::HookContext& caller, int degrees, const std::string& zone) const {
        if (zone != "top") return Fail("no zone {}", zone);
        return degrees + static_cast<int>(caller.SessionId);
    }
};

TEST_F(Rpc, TheSignatureDecidesArgumentsAndAnswer) {
    Oven oven;
    methods.HookInvoke("Heat", oven, &Oven::Heat);
    methods.HookInvoke("Nothing", [] {});
    methods.HookInvoke("False", [] { return false; });
    methods.HookInvoke("Absent", [] { return std::optional<int>(); });
    methods.HookInvoke("Bytes", [] { return Result<utils::Bytes>(utils::Bytes{'a', 'b'}); });
    methods.HookInvoke("NaN", [] { return NAN; });
    methods.HookInvoke("Broken", [] { utils::AssertNotReached(); });

    // Arguments are parsed before they are counted: `["hot","top",1]` has one too many, yet the
    // complaint is about argument #1. A null argument list counts as zero arguments, while an
    // object is refused outright. Method names are case-sensitive. A void handler and an empty
    // optional both answer with empty text, and a panic becomes an error answer instead of
    // escaping.
    const std::array<const char*, 3> cases[] = {
        {"Heat", R"([200,"top"])", "201"},
        {"Heat", R"([200,"side"])", "error: Heat failed: no zone side"},
        {"Heat", R"([200,"top",1])", "error: Wrong number of arguments for Heat. Expected 2 got 3"},
        {"Heat", "null", "error: Wrong number of arguments for Heat. Expected 2 got 0"},
        {"Heat", "{}", "error: expected an array of arguments"},
        {"Heat", "[200,7]", "error: Error parsing argument #2 for Heat: expected a text, found a number"},
        {"Heat", R"(["hot","top",1])", "error: Error parsing argument #1 for Heat: expected a number, found a text"},
        {"heat", "[]", "error: Unknown method: heat"},
        {"Nothing", "null", ""},
        {"False", "[]", "false"},
        {"Absent", "[]", ""},
        {"Bytes", "[]", "ab"},
        {"NaN", "[]", "error: unsupported value: nan"},
        {"Broken", "[]", "error: Panic invoking Broken: assert not reached"},
    };
    for (const auto& [method, arguments, answer] : cases) EXPECT_EQ(browser.Call(method, arguments), answer) << method;
    // A name can be registered once; a different signature does not make it a second method.
    EXPECT_THROW(methods.HookInvoke("Heat", [] {}), utils::Fault);

    // Nobody waits for a notification: its failure leaves no trace.
    const int lines = log.Count("");
    // Call id 0 marks a notification. `Broken` is used because the same call with a real id would
    // produce an error answer.
    clients.Sessions.Call(1, {"Broken", 0, codec::Value::Array{}});
    EXPECT_EQ(log.Count(""), lines);
}

TEST_F(Rpc, AServiceThatFailsWhileItIsBuiltLeavesMethodsThatSaySo) {
    struct Counter {
        int count = 0;
        Counter(ws::Methods& methods, bool fail) {
            // Registered before the assertion on purpose: when the constructor throws, the handler
            // has already captured a `this` that never became a finished object, so it must not be
            // run afterwards.
            methods.HookInvoke("Count", [this] { return ++count; });
            utils::Assert(!fail, "the card is gone");
        }
    };
    std::optional<Counter> built;
    methods.HookInvoke("Before", [] { return 1; });
    // Build passes the failure on to its caller and also turns the methods registered during the
    // build into ones that report it. `Before` was registered outside the build and keeps working.
    EXPECT_THROW(methods.Build("the counter", [&] { built.emplace(methods, true); }), utils::Fault);
    EXPECT_EQ(browser.Call("Count", "[]"), "error: Count failed: the counter did not start: the card is gone");
    EXPECT_EQ(browser.Call("Before", "[]"), "1");

    methods.Build("another counter", [&] { methods.HookInvoke("Other", [] { return 2; }); });
    EXPECT_EQ(browser.Call("Other", "[]"), "2");
}

TEST_F(Rpc, OnlyALongResultIsAwaitedBeyondThirtySeconds) {
    // The handlers capture copies, yet resolving these locals answers the calls, so copies share
    // one state.
    const ws::Deferred<int> scan;
    const ws::LongResult<int> install;
    methods.HookInvoke("Scan", [scan] { return scan; });
    methods.HookInvoke("Install", [install] { return install; });
    const auto scanCall = browser.Send("Scan");
    const auto installCall = browser.Send("Install");

    time.Run(29s);
    EXPECT_EQ(browser.Answer(scanCall), "pending");
    time.Run(1h);
    // The hour has already taken `Scan` past its thirty seconds, so this value comes too late and
    // the timeout stands. `Install` is still waiting and gets its 2.
    scan.Resolve(1);
    install.Resolve(2);
    time.Run();
    EXPECT_EQ(browser.Answer(scanCall), "error: Scan failed: timeout");
    EXPECT_EQ(browser.Answer(installCall), "2");
}

TEST_F(Rpc, WorkThatThrowsOrIsDroppedIsAnsweredAsAFailure) {
    dispatch::Pool pool("pool", 1);
    methods.HookInvoke("Read", [&] { return ws::Defer(pool, []() -> Result<> { throw utils::Fault("bad page"); }); });
    const auto thrown = browser.Send("Read");
    // Draining first lets the first job run and throw. After the stop, the second job is never
    // run, but its caller must still get a failure and not stay pending.
    pool.Drain();
    pool.Stop();
    const auto dropped = browser.Send("Read");
    time.Run();
    EXPECT_EQ(browser.Answer(thrown), "error: Read failed: bad page");
    EXPECT_EQ(browser.Answer(dropped), "error: Read failed: the work was abandoned");
}

TEST_F(Rpc, AStreamFeedsItsClientUntilCancelled) {
    methods.HookInvoke("Watch", [&] { return clients.Topics.Start("values", 1); });
    FakeBrowser other(clients.Sessions, 2);
    const auto mine = browser.Send("Watch");
    const auto theirs = other.Send("Watch");

    clients.Topics.Relay("values", utils::Bytes{'x'});
    // NaN cannot be encoded, so this item is skipped, but the streams survive it: the other
    // browser still receives the 3 sent later. The leading "1" in both lists is the initial value
    // given to `Start`.
    clients.Topics.Relay("values", NAN);
    clients.Sessions.CancelStream(1, mine);
    clients.Topics.Relay("values", 3);

    EXPECT_THAT(browser.Items(mine), ElementsAre("1", "x"));
    EXPECT_EQ(browser.Answer(mine), "");
    EXPECT_THAT(other.Items(theirs), ElementsAre("1", "x", "3"));
    // Session 2 held the last stream on the topic, so closing it leaves none.
    clients.Sessions.Close(2);
    EXPECT_FALSE(clients.Topics.HasStreams("values"));
}

TEST_F(Rpc, ClosingEverySessionEndsEveryStream) {
    methods.HookInvoke("Watch", [&] { return clients.Topics.Start("values"); });
    FakeBrowser other(clients.Sessions, 2);
    browser.Send("Watch");
    other.Send("Watch");

    clients.Sessions.CloseAll();
    EXPECT_FALSE(clients.Topics.HasStreams("values"));
    EXPECT_EQ(Verdict(clients.Sessions.Send(1, ws::BuildRequest("Hello"))), "WS Can not send to unknown session #1");
}

TEST_F(Rpc, AStreamWithoutAnIdOfItsOwnIsCancelledAtOnce) {
    methods.HookInvoke("Watch", [&](const std::string& topic) { return clients.Topics.Start(topic); });
    const auto call = browser.Send("Watch", R"(["first"])");
    // The handler runs and starts a stream, but its id already belongs to the live call on
    // "first". The new stream is dropped and the earlier one stays pending. The next line does the
    // same with id 0, which gives a stream nothing to be addressed by.
    clients.Sessions.Call(1, {"Watch", call, codec::Value::Array{"reused"}});
    clients.Sessions.Call(1, {"Watch", 0, codec::Value::Array{"notified"}});

    EXPECT_TRUE(clients.Topics.HasStreams("first"));
    EXPECT_EQ(browser.Answer(call), "pending");
    EXPECT_FALSE(clients.Topics.HasStreams("reused"));
    EXPECT_FALSE(clients.Topics.HasStreams("notified"));
}

// One instance exists per connection, so `count` is private to a session while `history` is shared
// by them all and must outlive every handler.
class Counter : public ws::InvokeHandler {
public:
    explicit Counter(std::vector<std::string>& history) : history(history) {}
    void SessionStarted(ws::SessionId id, const ws::Roles&) override { history.push_back(fmt::format("+{}", id)); }
    void SessionEnded(ws::SessionId id) override { history.push_back(fmt::format("-{}", id)); }
    int Next() { return ++count; }

private:
    std::vector<std::string>& history;
    int count = 0;
};

TEST_F(Rpc, EachConnectionHasItsOwnHandler) {
    std::vector<std::string> history;
    // Session 1 was opened by the fixture before this factory was set, which is why "+1" is absent
    // from the history.
    clients.Sessions.SetHandlerFactory([&] { return std::make_unique<Counter>(history); });
    methods.Add("Next", &Counter::Next);
    {
        FakeBrowser first(clients.Sessions, 2);
        FakeBrowser second(clients.Sessions, 3);
        EXPECT_EQ(first.Call("Next"), "1");
        // Reaches both counters: the first goes from 1 to 2 and the second from 0 to 1, so the
        // next calls return 3 and 2.
        clients.Sessions.ForEachSession<Counter>([](Counter& counter) { counter.Next(); });
        EXPECT_EQ(first.Call("Next"), "3");
        EXPECT_EQ(second.Call("Next"), "2");
    }
    // The browsers are destroyed in reverse order of declaration, so session 3 ends before session
    // 2.
    EXPECT_THAT(history, ElementsAre("+2", "+3", "-3", "-2"));
    EXPECT_EQ(Verdict(clients.Sessions.Send(2, ws::BuildRequest("Hello"))), "WS Can not send to unknown session #2");
}

TEST_F(Rpc, ObjectsGoOutOnlyWhenTheyChangeAndServerOnlyOnesResistClients) {
    objects::Objects& objects = clients.Objects;
    methods.HookInvoke("Watch", [&] { return clients.Topics.Start(std::string(objects::Topic)); });
    const auto call = browser.Send("Watch");

    objects.DefrostFactors.Set(std::vector{1.5});
    // An equal value is not sent again; passing true on the next line sends it regardless, giving
    // two identical items in the list below.
    objects.DefrostFactors.Set(std::vector{1.5});
    objects.DefrostFactors.Set(std::vector{1.5}, true);
    // A client may store a value of another type. It is relayed as it is, and the typed `Get` then
    // returns null instead of converting.
    objects.HandleChangeFromClient("DefrostFactors", "junk");
    EXPECT_EQ(objects.DefrostFactors.Get<std::vector<double>>(), nullptr);
    objects.DefrostFactors.Clear();
    objects.DefrostFactors.Clear();
    // A client's change to this object is refused with the same message as an unknown id, and
    // nothing is streamed.
    objects.HandleChangeFromClient("AgentLink", true);

    EXPECT_THAT(browser.Items(call), ElementsAre(R"({"DefrostFactors":[1.5]})", R"({"DefrostFactors":[1.5]})",
                                                 R"({"DefrostFactors":"junk"})", R"({"DefrostFactors":null})"));
    EXPECT_TRUE(log.Has(R"([object] Unknown object with id "AgentLink")"));
    EXPECT_EQ(objects.All().As<codec::Value::Object>()->size(), 18U);
}

struct Prompts : Rpc {
    ws::ui::Prompts& prompts = clients.Prompts;
    std::vector<int> answers;

    // Returns what `Prompt` returns, which is false while a prompt with the same group and id is
    // pending. The default of -1 cannot be confused with the answers the tests give.
    bool Ask(std::string id, std::optional<platform::Timestamp> due = {}) {
        return prompts.Prompt(
            {.Group = "auto", .Id = std::move(id), .Due = due, .Default = -1, .Callback = [this](int answer) {
                 answers.push_back(answer);
             }});
    }
};

TEST_F(Prompts, TheFirstAnswerSettlesItOnEveryScreen) {
    EXPECT_TRUE(Ask("start"));
    EXPECT_FALSE(Ask("start"));
    EXPECT_TRUE(Ask("resume"));
    EXPECT_EQ(browser.Pushes("UIPrompt").back(),
              R"([{"group":"auto","id":"resume","default":-1},{"group":"auto","id":"start","default":-1}])");

    // A fractional result is truncated, so 1.7 is recorded as 1. The 2 that follows finds the
    // prompt already settled and is ignored.
    browser.Call("UIPromptResult", R"([{"group":"auto","id":"start","result":1.7}])");
    browser.Call("UIPromptResult", R"([{"group":"auto","id":"start","result":2}])");
    // An unreadable result is logged and the callback is not run, yet the prompt is still removed:
    // the last push is null.
    browser.Call("UIPromptResult", R"([{"group":"auto","id":"resume","result":"text"}])");
    EXPECT_THAT(answers, ElementsAre(1));
    EXPECT_TRUE(log.Has("[sm/ui] Failed to unmarshal prompt result"));
    EXPECT_EQ(browser.Pushes("UIPrompt").back(), "null");
}

TEST_F(Prompts, DismissalAndExpiryGiveTheDefault) {
    Ask("start", time.Clock.Wall() + 30s);
    time.Run(29s);
    EXPECT_THAT(answers, IsEmpty());
    time.Run(1s);
    Ask("a");
    Ask("b");
    EXPECT_TRUE(prompts.DismissGroup("auto"));
    EXPECT_FALSE(prompts.Dismiss("auto", "a"));
    // One default comes from the expiry at thirty seconds and two from the group dismissal. The
    // later `Dismiss` finds "a" gone and adds nothing.
    EXPECT_THAT(answers, ElementsAre(-1, -1, -1));
}

TEST_F(Prompts, NewArgumentsReachEveryScreenInOnePushAndSettleNothing) {
    Ask("start");
    const std::size_t before = browser.Pushes("UIPrompt").size();
    EXPECT_TRUE(prompts.Update("auto", "start", {"A2"}));
    // Updating a prompt that is not pending neither creates it nor pushes anything, so the count
    // below grows by one only.
    EXPECT_FALSE(prompts.Update("auto", "resume", {"A2"}));
    EXPECT_THAT(browser.Pushes("UIPrompt"), SizeIs(before + 1));
    EXPECT_EQ(browser.Pushes("UIPrompt").back(), R"([{"group":"auto","id":"start","args":["A2"],"default":-1}])");
    EXPECT_THAT(answers, IsEmpty());
}

TEST_F(Prompts, AQueuedExpiryLeavesANewerPromptOfTheSameNameAlone) {
    Ask("start", time.Clock.Wall() + 1s);
    time.Dispatcher.Post([&] {
        prompts.RespondPrompt("auto", "start", 0);
        Ask("start");
    });
    // Moves the clock past the due time without running anything, so the posted job and the
    // overdue expiry are both waiting when `Run` starts. The job settles the old prompt with 0 and
    // asks again under the same name; an expiry matched by name alone would then add a -1 and
    // remove the new prompt.
    time.Clock.Advance(2s);
    time.Run();
    EXPECT_THAT(answers, ElementsAre(0));
    EXPECT_EQ(prompts.Pending().size(), 1U);
}

}  // namespace
}  // namespace morva::testing
