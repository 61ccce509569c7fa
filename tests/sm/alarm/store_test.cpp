/*
 * Follows alarms through the store: raised, ended, acknowledged, moved to the history and loaded
 * again by the next start. Set raises an alarm that an acknowledgement can take off the list at
 * once, while Hold reports a fault that stays listed until it is told to be over. The fixture
 * notes the start time and collects the announced codes, and Lockstep moves the clock on and lets
 * subscribers hear of changes. A second StateRig made from the first plays the restart.
 */
#include "support/fake_browser.h"
#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using sm::alarm::Code;
using sm::alarm::Entry;

struct Alarms : Test, StateRig {
    LogCapture log;
    sm::alarm::Store& alarms = State.Alarms;
    const std::int64_t start = Clock.Unix();
    std::vector<Code> raised;

    Alarms() {
        alarms.OnAlarmRaised([this](Code code, const std::string&) { raised.push_back(code); });
    }
};

TEST_F(Alarms, AnAlarmStaysListedUntilItIsAcknowledged) {
    int changes = 0;
    const auto subscription = alarms.Changes.Subscribe("test", Dispatcher, [&](auto) { ++changes; });
    alarms.CurrentT = 21.5;
    alarms.Set(Code::DoorIsOpen, sm::alarm::WithText("left"));
    alarms.Set(Code::DoorIsOpen);
    EXPECT_TRUE(alarms.Has(Code::DoorIsOpen));

    Lockstep::Run(10s);
    alarms.Clear(Code::DoorIsOpen);
    Lockstep::Run(10s);
    alarms.Clear(Code::DoorIsOpen);
    EXPECT_FALSE(alarms.Has(Code::DoorIsOpen));
    // The second Set has not wiped the text of the first, and the second Clear, at 20 s, has not
    // moved the end from 10 s. The acknowledgement below does move it: the history has the entry
    // ending at 20 s.
    EXPECT_TRUE(codec::Equal(alarms.Active(), {{Code::DoorIsOpen, start, start + 10, 21.5, {}, "", "left"}}));

    alarms.Ack(Code::DoorIsOpen);
    Lockstep::Run();
    EXPECT_EQ(alarms.NumActive(), 0);
    EXPECT_EQ(alarms.Historical().at(0).End, start + 20);
    // The raise, the end and the acknowledgement make three; the repeated Set and Clear add
    // nothing.
    EXPECT_EQ(changes, 3);
    EXPECT_THAT(raised, ElementsAre(Code::DoorIsOpen));
}

TEST_F(Alarms, AnAcknowledgedFaultThatLastsStaysActiveAndSilentUntilItEnds) {
    // The plus turns both lambdas into plain function pointers. The list needs elements of one
    // type, and two lambdas never share theirs.
    for (const auto acknowledge : {+[](sm::alarm::Store& store) { store.Ack(Code::DatabusErrorQuodra); },
                                   +[](sm::alarm::Store& store) { store.AckAll(); }}) {
        const std::int64_t raisedAt = Clock.Unix();
        alarms.Hold(Code::DatabusErrorQuodra, true);
        // This one is not held, so the acknowledgement moves it to the history although nothing
        // has cleared it. The held fault stays, with the time of its acknowledgement.
        alarms.Set(Code::DoorIsOpen);
        Lockstep::Run(10s);
        acknowledge(alarms);
        alarms.AckAll();
        // Told again while it lasts, it is the same alarm.
        alarms.Hold(Code::DatabusErrorQuodra, true);
        EXPECT_TRUE(alarms.Has(Code::DatabusErrorQuodra));
        EXPECT_EQ(alarms.NumActive(), 1);
        EXPECT_EQ(alarms.NumUnacknowledged(), 0);
        EXPECT_THAT(alarms.Active(),
                    ElementsAre(AllOf(::testing::Field(&Entry::Start, raisedAt), ::testing::Field(&Entry::End, 0),
                                      ::testing::Field(&Entry::Ack, raisedAt + 10))));
        EXPECT_EQ(alarms.Historical().at(0).Code, Code::DoorIsOpen);

        Lockstep::Run(10s);
        // Already acknowledged, the fault goes straight to the history when it ends, with no
        // second acknowledgement.
        alarms.Hold(Code::DatabusErrorQuodra, false);
        EXPECT_EQ(alarms.NumActive(), 0);
        EXPECT_THAT(alarms.Historical().at(0),
                    AllOf(::testing::Field(&Entry::Code, Code::DatabusErrorQuodra),
                          ::testing::Field(&Entry::Start, raisedAt), ::testing::Field(&Entry::End, raisedAt + 20)));
    }
    EXPECT_THAT(alarms.Historical(), SizeIs(4));
    EXPECT_EQ(log.Count("Set alarm 101"), 2);

    // A new occurrence is announced anew.
    alarms.Hold(Code::DatabusErrorQuodra, true);
    EXPECT_EQ(alarms.NumUnacknowledged(), 1);
    EXPECT_THAT(raised, ElementsAre(Code::DatabusErrorQuodra, Code::DoorIsOpen, Code::DatabusErrorQuodra,
                                    Code::DoorIsOpen, Code::DatabusErrorQuodra));
}

