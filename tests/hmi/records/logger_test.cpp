/*
 * Drives the recorders on simulated time and reads back what they stored. The fixture sets up a
 * cabinet with valid readings in storage mode, and the tests change `data` between ticks and let
 * the dispatcher run through seconds, minutes or an hour. Statistics collects the activity that
 * the minute logger writes along with its means, so collecting starts before any time passes. The
 * debug log tests need no database: they fill the log and look at its memory, its stream and its
 * colours.
 */
#include "hmi/records/debug_log.h"
#include "hmi/records/minute_logger.h"
#include "support/fake_browser.h"
#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using hmi::Missing;
using utils::Must;

struct Loggers : Test {
    Loggers() {
        rig.Start();
        statistics.StartCollecting();
        data.ApplyMappings(std::vector<dtos::EquipmentMapping>{{.Id = "SF_PROBE"}, {.Id = "CURRENT_MEASUREMENT_COIL"}});
        data.WriteStartValues();
        data.NumEvaps = 1;
        data.StateMachineStable = true;
        data.SetValid(true);
        data.Setpoints.Mode.Set(switchboard::ModeStorage);
    }

    StateRig rig;
    // The members below refer to one another, so their order is also the order of construction:
    // data before its writer and statistics, recording before logger.
    db::DB& database = rig.State.Database;
    const platform::Timestamp start = rig.Clock.Wall();
    switchboard::TheData data;
    const switchboard::OutputWriter outputs = data.TakeOutputWriter();
    switchboard::Statistics statistics{rig.Dispatcher, data, rig.State.Alarms, rig.State.Persist};
    const hmi::Recording recording{rig.Dispatcher, rig.Dispatcher, database, rig.Clients.Topics};
    hmi::MinuteLogger logger{recording, rig.State.Config, data, statistics};

    // Reads all minute records from the start of the test, with no end, oldest first.
    std::vector<std::vector<double>> Minutes() const {
        std::vector<std::vector<double>> all;
        Must(
            database.PointLog.ReadMultiRange(db::MultiLog, start, {}, false, [&](auto, std::span<const double> values) {
                all.emplace_back(values.begin(), values.end());
                return Result<>();
            }));
        return all;
    }
};

TEST_F(Loggers, AMinuteHoldsMeansSetPointsAndActivity) {
    data.EffectiveTSet.Set(4);
    data.EffectiveHSet.Set(85);
    data.Evaporators[0].Temp.Set(-0.125);
    data.SF.Probe.Set(100);
    data.T.Set(10);
    outputs.Set(data.HeatOn, 1);
    // The half second puts each change between two ticks, so the minute samples T 30 times at 10
    // and 30 times at 20: a mean of 15.
    rig.Run(30500ms);
    data.T.Set(20);
    outputs.Set(data.CoolingOn, 1);
    rig.Run(30s);

    // The heat duty climbs from 0 to 59 of the last hundred seconds.
    EXPECT_THAT(Minutes(), ElementsAre(ElementsAre(15, 0, 4, 85, 29.5, 0, -0.13, Missing)));
    const auto cooling = Must(database.Timings.ReadRange("cooling", start, rig.Clock.Wall()));
    // Stamped with the end of the minute: one activation, 30 seconds long. An activity that didn't
    // occur gets no row, as the door shows.
    EXPECT_THAT(cooling, ElementsAre(FieldsAre(platform::ToUnix(start) + 60, 1, 30)));
    EXPECT_THAT(Must(database.Timings.ReadRange("door", start, rig.Clock.Wall())), IsEmpty());
}

TEST_F(Loggers, NothingIsLoggedWithoutReadingsOrInStandbyUnlessAskedFor) {
    data.SetValid(false);
    // One second past the minute, so that the minute's end falls under invalid readings, and the
    // next one, at 120 seconds, under standby.
    rig.Run(61s);
    data.SetValid(true);
    data.Setpoints.Mode.Set(switchboard::ModeOff);
    rig.Run(1min);
    EXPECT_THAT(Minutes(), IsEmpty());

    rig.Configure([](dtos::GeneralConfig& config) { config.General.LogInStandby = true; });
    rig.Run(1min);
    // A standby minute has no set points, so they are Missing and not 0.
    EXPECT_THAT(Minutes(), ElementsAre(ElementsAre(0, 0, Missing, Missing, 0, 0, 0, Missing)));
}

