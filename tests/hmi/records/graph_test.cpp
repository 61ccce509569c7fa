/*
 * Pins the binary and JSON answers that history requests give to a browser. The first tests check
 * the byte encoders and the column layout on their own. The fixture then stores records in a real
 * database, sends calls through a fake browser, runs the dispatcher until the answer is there and
 * compares it with blocks built by the same encoder. Because of that reuse, a change to the byte
 * format shows up only in the CompactForms literals. The stream test adds a second dispatcher for
 * the disk, to control whether the past or a live record comes first.
 */
#include "hmi/records/history.h"
#include "support/fake_browser.h"
#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using hmi::Missing;
using hmi::Rows;
using platform::FromUnix;
using utils::Bytes;
using utils::Must;
using utils::ToHex;

// 0x6553f100, which appears as 00f1536500 in the expected bytes: little-endian, in five bytes.
constexpr std::int64_t t0 = 1700000000;

Rows rowsOf(std::size_t width, std::initializer_list<std::pair<std::int64_t, std::initializer_list<double>>> list) {
    Rows rows(width);
    for (const auto& [time, values] : list) rows.Add(time, values);
    return rows;
}

TEST(CompactForms, AreTheBytesThatBrowsersDecode) {
    // Values travel as hundredths in a signed 16-bit number after a 01 byte: 21.5 is 2150, or
    // 0x0866. 400 would be 40000, which doesn't fit, so it follows an 02 byte as a 32-bit float.
    // Missing is ff and an exact zero is 00, while 0.004 rounds to zero hundredths but keeps its
    // 01 form.
    const std::pair<double, const char*> values[] = {{21.5, "016608"}, {-5.25, "01f3fd"}, {400, "020000c843"},
                                                     {Missing, "ff"},  {0, "00"},         {0.004, "010000"}};
    for (const auto& [value, hex] : values) {
        Bytes point;
        hmi::EncodeLogCompact(point, t0, value);
        EXPECT_EQ(ToHex(point), std::string("00f1536500") + hex);
    }
    Bytes timing;
    hmi::EncodeSingleTiming(timing, t0, 2, 37);
    EXPECT_EQ(ToHex(timing), "00f15365000225");

    // Width 2, a four-byte row count of 3, the first time, then the steps of 60 seconds (3c) to
    // the later rows. Values follow column by column: 21.5, 21.5 and Missing, then 03 03 for a run
    // of three zeros.
    EXPECT_EQ(
        ToHex(EncodeMultiLogCompact(rowsOf(2, {{t0, {21.5, 0}}, {t0 + 60, {21.5, 0}}, {t0 + 120, {Missing, 0}}}))),
        "020300000000f15365003c3c016608016608ff0303");
    // A step of 200 seconds takes two bytes, c8 01, as it needs more than seven bits.
    EXPECT_EQ(ToHex(EncodeMultiLogCompact(rowsOf(2, {{t0, {0, 1}}, {t0 + 200, {0, 2}}}))),
              "020200000000f1536500c801030201640001c800");
    EXPECT_THAT(EncodeMultiLogCompact(Rows(2)), IsEmpty());
}

TEST(GraphLayout, ShowsAProbeOnlyWhereOneWasLogged) {
    // Shapes a record with the given values after the base columns and returns the last three of
    // the nine columns: two evaporators and the probe.
    const auto tail = [](std::vector<double> afterBase) {
        afterBase.insert(afterBase.begin(), hmi::BaseColumns, 0);
        Rows rows(9);
        hmi::GraphLayout{2, true}.ShapeMultiLogRecord(rows, t0, afterBase);
        return std::vector{rows.At(0, 6), rows.At(0, 7), rows.At(0, 8)};
    };
    EXPECT_THAT(tail({-10, -11, 5}), ElementsAre(-10, -11, 5));
    EXPECT_THAT(tail({-10, -11}), ElementsAre(-10, -11, Missing));
    EXPECT_THAT(tail({-10}), ElementsAre(-10, Missing, Missing));
    // The record has three evaporators and the layout two: the third, -12, is left out, and the
    // probe is still found at the end.
    EXPECT_THAT(tail({-10, -11, -12, 5}), ElementsAre(-10, -11, 5));
    EXPECT_THAT(tail({}), Each(Missing));
}

struct History : Test, StateRig {
    History() { Start(); }

