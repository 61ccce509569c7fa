/*
 * Runs the program store in State.Config.Programs against files under Dir, where a storage program
 * in slot S1 is data/programs/storage/S1.toml. Files that have to be there at start-up are written
 * with Dir.Write or WriteProgram before Start; after that the tests list, load, save and delete
 * through the store. Results are judged by what comes back, by alarms that carry the file's path
 * below data, by the log and by the files left on disk. Saves and deletions reach the disk through
 * State.Writer, and change events arrive when Lockstep runs, so a test flushes the one or runs the
 * other before it looks.
 */
#include "dtos/auto_program.h"
#include "dtos/defrost_program.h"
#include "dtos/proofing_program.h"
#include "dtos/storage_program.h"
#include "support/fake_browser.h"
#include "support/state/state_rig.h"
#include "support/testing.h"
#include "utils/directory.h"

namespace morva::testing {
namespace {

using namespace dtos;
using sm::alarm::Code;

// StateRig is a base and not a member, so State is complete before the reference below is bound to
// it.
struct Programs : Test, StateRig {
    LogCapture log;
    config::Programs& programs = State.Config.Programs;
};

// Saving, loading and deleting share one check of the name and give the same refusal, with the
// slot quoted in it.
TEST_F(Programs, NamesThatCouldLeaveTheFolderAreRefused) {
    using namespace std::string_literals;
    Start();
    // The s suffix keeps the length of each literal. Without it the last name would end at its
    // zero byte and arrive as a plain "a", which is a valid slot.
    for (const std::string& slot : {"../x"s, "a/b"s, "a\\b"s, "a:b"s, ""s, "."s, "a..b"s, "a\0b"s}) {
        const std::string refusal = "invalid program name: \"storage\"/" + utils::Quote(slot);
        EXPECT_EQ(Verdict(programs.SaveProgram(slot, StorageProgram{})), refusal);
        EXPECT_EQ(Verdict(programs.LoadProgram<StorageProgram>(slot)), refusal);
        EXPECT_EQ(Verdict(programs.DeleteProgram("storage", slot)), refusal);
    }
    // The kind becomes part of the path too: ".." with "config" would lead from
    // data/programs/../config.toml to the configuration file itself.
    EXPECT_THAT(Verdict(programs.DeleteProgram("..", "config")), StartsWith("invalid program name"));
    // The refusal comes before any work on disk, so not even the folder for programs has been
    // made.
    EXPECT_FALSE(utils::Exists(Dir / "data/programs"));
}

// Byte order compares slots as text, so "10" comes before "2". The list is read without a Start.
TEST_F(Programs, ListsSummariseTheReadableFilesInByteOrder) {
    WriteProgram(
        "2",
        StorageProgram{.Name = "Two", .Type = "QXUV", .EnableHumidification = true, .Defrost = {DefrostType::Active}});
    // A file with just two keys is still a program; its entry shows what those keys give. The next
    // two are left out, one for its broken TOML and one for its extension.
    Dir.Write("data/programs/storage/10.toml", "type_v2 = 'K'\nenable_humidification = true\n");
    Dir.Write("data/programs/storage/3.toml", "name = ");
    Dir.Write("data/programs/storage/notes.txt", "");
    // The summary holds values as they are read back, not as they were written: the defrost type
    // saved as Active is listed as ActiveAdaptive.
    EXPECT_TRUE(
        codec::Equal(programs.GetPrograms("storage"), {{.Slot = "10", .Type = "K", .EnableHumidification = true},
                                                       {.Slot = "2",
                                                        .Type = "QXUV",
                                                        .Name = "Two",
                                                        .UseInAuto = true,
                                                        .UseInManual = true,
                                                        .EnableHumidification = true,
                                                        .UseHumidity = true,
                                                        .DefrostType = DefrostType::ActiveAdaptive}}));
}

// Each change has to show in the very next list, and saving over a slot replaces its entry without
// adding a second.
TEST_F(Programs, ListsFollowEverySaveAndDeletionAndAFileFoundDamaged) {
    WriteProgram("1", StorageProgram{.Name = "One"});
    Start();
    const auto names = [&] {
        std::vector<std::string> listed;
        for (const ProgramInfo& program : programs.GetPrograms("storage")) listed.push_back(program.Name);
        return listed;
    };
    // Listing before the changes matters: a list that was remembered from here and not renewed
    // would fail the checks below.
    EXPECT_THAT(names(), ElementsAre("One"));
    ASSERT_OK(programs.SaveProgram("2", StorageProgram{.Name = "Two"}));
    ASSERT_OK(programs.SaveProgram("1", StorageProgram{.Name = "First"}));
    EXPECT_THAT(names(), ElementsAre("First", "Two"));
    ASSERT_OK(programs.DeleteProgram("storage", "2"));
    EXPECT_THAT(names(), ElementsAre("First"));
    // A deleted program is gone for callers at once, before the writer has dealt with its file.
    EXPECT_TRUE(programs.LoadProgram<StorageProgram>("2").error().IsNotFound());
    // The file itself is looked for after the flush, when the pending deletion has been carried
    // out.
    State.Writer.Flush();
    EXPECT_FALSE(utils::Exists(Dir / "data/programs/storage/2.toml"));
    EXPECT_EQ(utils::Must(programs.LoadProgram<StorageProgram>("1"))->Name, "First");
}

// Two outcomes are kept apart here. A file that cannot be taken as a program is damaged: unlisted,
// copied aside, alarmed and not loadable. A file with one number out of range raises the same
// alarm but stays listed and loads with that number held within its range.
TEST_F(Programs, AFileThatIsNoProgramIsLeftOutOfTheListKeptAsideAndAlarmedUntilItIsSavedOver) {
    // Whole TOML, with nothing wrong in what a list shows: the list judges as the load does.
    const std::map<std::string, std::string> damage{
        {"empty", ""}, {"garbled", "name = "}, {"fraction", "name = 'Rolls'\ndelay_start_compressor = 0.5\n"}};
    WriteProgram("good", StorageProgram{.Name = "Good"});
    for (const auto& [slot, content] : damage) Dir.Write(fmt::format("data/programs/storage/{}.toml", slot), content);
    // A number beyond its range is held within it: the program is still there, and its file is named.
    Dir.Write("data/programs/storage/huge.toml", "name = 'Huge'\nsafe_start_duty_cycle = 4294967296\n");
    Start();
    EXPECT_THAT(programs.GetPrograms("storage"),
                ::testing::UnorderedElementsAre(::testing::Field(&ProgramInfo::Slot, "good"),
                                                ::testing::Field(&ProgramInfo::Slot, "huge")));
    EXPECT_TRUE(State.Alarms.Has(Code::StorageProgramInvalid, "programs/storage/huge.toml"));
    // The log names the key at fault, so that the one value that was changed can be found in the
    // file.
    EXPECT_TRUE(log.Has("huge.toml: safe_start_duty_cycle"));
    EXPECT_FALSE(programs.IsDamaged("storage", "huge"));
    // The stored number is 2 to the power of 32, one more than 32 unsigned bits can hold, so it
    // has to be bounded before it is narrowed.
    EXPECT_LE(utils::Must(programs.LoadProgram<StorageProgram>("huge"))->SafeStartDutyCycle, 100);
    for (const auto& [slot, content] : damage) {
        const std::string file = fmt::format("programs/storage/{}.toml", slot);
        EXPECT_TRUE(State.Alarms.Has(Code::StorageProgramInvalid, file)) << slot;
        EXPECT_TRUE(log.Has(file + " is damaged")) << slot;
        // The damaged content stays in the same folder under a new name. That name no longer ends
        // in .toml, so the copy is not taken for a program.
        EXPECT_THAT(utils::Must(utils::ListDirectory(Dir / "data/programs/storage")),
                    Contains(StartsWith(slot + ".toml.corrupt-")))
            << slot;
        // IsDamaged tells a slot whose file was unusable from one that never existed; a failed
        // load alone would not.
        EXPECT_TRUE(programs.IsDamaged("storage", slot)) << slot;
        EXPECT_FALSE(programs.LoadProgram<StorageProgram>(slot)) << slot;
    }

    // A save ends the alarm of its own file and no other: empty.toml is still alarmed below. The
    // list stays at two, since huge was in it already.
    ASSERT_OK(programs.SaveProgram("huge", StorageProgram{.Name = "Mended"}));
    EXPECT_FALSE(State.Alarms.Has(Code::StorageProgramInvalid, "programs/storage/huge.toml"));
    EXPECT_FALSE(programs.IsDamaged("storage", "huge"));
    EXPECT_EQ(programs.GetPrograms("storage").size(), 2);
    EXPECT_TRUE(State.Alarms.Has(Code::StorageProgramInvalid, "programs/storage/empty.toml"));
}

// An empty file counts as damaged for every kind. Defrost programs have no alarm code of their own
// here and share the one for a corrupt database.
TEST_F(Programs, EveryKindNamesItsDamagedFileInAnAlarmAndADeletionEndsIt) {
    const std::map<std::string, Code> kinds{{"storage", Code::StorageProgramInvalid},
                                            {"proofing", Code::ProofingProgramInvalid},
                                            {"auto", Code::AutoProgramInvalid},
                                            {"defrost", Code::DatabaseCorruptAlarm}};
    for (const auto& [kind, code] : kinds) Dir.Write(fmt::format("data/programs/{}/X.toml", kind), "");
    Start();
    for (const auto& [kind, code] : kinds) {
        const std::string file = fmt::format("programs/{}/X.toml", kind);
        EXPECT_TRUE(programs.IsDamaged(kind, "X")) << kind;
        EXPECT_TRUE(State.Alarms.Has(code, file)) << kind;
        // Deletion has to work on a program that cannot be loaded, and it clears the record of the
        // damage along with the alarm.
        ASSERT_OK(programs.DeleteProgram(kind, "X"));
        EXPECT_FALSE(State.Alarms.Has(code, file)) << kind;
        EXPECT_FALSE(programs.Has(kind, "X")) << kind;
    }
}

// StandIn returns a usable program even when there is none to load, and the alarm is what tells
// that it is not the chosen one.
TEST_F(Programs, AProgramThatIsMissingOrNotNamedIsStoodInForUnderAnAlarm) {
    Start();
    for (const std::string slot : {"gone", ""}) {
        // Acknowledged first, so that the round for the empty slot does not begin with the alarm
        // of the round before.
        State.Alarms.AckAll();
        ASSERT_TRUE(programs.StandIn<StorageProgram>(slot)) << slot;
        // With no slot there is no file to name, so the alarm's detail is empty.
        EXPECT_TRUE(State.Alarms.Has(Code::StorageProgramInvalid, slot.empty() ? "" : "programs/storage/gone.toml"))
            << slot;
    }
}

// Slot 1 is closed to automatic mode and slot 2 to manual mode, so each default has one candidate:
// "1" for manual and "2" for automatic.
TEST_F(Programs, DefaultsFollowTheProgramsAndWhatTheUnitOffers) {
    WriteProgram("1", StorageProgram{.AccessibleInAutoMode = false});
    WriteProgram("2", StorageProgram{.AccessibleInManualMode = false});
    Start();
    EXPECT_EQ(*programs.GetProgramDefaults(),
              (ProgramDefaults{.StorageProgramMan = "1", .StorageProgramAuto = "2", .StorageSlots = {"1", "2"}}));

    // The types come from the offered names without their prefix, and the first storage entry
    // wins: STORAGE_DC gives DC. With no AUTO in this list, both storage defaults become "1".
    Configure([](auto& general) { general.System.AccessiblePrograms = {"STORAGE_DC", "STORAGE_K", "PROOFING_RC"}; });
    EXPECT_EQ(*programs.GetProgramDefaults(), (ProgramDefaults{"DC", "RC", "1", "1", "", "", {"1", "2"}}));

    // Slot 2 is closed to manual mode, yet it becomes the manual default once nothing else is
    // left: a less fitting program is preferred to none.
    ASSERT_OK(programs.DeleteProgram("storage", "1"));
    EXPECT_EQ(programs.GetProgramDefaults()->StorageProgramMan, "2");
    EXPECT_TRUE(programs.DeleteProgram("storage", "1").error().IsNotFound());
}

// References to missing programs are replaced by ones that exist, on both paths. P1 is written as
// a file before Start and so meets the check when it is loaded; S1 meets it when it is saved.
TEST_F(Programs, AProgramIsCheckedWhenSavedAndWhenLoaded) {
    WriteProgram("P1", ProofingProgram{.InitSteampot = 5, .CoolingProgram = "gone"});
    Start();
    std::shared_ptr<const StorageProgram> announced;
    // The event carries the saved program, and Saved picks it out as the type asked for.
    const auto subscription = State.Config.Changes.Subscribe(
        "test", Dispatcher, [&](const config::Event& event) { announced = config::Saved<StorageProgram>(event); });

    ASSERT_OK(programs.SaveProgram("S1", StorageProgram{.SteamSettingsProgram = "gone"}));
    // The subscription goes through the dispatcher, so announced stays null until this runs.
    Lockstep::Run();
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->SteamSettingsProgram, "P1");
    // Subscribers get the program as corrected and stored, not as it was passed in.
    EXPECT_TRUE(codec::Equal(utils::Must(programs.LoadProgram<StorageProgram>("S1")), announced));