TEST_F(Alarms, FaultsOfOneCodeAreHeldEachByItsDevice) {
    const std::vector<std::string> devices{"", "data", "equipment-config.toml"};
    for (const std::string& device : devices) alarms.Hold(Code::DatabaseCorruptAlarm, true, {.Device = device});
    alarms.AckAll();
    EXPECT_EQ(alarms.NumActive(), 3);
    EXPECT_EQ(alarms.NumUnacknowledged(), 0);

    alarms.Hold(Code::DatabaseCorruptAlarm, false, {.Device = "data"});
    EXPECT_FALSE(alarms.Has(Code::DatabaseCorruptAlarm, "data"));
    EXPECT_TRUE(alarms.Has(Code::DatabaseCorruptAlarm, "equipment-config.toml"));
    EXPECT_TRUE(alarms.Has(Code::DatabaseCorruptAlarm));
    // Without a device this ends the fault held under the empty name. The one for
    // equipment-config.toml has to survive both this and the AckAll.
    alarms.Clear(Code::DatabaseCorruptAlarm);
    alarms.AckAll();
    EXPECT_THAT(alarms.Active(), ElementsAre(::testing::Field(&Entry::Dev, "equipment-config.toml")));

    // The next start takes it for acknowledged and over, in the file's words; a fault that still lasts is new then.
    Lockstep::Run(10s);
    StateRig next(*this);
    next.State.Alarms.Load();
    EXPECT_EQ(next.State.Alarms.NumActive(), 0);
    EXPECT_THAT(next.State.Alarms.Historical().at(0), AllOf(::testing::Field(&Entry::Dev, "equipment-config.toml"),
                                                            ::testing::Field(&Entry::End, start + 10)));
    // One entry for each of the three devices, two of them from before the restart.
    EXPECT_THAT(next.State.Alarms.Historical(), SizeIs(3));
    next.State.Alarms.Hold(Code::DatabaseCorruptAlarm, true, {.Device = "equipment-config.toml"});
    EXPECT_EQ(next.State.Alarms.NumUnacknowledged(), 1);
}

TEST_F(Alarms, OneRaisedBeforeTheFirstReadingNamesNoClimate) {
    alarms.Set(Code::DatabaseCorruptAlarm);
    Lockstep::Run(1s);
    alarms.CurrentT = -7;
    alarms.CurrentH = 44;
    alarms.Set(Code::PowerFailure);
    // Code 901 came before any reading was set, so its t and h are left out instead of being shown
    // as 0. The doubled braces are how fmt writes a single one.
    EXPECT_EQ(utils::Must(codec::ToJson(alarms.Active())),
              fmt::format(R"([{{"code":1,"start":{},"t":-7,"h":44,"dev":""}},{{"code":901,"start":{},"dev":""}}])",
                          start + 1, start));
}

TEST_F(Alarms, OneThatReturnsMovesItsEndedEntryToTheHistoryWhichIsBounded) {
    // Each raise pushes the ended entry before it into the history. After 1003 rounds the last is
    // still listed, 1002 have moved, and the two oldest of those are dropped. The newest in the
    // history is from round 1001.
    for (int i = 0; i < 1003; ++i) {
        alarms.Set(Code::Test1);
        alarms.Reset(Code::Test1);
        Clock.Advance(1s);
    }
    EXPECT_EQ(alarms.NumActive(), 1);
    const std::vector<Entry> history = alarms.Historical();
    ASSERT_EQ(history.size(), 1000);
    EXPECT_EQ(history.front().Start, start + 1001);
}