    // Days are counted from the Unix epoch in UTC, the way the requests number them.
    const std::int64_t today = Clock.Unix() / hmi::SecondsPerDay;
    const std::int64_t yesterday = (today - 1) * hmi::SecondsPerDay;
    pubsub::PubSub<hmi::MinuteRecord> records{"multilog", [](auto&) { return ""; }};
    // The same dispatcher is passed for both roles, so a single Run() carries a request through
    // its database read to the answer.
    hmi::History history{Dispatcher, Dispatcher, State.Database, records, Clients};
    FakeBrowser browser{Clients.Sessions};

    void Store(std::int64_t at, std::vector<double> values) {
        Must(State.Database.PointLog.StoreMulti(db::MultiLog, FromUnix(at), values));
    }

    std::string Read(const std::string& method, const std::string& arguments) {
        const auto call = browser.Send(method, arguments);
        StateRig::Run();
        return browser.Answer(call);
    }

    // A block as it stands in a day's reply: a 32-bit little-endian length, then the encoded rows.
    // Empty rows encode to nothing, so their block is just a zero length.
    static std::string Block(const Rows& rows) {
        const Bytes bytes = EncodeMultiLogCompact(rows);
        std::string block;
        utils::AppendLittleEndian<std::uint32_t>(block, bytes.size());
        return block += utils::BytesToString(bytes);
    }
};

TEST_F(History, ACoarseDayKeepsEachBucketsExtremesInTheirOrder) {
    const std::int64_t d = yesterday;
    // A bucket spans 300 seconds and includes its end, so the first three records share one and d
    // + 360 opens the next. The first column goes 10, 2, 7 and the second 2, 10, 7. Each column
    // keeps its two extremes in the order they came, giving 10 then 2 and 2 then 10, on rows with
    // the bucket's first and last times.
    Store(d + 60, {10, 2, Missing, 0, 10, 0});
    Store(d + 120, {2, 10, Missing, 0, 20, 0});
    Store(d + 300, {7, 7, Missing, 0, 30, 0});
    Store(d + 360, {1, 1, 1, 1, 1, 1});
    // Timings are stamped with the clock, so it is set back into yesterday for each.
    for (const std::uint8_t seconds : {20, 45}) {
        Clock.SetWall(FromUnix(d + seconds));
        Must(State.Database.Timings.Add("cooling", {0, 1, seconds}));
    }
    // Coarse levels are refused for a day that isn't over, so the clock has to leave it again.
    Clock.SetWall(FromUnix(d + 2 * hmi::SecondsPerDay));

    // The second block holds sums per bucket, stamped with its end: 10 + 20 + 30 = 60 seconds of
    // heat. The cooling row has 2 activations and 20 + 45 = 65 seconds, and ends with the longer
    // one, 45.
    const std::string reply = Read("ReadGraphDays", fmt::format("[1,0,false,{},1,[]]", today - 1));
    const std::string body = Block(rowsOf(6, {{d + 60, {10, 2, Missing, 0, 10, 0}},
                                              {d + 300, {2, 10, Missing, 0, 30, 0}},
                                              {d + 360, {1, 1, 1, 1, 1, 1}}})) +
                             Block(rowsOf(2, {{d + 300, {60, 0}}, {d + 600, {1, 1}}})) + Block(Rows(4)) +
                             Block(rowsOf(4, {{d + 300, {2, 65, 1, 45}}})) + Block(Rows(4));
    constexpr std::size_t headings = 9 + 13;
    EXPECT_EQ(reply.substr(headings), body);

    // The day's digest lies within the 22 bytes of headings. Sent back unchanged, it brings the
    // headings alone; one more record in that day changes it, and the blocks come again.
    const auto digest = utils::ReadLittleEndian<std::uint32_t>(utils::StringToBytes(reply), 14);
    const std::string again = fmt::format("[1,0,false,{},1,[{}]]", today - 1, digest);
    EXPECT_EQ(Read("ReadGraphDays", again).size(), headings);
    Store(d + 420, {9, 9, 9, 9, 9, 9});
    EXPECT_GT(Read("ReadGraphDays", again).size(), headings);
}

