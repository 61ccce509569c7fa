#include "quodra/quodra.h"

#include "support/manual_clock.h"
#include "support/modbus/quodra_registers.h"
#include "support/modbus/scripted_line.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using quodra::Change;
using Kind = Change::Kind;

struct QuodraModule : Test, Lockstep {
    QuodraModule() { line.Set(1, reg::Version, 73); }

    /// The values reported since the last call for that input.
    std::vector<double> take(Kind type, int number = 0) { return std::exchange(reports[{type, number}], {}); }

    void connect() {
        Lockstep::Run(500ms);
        ASSERT_THAT(take(Kind::Online), SizeIs(1));
        for (const int output : {reg::DO, reg::AO1, reg::AO2, reg::Buzzer}) line.TakeWrites(1, output);
    }

    void run(platform::Duration duration = {}) { Lockstep::Run(duration); }

    LogCapture log;
    ScriptedLine line;
    NoWaitClock busClock{Clock};
    std::unique_ptr<modbus::Client> bus = utils::Must(modbus::Client::ConnectASCII(busClock, {line.Opener(), "bus"}));
    std::map<std::pair<Kind, int>, std::vector<double>> reports;
    quodra::Quodra module{Dispatcher, *bus, "1.1", 1,
                          [this](const Change& change) { reports[{change.Type, change.N}].push_back(change.V); }};
};

TEST_F(QuodraModule, ReportsEachInputFromItsRegisterAndThenOnlyChanges) {
    int address = reg::PT1;
    for (const int word : {715, 11, 0x2005, 0, 2000, 22, 33}) line.Set(1, address++, word);
    line.Set(1, reg::Ambient, 801);
    connect();
    run(9s);

    const decltype(reports) expected{{{Kind::PT, 1}, {21.5}}, {{Kind::PT, 2}, {-50}},       {{Kind::PT, 3}, {150}},
                                     {{Kind::AI, 1}, {11}},   {{Kind::AI, 2}, {22}},        {{Kind::AI, 3}, {33}},
                                     {{Kind::DI, 0}, {8197}}, {{Kind::Ambient, 0}, {30.1}}, {{Kind::Version, 0}, {7.3}},
                                     {{Kind::Online, 0}, {}}};
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(line.Reads(1, reg::Ambient), 1);

    module.TriggerRecalc();
    run(500ms);
    EXPECT_THAT(take(Kind::PT, 1), ElementsAre(21.5, 21.5));
}

TEST_F(QuodraModule, AFilterAveragesOverItsWindow) {
    module.SetFilter(Kind::AI, 1, 2s);
    run(2s);
    line.Set(1, reg::AI1, 100);
    run(2s);
    module.SetFilter(Kind::AI, 1, 0s);
    line.Set(1, reg::AI1, 7);
    run(500ms);
    EXPECT_THAT(take(Kind::AI, 1), ElementsAre(0, 25, 50, 75, 100, 7));
}

TEST_F(QuodraModule, OnlyANewerBoardIsToldItsInputsAndPolledTenTimesASecond) {
    module.SetInputsUsed(0x8003);
    for (const auto& [version, fast, polls] : {std::tuple{73, true, 10}, {72, false, 2}, {72, true, 4}}) {
        line.Set(1, reg::Version, version);
        module.SetFastPoll(fast);
        const int before = line.Reads(1, reg::PT1);
        run(1s);
        EXPECT_EQ(line.Reads(1, reg::PT1) - before, polls);
    }
    // The first connection starts it on 1, as every new driver does, and the configured word follows.
    EXPECT_THAT(line.TakeWrites(1, reg::InputsUsed), ElementsAre(1, 0x8003));

    line.Set(1, reg::Version, 73);
    module.SetFastPoll(false);
    run(1s);
    EXPECT_THAT(line.TakeWrites(1, reg::InputsUsed), ElementsAre(0x8003));
}

TEST_F(QuodraModule, WritesWhatIsDueInTheOrderOfTheRegistersAndAgainOnlyWhatFailed) {
    connect();
    module.SetInputsUsed(0x8013);
    module.Beep(3);
    module.SetOutputs({.DO = 0b1, .AO = {10, 20}});
    const std::size_t before = line.Requests().size();
    line.Reply({":0106"});  // the digital outputs' write is lost
    run();
    run(100ms);

    const std::vector<std::string> requests = line.Requests();
    std::vector<std::string> writes;
    for (std::size_t at = before; at < requests.size(); ++at) {
        if (requests[at].starts_with(":0106")) writes.push_back(requests[at].substr(5, 8));
    }
    EXPECT_THAT(writes, ElementsAre("50010001", "50020014", "50030028", "50080003", "500A8013", "50010001"));
}

TEST_F(QuodraModule, WritesOnlyTheLatestOfWhatHasChanged) {
    connect();
    module.SetOutputs({.DO = 0b001, .AO = {37, 0}});
    module.SetOutputs({.DO = 0b100, .AO = {150, 0}});
    module.Beep(0);
    run(2s);
    EXPECT_THAT(line.TakeWrites(1, reg::DO), ElementsAre(0b100));
    EXPECT_THAT(line.TakeWrites(1, reg::AO1), ElementsAre(200));
    EXPECT_THAT(line.TakeWrites(1, reg::AO2), IsEmpty());
    EXPECT_THAT(line.TakeWrites(1, reg::Buzzer), IsEmpty());
}

