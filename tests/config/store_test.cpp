/*
 * Checks how the configuration store loads, saves and protects its files: the general settings,
 * the equipment wiring, the schedules and the timers. Damage is simulated by writing bad content
 * before Start or Load, and a path that cannot be read by making a directory in its place. A
 * restart is a second StateRig built from the first, which works on the same data and reads what
 * the first one left. The rule behind the tests is that a file which was neither understood nor
 * copied aside must not be overwritten, while the cabinet still starts on defaults or on the last
 * good copy.
 */
#include "files/corrupt.h"
#include "support/state/state_rig.h"
#include "support/testing.h"
#include "utils/directory.h"

namespace morva::testing {
namespace {

struct Config : Test, StateRig {
    LogCapture log;
    config::Store& config = State.Config;
};

TEST_F(Config, WithoutTheDefaultFileTheFirstStartRunsOnDefaults) {
    std::filesystem::remove(Dir / "default-config.toml");
    // Before a load the store cannot know what is on disk, so even a save of empty settings is
    // refused.
    EXPECT_EQ(Verdict(config.SaveConfig({})), "the configuration is not loaded");
    ASSERT_OK(config.Load());
    EXPECT_TRUE(log.Has("- running on defaults"));
    EXPECT_EQ(config.General()->System.Tz, dtos::GeneralConfig().System.Tz);

    // Loading again on the same store picks up the file. Its path is relative, so the test has to
    // run from the folder that holds deploy.
    Dir.Write("default-config.toml", utils::Must(utils::ReadFile("deploy/default-config.toml")));
    ASSERT_OK(config.Load());
    EXPECT_EQ(config.Programs.GetProgramDefaults()->StorageType, "DC");
    EXPECT_EQ(config.Programs.GetProgramDefaults()->ProofingType, "RC");
}

TEST_F(Config, AConfigurationThatTheSystemCannotReadIsNeverSavedOver) {
    // A directory under the file's name makes reading fail whatever rights the test runs with, and
    // differs from damage in that there is no content to copy aside.
    ASSERT_OK(utils::MakeDirectories(Dir / "data/config.toml"));
    Dir.Write("data/equipment-config.toml", "[[mappings]]\nid = 'DOOR_SWITCH'\n");
    ASSERT_OK(config.Load());
    EXPECT_TRUE(log.Has("- running on defaults, and saving nothing over it"));
    // The rest is loaded all the same: without its equipment the cabinet could not be controlled.
    EXPECT_TRUE(config.IsEquipmentMapped("DOOR_SWITCH"));
    EXPECT_NE(config.Programs.GetProgramDefaults(), nullptr);
    // The refusal outlasts the load: settings that came from defaults must not replace a file
    // nobody has been able to read.
    EXPECT_THAT(Verdict(config.SaveConfig(*config.General())), HasSubstr("could not be read at start"));
    EXPECT_EQ(utils::TypeOf(Dir / "data/config.toml"), std::filesystem::file_type::directory);
}

// A file that is sound but lacks the timers is completed and written back by the load itself. A
// schedule file with nothing but its version loads as null, not as an empty schedule.
TEST_F(Config, AFileWithoutGeneralPurposeTimersGetsThemAtOnceAndAnEmptyScheduleIsNone) {
    Dir.Write("data/config.toml", "general = {name = 'North wall'}\n");
    Dir.Write("data/auto-schedule.toml", "file_version = 1\n");
    ASSERT_OK(config.Load());
    EXPECT_TRUE(log.Has("[config] Initializing GPTimers (was nil or wrong length: 0)"));
    EXPECT_THAT(Dir.Read("data/config.toml"), HasSubstr("gpTimers"));
    EXPECT_EQ(config.CurrentSchedule(), nullptr);
}

// Five saves are made but four are announced, because saving timers sends no event.
TEST_F(Config, SavesAreAnnouncedAndSurviveARestart) {
    Start();
    std::vector<std::string> announced;
    // std::get throws if the event holds another type, so the test would also fail on an
    // unexpected kind of event.
    const auto subscription = config.Changes.Subscribe("test", Dispatcher, [&](const config::Event& event) {
        announced.push_back(std::get<config::ChangeEvent>(event).Name);
    });
    // This snapshot still shows UTC after the zone is changed: a save puts a new object in place
    // and leaves the one that readers hold as it was.
    const auto before = config.General();
    Configure([](auto& general) { general.System.Tz = "Europe/Helsinki"; });
    ASSERT_OK(config.SaveEquipment({.Mappings = {{.Id = "ROOM_LIGHT", .Dev = 1}, {.Id = "DOOR_SWITCH"}}}));
    ASSERT_OK(config.SaveSchedule({.Schedules = {{.Id = "a", .Details = "any"}}, .VacationDays = {7}}));
    ASSERT_OK(config.SaveSimpleSchedule({.Days = {{.Type = "auto"}}}));
    ASSERT_OK(config.SaveTimers({{.Id = 2, .Value = 5, .N = 9}}));
    Lockstep::Run();
    EXPECT_THAT(announced, ElementsAre("general", "equipment", "schedule", "simple-schedule"));
    EXPECT_EQ(before->System.Tz, "UTC");

    StateRig next(*this);
    next.Start();
    config::Store& loaded = next.State.Config;
    EXPECT_EQ(next.Clock.LocalZone().Name(), "Europe/Helsinki");
    EXPECT_TRUE(codec::Equal(loaded.Equipment(), config.Equipment()));
    EXPECT_TRUE(loaded.IsEquipmentMapped("DOOR_SWITCH"));
    // Ids are compared whole; the start of a mapped one does not count.
    EXPECT_FALSE(loaded.IsEquipmentMapped("DOOR"));
    EXPECT_TRUE(codec::Equal(loaded.CurrentSchedule(), config.CurrentSchedule()));
    EXPECT_THAT(Dir.Read("data/auto-schedule.toml"), StartsWith("file_version = 1\n"));
    EXPECT_TRUE(codec::Equal(loaded.SimpleSchedule(), config.SimpleSchedule()));
    // A timer's Value of 5 does not survive the restart, while its Id and N do.
    EXPECT_TRUE(codec::Equal(*loaded.LoadTimers(), std::vector<dtos::Timer>{{.Id = 2, .N = 9}}));
}

// One bad value costs just that value: lockTimeout keeps its 5 while userIdleTimeout falls back to
// 120. The wiring is broken as TOML, so nothing can be taken from it.
TEST_F(Config, ADamagedFileIsKeptOnceBeforeDefaultsReplaceIt) {
    Dir.Write("data/config.toml", "[system]\nlockTimeout = 5\nuserIdleTimeout = 'never'\ntz = 'UTC'\n");
    Dir.Write("data/equipment-config.toml", "[[mappings]\n");
    Start();
    EXPECT_EQ(config.General()->System.LockTimeout, 5);
    EXPECT_EQ(config.General()->System.UserIdleTimeout, 120);

    // Copies are named by the time. An hour later a needless second copy would get a name of its
    // own and show up in the count below.
    Clock.Advance(1h);
    StateRig next(*this);
    next.Start();
    EXPECT_THAT(Dir.Read("data/config.toml.corrupt-20260105-120000"), HasSubstr("'never'"));
    EXPECT_EQ(Dir.Read("data/equipment-config.toml.corrupt-20260105-120000"), "[[mappings]\n");
    // One copy for each of the two files after two starts, so the second start found nothing
    // damaged.
    EXPECT_THAT(*utils::ListDirectory(State.DataDir), Contains(HasSubstr(".corrupt-")).Times(2));
}

TEST_F(Config, TheAlarmOfADamagedConfigurationLastsThroughTheStartsOwnSavesUntilTheSettingsAreSaved) {
    constexpr auto lost = sm::alarm::Code::DatabaseCorruptAlarm;
    // The file has no gpTimers either, so the start has a reason of its own to write to it. That
    // write must not pass for the user's save.
    Dir.Write("data/config.toml", "[system]\nuserIdleTimeout = 'never'\n");
    Start();
    State.Alarms.AckAll();
    EXPECT_TRUE(State.Alarms.Has(lost, "config.toml"));
    EXPECT_THAT(State.Alarms.Active().front().Text, HasSubstr("config.toml is damaged"));

    // Saving the settings unchanged is enough, as it makes the values now in use the chosen ones.
    ASSERT_OK(config.SaveConfig(*config.General()));
    EXPECT_FALSE(State.Alarms.Has(lost, "config.toml"));
    EXPECT_EQ(State.Alarms.NumActive(), 0);
}

TEST_F(Config, ADamagedFileThatCannotBeKeptIsNeitherSavedOverNorForgotten) {
    const std::string damagedConfig = "[system]\nuserIdleTimeout = 'never'\n";
    Dir.Write("data/config.toml", damagedConfig);
    Dir.Write("data/equipment-config.toml", "[[mappings]\n");
    // Where the copies would go now, as on a card that refuses every new file.
    const auto refuseCopies = [&] {
        for (const char* name : {"config.toml", "equipment-config.toml"}) {
            ASSERT_OK(utils::MakeDirectories(files::CorruptName(State.DataDir / name, Clock)));
        }
    };
    refuseCopies();
    Start();
    EXPECT_EQ(config.General()->System.UserIdleTimeout, 120);
    refuseCopies();
    EXPECT_THAT(Verdict(config.SaveConfig(*config.General())), HasSubstr("config.toml is damaged and could not be"));
    EXPECT_FALSE(config.SaveEquipment(*config.Equipment()));
    // A write still waiting would go unnoticed below, so the queue is emptied before the files are
    // compared.
    State.Writer.Flush();
    EXPECT_EQ(Dir.Read("data/config.toml"), damagedConfig);
    EXPECT_EQ(Dir.Read("data/equipment-config.toml"), "[[mappings]\n");

    EXPECT_EQ(log.Count("Damaged file preserved"), 0);

    // Two hours on, the copies get names that are not blocked. Both files are preserved then, and
    // saving is allowed again.
    Clock.Advance(2h);
    StateRig next(*this);
    next.Start();
    EXPECT_EQ(log.Count("Damaged file preserved"), 2);
    EXPECT_OK(next.State.Config.SaveConfig(*next.State.Config.General()));
}

// A successful save of the wiring also leaves a last-good copy beside it, and a start turns to
// that when the file itself is of no use.
TEST_F(Config, ADamagedWiringGivesWayToItsLastGoodCopyWithAnAlarmThatNamesIt) {
    const dtos::EquipmentConfig wiring{
        .Mappings = {{.Id = "ROOM_TEMPERATURE", .Dev = 1}, {.Id = "COOLING_PUMP_DOWN_SIGNAL"}}};
    Start();
    ASSERT_OK(config.SaveEquipment(wiring));
    State.Writer.Flush();

    // Empty, as after a power cut during a save; damaged; unreadable.
    const std::pair<std::string, std::string> cases[]{{"", "equipment-config.toml is damaged (the file is empty)"},
                                                      {"[[mappings]\n", "equipment-config.toml is damaged"},
                                                      {"dir", "equipment-config.toml cannot be read"}};
    for (const auto& [content, reason] : cases) {
        SCOPED_TRACE(content);
        // remove_all, because the path may be a file or a directory at this point.
        std::filesystem::remove_all(Dir / "data/equipment-config.toml");
        if (content == "dir") {
            ASSERT_OK(utils::MakeDirectories(Dir / "data/equipment-config.toml"));
        } else {
            Dir.Write("data/equipment-config.toml", content);
        }
        StateRig next(*this);
        next.Start();
        EXPECT_TRUE(codec::Equal(*next.State.Config.Equipment(), *config.Equipment()));
        EXPECT_TRUE(next.State.Alarms.Has(sm::alarm::Code::DatabaseCorruptAlarm, "equipment-config.toml"));
        const std::string text = next.State.Alarms.Active().front().Text;
        EXPECT_THAT(text, HasSubstr(reason));
        EXPECT_THAT(text, HasSubstr("last good wiring"));
        // A directory has no content to preserve, so a copy is expected just for the two damaged
        // files.
        if (content != "dir") {
            EXPECT_THAT(*utils::ListDirectory(State.DataDir), Contains(StartsWith("equipment-config.toml.corrupt-")));
        }
        // So that the next start raises it anew.
        next.State.Alarms.AckAll();
        next.State.Writer.Flush();
        // Gives the next round's copy a name of its own.
        Clock.Advance(1h);
    }

    // And both the file and its copy damaged.
    std::filesystem::remove_all(Dir / "data/equipment-config.toml");
    Dir.Write("data/equipment-config.toml", "");
    Dir.Write("data/equipment-config.toml.last-good", "");
    StateRig next(*this);
    next.Start();
    // With both gone the mappings are empty: the start goes on without wiring, and the alarm says
    // that no copy is left.
    EXPECT_TRUE(next.State.Config.Equipment()->Mappings.empty());
    EXPECT_THAT(next.State.Alarms.Active().front().Text, HasSubstr("no good copy of the wiring is left"));
}

TEST_F(Config, TimersThatCouldNotBeReadAtStartAreNeverSavedOver) {
    ASSERT_OK(utils::MakeDirectories(Dir / "data/timers.toml"));
    Start();
    EXPECT_FALSE(config.LoadTimers());
    // The failure at start is remembered, so a later save cannot wipe out timers that may still be
    // there.
    EXPECT_THAT(Verdict(config.SaveTimers({{.Id = 1, .Duration = 5}})), HasSubstr("could not be read at start"));

    std::filesystem::remove_all(Dir / "data/timers.toml");
    // Blank space alone counts as an empty file. Unlike the directory it can be copied aside, so
    // saving is allowed again afterwards.
    Dir.Write("data/timers.toml", "  \n");
    StateRig next(*this);
    next.Start();
    EXPECT_TRUE(next.State.Config.LoadTimers()->empty());
    EXPECT_TRUE(log.Has("Failed to load \"" + (next.State.DataDir / "timers.toml").native() + "\": the file is empty"));
    EXPECT_OK(next.State.Config.SaveTimers({{.Id = 1, .Duration = 5}}));
    next.State.Writer.Flush();
    EXPECT_THAT(*utils::ListDirectory(State.DataDir), Contains(StartsWith("timers.toml.corrupt-")));
    EXPECT_THAT(Dir.Read("data/timers.toml"), HasSubstr("duration = 5"));
}

// A list of the wrong length is replaced as a whole, so even the name Mine is lost. In a list of
// four, a bad value affects that one field.
TEST(ConfigTimers, UnusableOnesAreReset) {
    // A number outside its range is the decoder's to bound; the rest of the timers stay.
    const std::tuple<std::string, std::string, std::string> cases[]{
        {"", "Initializing GPTimers (was nil or wrong length: 3)", "GP Timer 1"},
        {"{action = 7}", "gpTimers: 3: action: 7 is outside its range 0 to 3, and is left out", "Mine"},
        {"{pulseDuration = 3601}",
         "gpTimers: 3: pulseDuration: 3601 is outside its range 0 to 3600, and is taken as 3600", "Mine"},
        {"{action = 3, pulseDuration = 3600}", "", "Mine"},
    };
    // An empty fourth leaves a trailing comma, which TOML allows in an array, so the list then has
    // three timers.
    for (const auto& [fourth, complaint, first] : cases) {
        // Declared before the rig, so that it is already listening when the rig starts and logs
        // its complaints.
        const LogCapture log;
        StateRig rig;
        rig.Dir.Write("data/config.toml", "gpTimers = [{name = 'Mine'}, {}, {}, " + fourth + "]\n");
        rig.Start();
        EXPECT_EQ(rig.State.Config.General()->GPTimers.at(0).Name, first);
        EXPECT_TRUE(log.Has(complaint)) << complaint;
    }
}

// The zone is needed before the configuration is loaded, so it is read on its own. With no stored
// file there is a fallback, and a damaged neighbouring key does not hide a readable tz.
TEST_F(Config, TheEarlyZoneIsTheStoredOneWhereThatCanBeRead) {
    EXPECT_EQ(config::LoadTimezoneEarly(State.DataDir), "Europe/Copenhagen");
    Dir.Write("data/config.toml", "[system]\ntz = 'Asia/Tokyo'\nlockTimeout = 'damaged'\n");
    State.UseTimezoneEarly();
    EXPECT_EQ(Clock.LocalZone().Name(), "Asia/Tokyo");
}

}  // namespace
}  // namespace morva::testing