TEST_F(Alarms, TheNewestIsFirstWhateverTheOrderOfRaising) {
    alarms.Set(Code::HighPressure);
    // Raised last but dated an hour back, it takes the second place: the order goes by start time.
    alarms.Set(Code::PowerFailure, sm::alarm::WithTime(Clock.Wall() - 1h));
    EXPECT_EQ(alarms.Active().at(1).Start, start - 3600);
    alarms.AckAll();
    EXPECT_THAT(alarms.Active(), IsEmpty());
    EXPECT_THAT(alarms.Historical(), SizeIs(2));
    EXPECT_EQ(alarms.GetNewestTimestamp(), start);
}

TEST_F(Alarms, InhibitedCodesAreIgnoredAndDisabledOnesHidden) {
    Dir.Write("data/alarms.toml",
              "disabled = [25]\n[[historical]]\ncode = 25\n[[historical]]\ncode = 60\nstart = 77\n");
    Dir.Write("data/alarm-settings.toml", "inhibit = [60]\n");
    alarms.Load();
    State.InhibitAlarms();
    EXPECT_EQ(alarms.GetNewestTimestamp(), 77);

    alarms.Set(Code::DoorIsOpen);
    alarms.Set(Code::HighPressure);
    // Code 60 is inhibited and leaves no trace. Code 25 is disabled: the store has it, and the
    // next start finds it too, but it is neither counted, listed nor announced.
    EXPECT_FALSE(alarms.Has(Code::DoorIsOpen));
    EXPECT_TRUE(alarms.Has(Code::HighPressure));
    EXPECT_EQ(alarms.NumActive(), 0);
    EXPECT_EQ(alarms.GetNewestTimestamp(), 0);
    EXPECT_THAT(raised, IsEmpty());
    // The file gives this entry no end, so it gets the time of loading.
    EXPECT_TRUE(codec::Equal(alarms.Historical(), {{Code::DoorIsOpen, 77, start}}));

    StateRig next(*this);
    next.State.Alarms.Load();
    EXPECT_TRUE(next.State.Alarms.Has(Code::HighPressure));
}

TEST_F(Alarms, AnActiveAlarmOutlivesARestart) {
    alarms.Set(Code::CoolingFailure);
    StateRig next(*this);
    // Not acknowledged before the restart, it stays active, unlike an acknowledged fault, which
    // Load moves to the history.
    next.State.Alarms.Load();
    EXPECT_TRUE(next.State.Alarms.Has(Code::CoolingFailure));
    next.State.Alarms.Clear(Code::CoolingFailure);
    EXPECT_FALSE(next.State.Alarms.Has(Code::CoolingFailure));
}

TEST_F(Alarms, SavedSettingsTakeEffect) {
    ASSERT_OK(State.Files.Save(dtos::AlarmSettings{.MaxRoomTemp = 38}));
    Lockstep::Run();
    EXPECT_EQ(alarms.GetSettings()->MaxRoomTemp, 38);
}

TEST_F(Alarms, ANewAlarmIsRecordedAndShownAsAnEvent) {
    Start();
    Clients.Methods.HookInvoke("Watch", [&] { return Clients.Topics.Start(std::string(EventLog::Topic)); });
    FakeBrowser browser(Clients.Sessions);
    // The browser has to be watching before the alarm is raised for the item to reach it as it
    // happens.
    const auto stream = browser.Send("Watch");
    alarms.Set(Code::DoorIsOpen);
    Lockstep::Run();
    EXPECT_THAT(browser.Items(stream), ElementsAre(fmt::format(R"({{"ts":{},"ty":"alarm","d":"60"}})", start)));
    EXPECT_THAT(*State.Database.Events.Read(0, 10), SizeIs(1));
}

TEST(AlarmCode, ANumberWithoutANameShowsAsSuch) {
    EXPECT_EQ(String(Code{101}), "DatabusErrorQuodra");
    EXPECT_EQ(String(Code{5}), "Code(5)");
}

}  // namespace
}  // namespace morva::testing
