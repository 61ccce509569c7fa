/*
 * Runs the CSV exports over a small database whose contents are known, then compares the unpacked
 * files with literal text. The fixture stores minute records, a timing, events, alarms and a
 * sensor file, and each test points an export at a sink that appends to `archive`. Entry() hands
 * that archive to the real unzip program, so the container format is checked too. The last test
 * covers how request parameters become export options, without any database.
 */
#include "hmi/records/csv.h"
#include "hmi/records/exports.h"
#include "platform/commands.h"
#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using utils::Must;

/// Three minutes from 12:00 UTC, of which the second has no minute record.
struct Exports : Test {
    Exports() {
        rig.Start();
        const std::int64_t noon = rig.Clock.Unix();
        db::DB& database = rig.State.Database;
        // The layout has one evaporator and a probe, and -9.0 sits in the evaporator's column,
        // which the export leaves out. This record ends there, so its sf_probe cell is empty; the
        // next one has 7.5 after it.
        Must(database.PointLog.StoreMulti(db::MultiLog, what.From,
                                          std::array{21.456, 80.0, hmi::Missing, 85.0, 1.0, 2.0, -9.0}));
        Must(database.PointLog.StoreMulti(db::MultiLog, what.From + 2min,
                                          std::array{4.0, 0.0, 0.0, 0.0, 0.0, 0.0, -9.0, 7.5}));
        Must(database.Timings.Add("door", {0, 2, 37}));
        // Moves the clock to 12:01:01 UTC, so that the events fall in the minute without a record.
        rig.Clock.Advance(61s);
        rig.State.Events.Add("a;b", "say \"when\"\n");
        rig.State.Events.Add("oven.off", "");
        // 190 seconds after noon is 13:03:10 in Copenhagen, a minute in which nothing else
        // happened. The second alarm began one second before From and must not appear in any file.
        what.Alarms = {{.Code = sm::alarm::Code::DoorIsOpen, .Start = noon + 5, .End = noon + 190, .Text = "left"},
                       {.Code = sm::alarm::Code::PowerFailure, .Start = noon - 1}};
        // Mixes plain and quoted cells, both kinds of line ending and a malformed last line, which
        // the export drops.
        rig.Dir.Write("data/co2.csv",
                      "time,ppm\n2026-01-05 13:02:10,1.5\n\"2026-01-05 13:02:40\",\"2.5\"\r\nbad\"line\n");
    }

    StateRig rig;
    // Must be declared after `rig`, because its initialisers read the rig's database, directory
    // and clock. Now is 49 hours after From, which gives the file names their date, 2026-01-07.
    hmi::Export what{.Database = rig.State.Database,
                     .DataDir = rig.State.DataDir,
                     .Layout = {1, true},
                     .Zone = Must(platform::Zone::Load("Europe/Copenhagen")),
                     .From = rig.Clock.Wall(),
                     .Now = rig.Clock.Wall() + 49h,
                     .DecimalSep = ','};
    std::string archive;

    /// What unzip finds in an entry, after the byte order mark.
    std::string Entry(const std::string& name) {
        rig.Dir.Write("export.zip", archive);
        const platform::SystemClock clock;
        const std::string text =
            Must(platform::SystemCommands(clock).Output({"unzip", "-p", rig.Dir / "export.zip", name}));
        EXPECT_TRUE(text.starts_with(hmi::csv::ByteOrderMark));
        return text.substr(hmi::csv::ByteOrderMark.size());
    }
};

TEST_F(Exports, EachKindOfRecordHasAFileOfItsOwn) {
    ASSERT_OK(hmi::DownloadGraphData(what, utils::AppendTo(archive)));
    EXPECT_EQ(Entry("morva-data-2026-01-07.csv"), R"(timestamp;cur_T;cur_H;set_T;set_H;heat_time;steam_time;sf_probe
2026-01-05 13:00:00;21,46;80,00;;85,00;1,00;2,00;
2026-01-05 13:02:00;4,00;0,00;0,00;0,00;0,00;0,00;7,50
)");
    // A cell with a semicolon or a quote is quoted, with inner quotes doubled, and the line break
    // in the details becomes a space.
    EXPECT_EQ(Entry("morva-events-2026-01-07.csv"), R"(timestamp;type;details
2026-01-05 13:01:01;"a;b";"say ""when"" "
2026-01-05 13:01:01;oven.off;
)");
    EXPECT_EQ(Entry("morva-alarms-2026-01-07.csv"),
              "start;end;code;description;device;text\n2026-01-05 13:00:05;2026-01-05 13:03:10;60;DoorIsOpen;;left\n");
    EXPECT_EQ(Entry("morva-timings-2026-01-07.csv"),
              "timestamp;type;count;duration_seconds\n2026-01-05 13:00:00;door;2;37\n");
    EXPECT_EQ(Entry("co2.csv"), "time;ppm\n2026-01-05 13:02:10;1,5\n2026-01-05 13:02:40;2,5\n");
}

TEST_F(Exports, TheMergedTableHasALineForEveryMinuteWithAnything) {
    what.DecimalSep = '.';
    ASSERT_OK(hmi::DownloadMergedGraphData(what, utils::AppendTo(archive)));
    // Rows are keyed by minute. 13:01 exists only for its two events, joined by a bar, and 13:03
    // only for the alarm's end. The two ppm readings of 13:02, 1.5 and 2.5, give 2.5 and not their
    // mean.
    EXPECT_EQ(Entry("morva-data-2026-01-07.csv"),
              "timestamp;cur_T;cur_H;set_T;set_H;heat_time;steam_time;sf_probe;ppm;events;alarm_start;alarm_end;"
              "door_count;door_seconds;cooling_count;cooling_seconds;ext_steam_count;ext_steam_seconds"
              R"(
2026-01-05 13:00:00;21.46;80.00;;85.00;1.00;2.00;;;;60 DoorIsOpen: left;;2;37;;;;
2026-01-05 13:01:00;;;;;;;;;"a;b: say ""when""  | oven.off";;;;;;;;
2026-01-05 13:02:00;4.00;0.00;0.00;0.00;0.00;0.00;7.50;2.5;;;;;;;;;
2026-01-05 13:03:00;;;;;;;;;;;60 DoorIsOpen;;;;;;
)");
}

TEST_F(Exports, AClientThatHasGoneIsNotWrittenToAgain) {
    int pieces = 0;
    // Fails on its first call, so a second call would show up both in the message and in the
    // count.
    const auto gone = [&](std::string_view) -> Result<> { return Fail("gone after {}", ++pieces); };
    EXPECT_EQ(Verdict(hmi::DownloadGraphData(what, gone)), "gone after 1");
    EXPECT_EQ(pieces, 1);
}

TEST(ExportOptions, ComeFromTheQueryAndTheBrowsersLanguage) {
    // An explicit comma beats the language. "x" is no separator, so the language decides, whatever
    // its case or region. In "no,de" the first language settles it.
    EXPECT_EQ(hmi::csv::LocaleDecimalSep(",", "en-US"), ',');
    EXPECT_EQ(hmi::csv::LocaleDecimalSep("x", "DE-CH,en;q=0.9"), ',');
    EXPECT_EQ(hmi::csv::LocaleDecimalSep("", "no,de"), '.');
    // Days are held between 1 and 100, and text that is no number gives 100.
    for (const auto& [asked, days] : {std::pair{"0", 1}, {"7", 7}, {"500", 100}, {"week", 100}}) {
        EXPECT_EQ(hmi::GraphDataDays(asked), days);
    }
}

}  // namespace
}  // namespace morva::testing