TEST_F(QuodraModule, ABeepSampleSoundsOverAPatternAndEndsInSilence) {
    connect();
    const auto then = [&](auto&& action) {
        action();
        run();
    };
    then([&] { module.Beep(0); });  // silent already
    then([&] { module.Beep(2); });
    then([&] { module.PlayBeepSample(8); });
    then([&] { module.EndBeepSample(); });
    then([&] { module.Beep(0); });
    then([&] { module.Beep(2); });
    then([&] { module.Beep(0); });
    then([&] { module.Beep(0); });
    EXPECT_THAT(line.TakeWrites(1, reg::Buzzer), ElementsAre(2, 8, 0, 2, 0));
}

TEST_F(QuodraModule, OverridesAddToTheOutputsUntilTheyAreLifted) {
    connect();
    module.SetOutputs({.DO = 0b1});
    for (const int number : {2, 3, 16, -5}) module.SetOutputOverride(number);
    run();
    module.UnsetOutputOverride(2);
    run();
    module.UnsetOutputOverride(-1);
    run();
    EXPECT_THAT(line.TakeWrites(1, reg::DO), ElementsAre(0b1101, 0b1001, 0b1));
}

TEST_F(QuodraModule, ALostWriteAndADroppedRelayArePutRight) {
    connect();
    line.Reply({"garbled\n"});
    module.SetOutputs({.AO = {0, 40}});
    run();
    EXPECT_EQ(line.Get(1, reg::AO2), 80);

    line.Set(1, reg::DO, 1 << 5);  // one that does not read back reliably
    run(1s);
    EXPECT_THAT(line.TakeWrites(1, reg::DO), IsEmpty());
    line.Set(1, reg::DO, 1);
    run(1s);
    EXPECT_THAT(line.TakeWrites(1, reg::DO), ElementsAre(0));
}

TEST_F(QuodraModule, GoesOfflineAtTheTenthFailureAndGetsEverythingAgainWhenItIsBack) {
    connect();
    line.SetSilent(1, true);
    run(4500ms);
    EXPECT_THAT(take(Kind::Offline), IsEmpty());
    run(500ms);
    EXPECT_THAT(take(Kind::Offline), SizeIs(1));

    module.SetOutputs({.DO = 0b10, .AO = {10, 0}});
    run(1min);
    take(Kind::PT, 1);
    line.SetSilent(1, false);
    run(2s);
    EXPECT_THAT(take(Kind::Offline), IsEmpty());
    EXPECT_THAT(take(Kind::Online), SizeIs(1));
    EXPECT_THAT(take(Kind::PT, 1), SizeIs(1));
    for (const auto& [output, value] : {std::pair{reg::DO, 0b10}, {reg::AO1, 20}, {reg::AO2, 0}, {reg::Buzzer, 0}}) {
        EXPECT_THAT(line.TakeWrites(1, output), ElementsAre(value)) << output;
    }
}

TEST_F(QuodraModule, AReconnectionTellsTheBoardTheInputsInUseThen) {
    module.SetInputsUsed(0x8003);
    connect();
    module.SetInputsUsed(0x8013);  // an equipment edit
    run(500ms);
    EXPECT_THAT(line.TakeWrites(1, reg::InputsUsed), ElementsAre(1, 0x8003, 0x8013));

    const auto outage = [&](std::optional<std::uint16_t> edit) {
        line.SetSilent(1, true);
        run(6s);
        if (edit) module.SetInputsUsed(*edit);
        line.SetSilent(1, false);
        run(2s);
        return line.TakeWrites(1, reg::InputsUsed);
    };
    EXPECT_THAT(outage({}), ElementsAre(0x8013));
    // At the connection, and then as the edit's own write.
    EXPECT_THAT(outage(0x8093), ElementsAre(0x8093, 0x8093));
    EXPECT_EQ(line.Get(1, reg::InputsUsed), 0x8093);
}

TEST_F(QuodraModule, CountsEachFailureOnceHoweverFarApartItsTurnsAre) {
    connect();
    line.SetSilent(1, true);
    for (int turn = 1; turn <= 10; ++turn) {
        EXPECT_THAT(take(Kind::Offline), IsEmpty()) << turn;
        Clock.Advance(3500ms);  // six silent neighbours
        run();
    }
    EXPECT_THAT(take(Kind::Offline), SizeIs(1));
    EXPECT_TRUE(log.Has("WARNING: Setting commsOk=false due to failCount=10 >= threshold=10"));
}

TEST_F(QuodraModule, OneThatNeverAnswersIsReportedOnceAfterTwentySeconds) {
    line.SetSilent(1, true);
    run(19s);
    EXPECT_THAT(reports, IsEmpty());
    run(1min);
    EXPECT_THAT(take(Kind::Offline), SizeIs(1));
    line.SetSilent(1, false);
    run(2s);
    EXPECT_THAT(take(Kind::Online), SizeIs(1));
}

TEST_F(QuodraModule, TheLateReplyToAnotherReadIsNeitherVersionNorInput) {
    utils::Bytes inputBlock{1, 3, 16};
    inputBlock.resize(19, 1);
    line.Reply({AsciiFrame(inputBlock)});
    run(1s);
    EXPECT_THAT(take(Kind::Version), ElementsAre(7.3));

    line.Reply({AsciiFrame(inputBlock)});
    line.Reply({AsciiFrame({1, 3, 2, 3, 0})});
    run(500ms);
    EXPECT_THAT(take(Kind::Ambient), IsEmpty());
    EXPECT_THAT(take(Kind::PT, 1), IsEmpty());
}

}  // namespace
}  // namespace morva::testing