TEST_F(History, RequestsThatMakeNoSenseAreRefused) {
    // The first four requests all ask for 9 evaporators, which shows that level, day count and
    // digests are checked before that number. The huge first day would overflow 64 bits once
    // multiplied by the seconds of a day.
    const std::array<std::string, 3> cases[] = {
        {"ReadGraphDays", "[3,9,false,1,0,[]]", "invalid level 3"},
        {"ReadGraphDays", "[0,9,false,1,3,[]]", "invalid day count 3"},
        {"ReadGraphDays", "[0,9,false,1,2,[7]]", "digests don't match the days"},
        {"ReadGraphDays", "[0,9,false,1,2,[]]", "invalid evaporator count 9"},
        {"ReadGraphDays", fmt::format("[1,2,false,{},1,[]]", today), "coarse levels are only served for finished days"},
        {"ReadGraphEvents", "[9223372036854775807,1,[]]", "invalid first day 9223372036854775807"},
        {"ReadMultiLog", "[0,0,2000000000,false,false]", "invalid evaporator count 2000000000"},
        {"StreamMultiLogBinary2", "[0,-1,false]", "invalid evaporator count -1"},
        {"ReadEvents", "[0,0]", "invalid args to ReadEvents"},
    };
    for (const auto& [method, arguments, error] : cases) {
        EXPECT_EQ(Read(method, arguments), fmt::format("error: {} failed: {}", method, error));
    }
}

TEST_F(History, MinuteRecordsArePaddedToTheEvaporatorsAskedFor) {
    // One evaporator is stored. Asking for two fills the last place with 0, and the fourth
    // argument, when true, drops the fifth and sixth base columns.
    Store(t0, {1, 2, 3, 4, 5, 6, -7.25});
    EXPECT_EQ(Read("ReadMultiLog", "[0,0,2,false,false]"), R"([{"ts":1700000000,"v":[1,2,3,4,5,6,-7.25,0]}])");
    EXPECT_EQ(Read("ReadMultiLog", "[0,0,1,true,false]"), R"([{"ts":1700000000,"v":[1,2,3,4,-7.25]}])");
}

TEST_F(History, APointLogReadWithoutAnEndReadsUpToNow) {
    Must(State.Database.PointLog.Store("cur.steampot_amps", FromUnix(Clock.Unix() - 10), 4.5));
    EXPECT_THAT(Read("ReadPointLog", R"(["cur.steampot_amps",0,0,false])"), HasSubstr(R"("Value":4.5)"));
    // Only an end of 0 means now. An end of 1 is one second into 1970, before the stored point.
    EXPECT_EQ(Read("ReadPointLog", R"(["cur.steampot_amps",0,1,false])"), "[]");
}

TEST_F(History, GraphEventsCarryOnlyAnAlarmsDetails) {
    State.Events.Add("mode.off", "User: local");
    State.Events.Add("alarm", "60");
    const std::string reply = Read("ReadGraphEvents", fmt::format("[{},2,[]]", today - 1));
    EXPECT_THAT(reply, HasSubstr(fmt::format(R"({{"day":{},"digest":0}})", today - 1)));
    EXPECT_THAT(reply, HasSubstr(fmt::format(R"("ev":[[{0},"mode.off"],[{0},"alarm","60"]])", Clock.Unix())));
}

TEST_F(History, AStreamGivesThePastBeforeWhatCameWhileThatWasRead) {
    Lockstep slowDisk;
    morva::Clients others(Dispatcher);
    // Reads go to slowDisk, which stands still until it is run by hand.
    const hmi::History slow(Dispatcher, slowDisk.Dispatcher, State.Database, records, others);
    FakeBrowser watcher(others.Sessions);
    Store(t0, {1, 1, 1, 1, 1, 1});

    const auto call = watcher.Send("StreamMultiLogBinary2", "[0,0,false]");
    // Published before the disk has run, so the live record exists while the past is still unread.
    // It has to be held back until the stored one has been sent.
    records.Publish({t0 + 60, {2, 2, 2, 2, 2, 2}});
    StateRig::Run();
    slowDisk.Run();
    StateRig::Run();
    // Stream items are bare encoded rows, so the four length bytes of Block() are cut off.
    EXPECT_THAT(watcher.Items(call), ElementsAre(Block(rowsOf(6, {{t0, {1, 1, 1, 1, 1, 1}}})).substr(4),
                                                 Block(rowsOf(6, {{t0 + 60, {2, 2, 2, 2, 2, 2}}})).substr(4)));

    EXPECT_TRUE(watcher.Opened(call));

    // The call fails, rather than a stream that opens and ends at once.
    State.Database.Close();
    const auto refused = browser.Send("StreamEvents", "[0]");
    StateRig::Run();
    EXPECT_EQ(browser.Answer(refused), "error: StreamEvents failed: database closed");
    EXPECT_FALSE(browser.Opened(refused));
    // A refused call must not leave its subscription behind.
    EXPECT_FALSE(Clients.Topics.HasStreams("events:*"));
}

}  // namespace
}  // namespace morva::testing