TEST_F(Loggers, TheSteamPotsCurrentIsEachSecondsPeakWithZerosAroundAStandby) {
    const hmi::AmpsLogger amps(recording, data);
    // Moves off the whole second, so that both readings below fall between ticks 1 s apart: 9 is
    // the peak at second 1, and the 3 that remains is the peak at second 2.
    rig.Run(500ms);
    data.SteampotAmps.Set(9);
    data.SteampotAmps.Set(3);
    rig.Run(2s);
    data.Setpoints.Mode.Set(switchboard::ModeOff);
    data.SteampotAmps.Set(12);
    data.SteampotAmps.Set(5);
    rig.Run(10s);
    data.Setpoints.Mode.Set(switchboard::ModeProofing);
    rig.Run(1s);

    std::vector<std::pair<int, double>> points;
    for (const auto& [at, value] : Must(database.PointLog.ReadRange(hmi::SteampotAmpsSeries, start, {}, false))) {
        points.emplace_back((at - start) / 1s, value);
    }
    // The peak of the standby is the first point after it.
    EXPECT_THAT(points, ElementsAre(Pair(1, 9), Pair(2, 3), Pair(3, 0), Pair(12, 0), Pair(13, 12)));
}

TEST_F(Loggers, HistoryIsKeptForAHundredDays) {
    // Keeps minute records out of the simulated hour below.
    data.SetValid(false);
    rig.State.Events.Add("old", "");
    rig.Clock.SetWall(start + std::chrono::days(2));
    rig.State.Events.Add("recent", "");
    rig.Clock.SetWall(start + std::chrono::days(101));
    // Gives the clean-up time to happen. By now "old" is 101 days old and "recent" 99.
    rig.Run(1h);
    EXPECT_THAT(Must(database.Events.Read(0, 10)), ElementsAre(FieldsAre(_, "recent", _)));
}

TEST(DebugLog, StreamsTheLastLinesAndNeverTheNewsOfItsOwnDrop) {
    Lockstep time;
    Clients clients(time.Dispatcher);
    hmi::DebugLog log(time.Dispatcher, clients);
    // The log also prints to stderr. Each capture has to be ended by GetCapturedStderr() before
    // another may start.
    internal::CaptureStderr();
    for (int i = 1; i <= 1005; ++i) log.LogPrintf(std::to_string(i));
    time.Run();
    EXPECT_THAT(log.GetDebugLogs(), AllOf(SizeIs(1000), Contains("2026-01-05 12:00:00 6")));

    FakeBrowser browser(clients.Sessions);
    const auto call = browser.Send("StreamDebugLog");
    // If this line were streamed, a full channel would produce another line about a drop, which
    // would be dropped in turn. The first item below is the backlog, so "next" must be the only
    // one after it.
    log.LogPrintf(R"([ws/stream] Dropped message for "debuglog" (channel full))");
    log.LogPrintf("next");
    time.Run();
    internal::GetCapturedStderr();
    EXPECT_THAT(browser.Items(call), ElementsAre(_, "\"2026-01-05 12:00:00 next\""));

    EXPECT_EQ(hmi::ConsoleColor("[sm] (on=true"), "\x1b[35m[sm]\x1b[0m (\x1b[36mon\x1b[0m=\x1b[32mtrue\x1b[0m");
}

TEST(DebugLog, HugeLinesAreCutAndTheRingKeepsAboutAMebibyte) {
    Lockstep time;
    Clients clients(time.Dispatcher);
    hmi::DebugLog log(time.Dispatcher, clients);
    internal::CaptureStderr();
    // Uncut, these would be 22 million bytes. At about 4116 bytes each, some 254 lines fit in a
    // mebibyte, hence the bound of 300.
    for (int i = 0; i < 1100; ++i) log.LogPrintf(std::string(20000, 'x'));
    // Cut inside the two bytes of the "é".
    log.LogPrintf(std::string(4092, 'x') + "é" + std::string(100, 'x'));
    time.Run();
    internal::GetCapturedStderr();

    const std::vector<std::string> lines = log.GetDebugLogs();
    std::size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size();
    EXPECT_LE(bytes, 1024U * 1024U);
    EXPECT_THAT(lines, SizeIs(Lt(300)));
    // The ellipsis takes 3 of the 4096 bytes, leaving 4093, which would split the "é" after its
    // first byte. It is dropped whole, so 4092 + 3 bytes remain after the 20 of the timestamp.
    EXPECT_THAT(lines.back(), AllOf(SizeIs(Le(4096U + 20U)), EndsWith(" " + std::string(4092, 'x') + "…")));
}

}  // namespace
}  // namespace morva::testing