    // Loaded after S1 was saved, because S1 is the one storage program that can take the place of
    // "gone".
    const auto proofing = utils::Must(programs.LoadProgram<ProofingProgram>("P1"));
    EXPECT_EQ(proofing->InitSteampot, 1);
    EXPECT_EQ(proofing->CoolingProgram, "S1");
}

// Storage files ignore the old keys, so the type falls back to K, the one storage type this unit
// offers, and manual access to true. Defrost times are converted instead.
TEST_F(Programs, OlderFilesAreReadByTheirCurrentKeys) {
    Dir.Write("data/config.toml", "system.accessiblePrograms = ['AUTO', 'STORAGE_K']\n");
    // Keys from before a format change have no "_v2"; what they held does not carry over.
    Dir.Write("data/programs/storage/S1.toml", "type = 'DC'\naccessible_in_manual_mode = false\n[defrost]\ntype = 3\n");
    // The old Time is divided by 60 and rounded to one decimal: 90 gives 1.5 and 100 gives 1.7. It
    // also wins where Time_v2 stands beside it, so the 3.0 is not used.
    Dir.Write("data/programs/defrost/D1.toml", "[HeatHigh]\nTime = 90\n[DripTime]\nTime = 100\nTime_v2 = 3.0\n");
    Start();
    const auto storage = utils::Must(programs.LoadProgram<StorageProgram>("S1"));
    EXPECT_EQ(storage->Type, "K");
    EXPECT_TRUE(storage->AccessibleInManualMode);
    EXPECT_EQ(storage->Defrost.Type, DefrostType::ActiveAdaptive);

    const auto defrost = utils::Must(programs.LoadProgram<DefrostProgram>("D1"));
    EXPECT_EQ(defrost->HeatHigh.Time, 1.5);
    EXPECT_EQ(defrost->DripTime.Time, 1.7);
}

// A valid selection is left alone, even where another program comes first: A2 stays. A lost one
// moves to a program that exists, or is emptied under an alarm if there is none.
TEST_F(Programs, SelectionsAreRepairedAtStart) {
    Dir.Write("data/config.toml", "storage.program = 'gone'\nproofing.program = 'gone'\nautoStart.program = 'A2'\n");
    WriteProgram("S1", StorageProgram{});
    WriteProgram("A1", AutoProgram{});
    WriteProgram("A2", AutoProgram{});
    Start();
    const auto general = State.Config.General();
    EXPECT_THAT((std::vector{general->AutoStart.Program, general->Storage.Program, general->Proofing.Program}),
                ElementsAre("A2", "S1", ""));
    EXPECT_TRUE(State.Alarms.Has(Code::ProofingProgramMissing));
    // Moving the storage selection to S1 raises no alarm, so the missing proofing program accounts
    // for the only one.
    EXPECT_EQ(State.Alarms.NumActive(), 1);
}

// No selection is written here; after Start, S1, P1 and A1 are the selected programs.
TEST_F(Programs, UseIsFoundInSelectionsPhasesAndTheSchedule) {
    for (const auto* slot : {"S1", "S2", "S3", "S4"}) WriteProgram(slot, StorageProgram{});
    for (const auto* slot : {"P1", "P2"}) WriteProgram(slot, ProofingProgram{});
    WriteProgram("A1", AutoProgram{.PreCooling = {.Program = "S2"},
                                   .Retarding = {.Program = "S2"},
                                   .Storage1 = {.Program = "S2"},
                                   .Proofing = {.Program = "P2"},
                                   .Cooling = {.Program = "S3"},
                                   .After = AutoAfter{.Mode = AfterMode::Storage, .Program = "S4"}});
    Start();
    // A9 has no file. A slot named in the schedule counts as used all the same.
    ASSERT_OK(State.Config.SaveSimpleSchedule({.Days = {{.Program = "A9"}}}));

    // The number decides which uses count. The storage selection is found at 1, proofing at 2 and
    // auto at 0, while at 4 the phases of auto programs and the schedule are found and the
    // selections tested are not.
    const std::tuple<std::string, std::string, int, std::string> cases[]{
        {"storage", "S1", 1, "selected storage program"},
        {"storage", "S1", 2, ""},
        {"storage", "S2", 4, "auto/A1"},
        {"storage", "S3", 4, ""},  // its cooling phase never runs
        {"storage", "S4", 4, "auto/A1"},
        {"proofing", "P1", 2, "selected proofing program"},
        {"proofing", "P1", 4, ""},
        {"proofing", "P2", 4, "auto/A1"},
        {"auto", "A1", 0, "active auto program"},
        {"auto", "A1", 4, ""},
        {"auto", "A9", 4, "auto schedule"},
    };
    for (const auto& [kind, slot, mode, where] : cases)
        EXPECT_EQ(programs.ProgramInUse(kind, slot, mode).value_or(""), where) << slot;

    // Without AUTO on offer, what an auto program refers to no longer holds a program: S2 was in
    // use through A1 above and is free now.
    Configure([](auto& general) { general.System.AccessiblePrograms = {"STORAGE_K", "PROOFING"}; });
    EXPECT_FALSE(programs.ProgramInUse("storage", "S2", 4));
    // What runs now stays, whether the cabinet offers automatic programs or not.
    EXPECT_EQ(programs.ProgramInUse("storage", "S1", 1).value_or(""), "selected storage program");
    EXPECT_EQ(programs.ProgramInUse("proofing", "P1", 2).value_or(""), "selected proofing program");
}

// A new program passes through the same repair of references as a stored one, so a browser gets P1
// filled in although neither the defaults nor the preset name it.
TEST_F(Programs, BrowsersGetNewProgramsFromDefaultsOrPresets) {
    WriteProgram("P1", ProofingProgram{});
    Dir.Write("presets/storage/rye.toml", "name = 'Rye'\n");
    Start();
    FakeBrowser browser(Clients.Sessions);
    EXPECT_THAT(browser.Call("GetProgramDefaults"), HasSubstr(R"("proofing_slots":["P1"])"));
    EXPECT_THAT(browser.Call("NewProgram", R"(["auto",""])"), HasSubstr(R"("program":"P1")"));
    EXPECT_THAT(browser.Call("NewProgram", R"(["storage","rye"])"),
                AllOf(HasSubstr(R"("name":"Rye")"), HasSubstr(R"("steam_settings_program":"P1")")));
    // There is no preset called rye for auto programs, since presets belong to a kind, and defrost
    // has no defaults to begin from.
    for (const auto* none : {R"(["auto","rye"])", R"(["defrost",""])"})
        EXPECT_THAT(browser.Call("NewProgram", none), AnyOf("", "null"));
}

}  // namespace
}  // namespace morva::testing
