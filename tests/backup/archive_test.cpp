/*
 * Runs the archiver, the drive helpers and the restore against real files in temporary directories
 * and compares the resulting file lists, contents and error texts. Archives come either from the
 * fixture's archiver, which packs the rig's data directory, or from a helper that builds them from
 * bare names, so that a test can use names the archiver would not produce. A restore goes through
 * two calls in fixed order, one that unpacks and checks and one that applies. After a successful
 * apply the same state object refuses to save, so tests that look at refusals restore first and
 * save afterwards.
 */
#include "backup/archive.h"

#include "backup/drives.h"
#include "backup/restore.h"
#include "backup/swap.h"
#include "dtos/auto_program.h"
#include "dtos/settings.h"
#include "platform/zip_writer.h"
#include "support/state/state_rig.h"
#include "support/testing.h"
#include "utils/directory.h"

namespace morva::testing {
namespace {

using platform::ZipReader;
using utils::Must;

/// A backup in which each file holds the word "restored".
std::string backupOf(std::initializer_list<std::string_view> names) {
    // The marker entry goes in first, and with an empty list it is the sole entry, which still
    // makes an archive that can be found and opened. The same names are expected to give the same
    // bytes, since a later test compares a file with a second call of this function.
    std::string bytes;
    platform::ZipWriter zip(utils::AppendTo(bytes));
    Must(zip.Begin(backup::Marker));
    for (const std::string_view name : names) {
        Must(zip.Begin(name));
        Must(zip.Write("restored"));
    }
    Must(zip.Finish());
    return bytes;
}

std::vector<std::string> filesIn(const Path& root) {
    // An unreadable directory fails the listing instead of shortening it, so a missing name in an
    // expectation cannot come from a skipped folder.
    const std::vector<Path> paths = Must(utils::ListTree(root, utils::OnUnreadable::Fail));
    return {paths.begin(), paths.end()};
}

struct Backups : Test, StateRig {
    LogCapture log;
    TempDir scratch;
    backup::Archiver archiver{State, Clock, {"1.0.0", "F34C"}};

    std::vector<std::string> NamesInArchive() {
        // The names come back in archive order, not sorted here, so the expectations also fix the
        // order of entries. Validate sits between opening and reading, which has every archive
        // listed this way pass the check a restore's source must pass.
        Must(archiver.BackupToZip(scratch / "made.zip", {}));
        const ZipReader archive = Must(backup::Validate(ZipReader::Open(scratch / "made.zip"), "made.zip"));
        std::vector<std::string> names;
        for (const auto& entry : archive.Entries()) names.push_back(entry.Name);
        return names;
    }

    Result<> Restore(const std::string& bytes, dtos::RestoreOptions options) {
        backup::Restore restore(State, scratch.Root(), options);
        // When Prepare fails, TRY returns its error and Apply is not reached. The tests for
        // unusable archives rely on this to find the data directory unchanged.
        TRY(restore.Prepare(Must(ZipReader::OfBytes(bytes)), {}));
        return restore.Apply();
    }
};

TEST_F(Backups, AnArchiveHoldsWhatWasSavedButNoScratchOrOlderBackups) {
    // Of these ten names two belong in an archive, programs/storage/S1.toml and programs.txt. The
    // others cover temporary endings, older backups, the compressed database, the website copy and
    // copies put aside as corrupt or last good. The two similar beginnings, programs/ and
    // programs.txt, show that a folder is matched as a whole component.
    for (const auto* name : {"programs/storage/S1.toml", "programs.txt", "backup/daily/a.zip", "a.toml.$$$", "b.$",
                             "morva.db.gz", "website-copy-v1/index.html", "morva.db.corrupt-1",
                             "programs/storage/S2.toml.corrupt-1", "equipment-config.toml.last-good"}) {
        Dir.Write(Path("data") / name, "");
    }
    Start();
    std::filesystem::permissions(Dir / "data/morva.db", std::filesystem::perms(0600));
    EXPECT_THAT(NamesInArchive(), ElementsAre(".morva-backup", "alarms.toml", "config.toml", "morva.db",
                                              "programs/storage/S1.toml", "programs.txt"));
    const ZipReader archive = Must(ZipReader::Open(scratch / "made.zip"));
    // The mask keeps the permission bits alone, so the test does not depend on whether the stored
    // mode also carries the file type.
    EXPECT_EQ(archive.Find("morva.db")->Mode & 0777, 0600);
}

TEST_F(Backups, ADatabaseOnARamDiskIsInTheArchiveToo) {
    // The database now lies outside the data directory, so a walk over that directory cannot find
    // it. It is expected after z.toml, that is, added behind the files of the walk.
    State.OpenDatabase(scratch / "morva.db");
    ASSERT_FALSE(State.Database.InMemory());
    Dir.Write("data/z.toml", "");
    EXPECT_THAT(NamesInArchive(), ElementsAre(".morva-backup", "z.toml", "morva.db"));
}

TEST_F(Backups, AFailedOneLeavesNoFileAndSparesAnEarlierOneOfThatName) {
    scratch.Write("usb/old/monday.zip", "the earlier backup");
    // A symbolic link among the data is what makes both backups fail: the archiver refuses
    // anything but regular files. The second attempt aims at the name of an existing backup, which
    // must survive with its old contents.
    std::filesystem::create_symlink("/etc/passwd", Dir / "data/link");
    EXPECT_EQ(Verdict(archiver.BackupToZip(scratch / "new.zip", {})), "zip: cannot add non-regular file");
    EXPECT_FALSE(backup::WriteToDrive(archiver, scratch.Root(), scratch / "usb", "old/monday", {}));
    EXPECT_THAT(filesIn(scratch.Root()), ElementsAre("usb/old/monday.zip"));
    EXPECT_EQ(scratch.Read("usb/old/monday.zip"), "the earlier backup");
}

TEST_F(Backups, NoNameAndNoLinkLeadsOffADrive) {
    const Path media = scratch / "media";
    scratch.Write("outside/a.zip", backupOf({}));
    scratch.Write("media/usb/sub/b.zip", backupOf({}));
    scratch.Write("media/usb/text.zip", "not an archive");
    std::filesystem::create_symlink(scratch / "outside", media / "usb/folder");
    std::filesystem::create_symlink(scratch / "outside/a.zip", media / "usb/file.zip");
    std::filesystem::create_symlink(scratch / "outside", media / "linked");

    // Just one of the five candidates counts: text.zip is no archive, and the three links are not
    // followed, whether they stand for a file, a folder or a whole drive.
    EXPECT_THAT(Must(backup::FindBackups(media)), ElementsAre("usb/sub/b.zip"));
    // Dots are judged by where the path ends up, not by their presence: usb/x/../sub/b.zip comes
    // out as usb/sub/b.zip, although there is no folder x.
    EXPECT_OK(backup::OpenFromDrive(media, "usb/x/../sub/b.zip"));
    for (const std::string name :
         {"../outside/a.zip", "usb/../../outside/a.zip", "usb/folder/a.zip", "usb/file.zip", "", "/etc/passwd"}) {
        EXPECT_FALSE(backup::OpenFromDrive(media, name)) << name;
    }
    // The last pair has neither dots nor links. It is refused because usb/sub is a folder within a
    // drive, while a target has to be a drive directly below the media directory.
    for (const auto& [target, name] :
         {std::pair{"usb", "../x"}, {"usb", "folder/x"}, {"linked", "x"}, {"usb/sub", "x"}}) {
        EXPECT_FALSE(backup::WriteToDrive(archiver, media, media / target, name, {})) << target << " " << name;
    }
    // The name file leads to usb/file.zip, where a link to outside/a.zip already stands. The write
    // must succeed without going through that link, which the unchanged bytes outside prove.
    EXPECT_OK(backup::WriteToDrive(archiver, media, media / "usb", "file", {}));
    EXPECT_THAT(filesIn(scratch / "outside"), ElementsAre("a.zip"));
    EXPECT_EQ(scratch.Read("outside/a.zip"), backupOf({}));
}

TEST_F(Backups, OnlyChosenGroupsAndFilesOfNoGroupAreUnpacked) {
    // Names are brought into one form before they are assigned to a group: a single leading slash
    // goes, backslashes separate folders, and x/../co2.csv becomes co2.csv. That last file belongs
    // to no group and is unpacked regardless of the options. Morva.db-wal, spelled with a capital,
    // is left out together with morva.db because Logdata is not chosen.
    const std::string bytes = backupOf({"/config.toml", "equipment-config.toml", "auto-start.toml",
                                        "programs\\storage\\.S1.toml", "presets/a.toml", "x/../co2.csv",
                                        "switchboard_state.toml", ".subfloor_heating_on", "morva.db", "Morva.db-wal"});
    ASSERT_OK(backup::RestoreFromZip(Must(ZipReader::OfBytes(bytes)), scratch.Root(),
                                     {.Programs = true, .General = true}, {}));
    EXPECT_THAT(filesIn(scratch.Root()), ElementsAre("co2.csv", "config.toml", "programs/storage/.S1.toml"));
}

TEST_F(Backups, ARestoreReplacesChosenFoldersAndNoLaterSaveUndoesIt) {
    Dir.Write("data/programs/storage/old.toml", "name = 'Old'\n");
    Dir.Write("data/presets/kept.toml", "");
    Start();
    // Logdata is chosen although the archive has no database, which is the case in which the live
    // one must stay open and in place. The programs folder is replaced as a whole, so old.toml
    // goes, while presets was not chosen and keeps its file.
    ASSERT_OK(Restore(backupOf({"config.toml", "programs/auto/new.toml"}),
                      {.Programs = true, .Logdata = true, .General = true}));
    EXPECT_THAT(Verdict(State.Config.SaveConfig(*State.Config.General())), HasSubstr("a backup is being restored"));
    // Writes still waiting in the background are carried out before the files are read, otherwise
    // a late save could overwrite the restored configuration after the check.
    State.Writer.Flush();

    EXPECT_EQ(Dir.Read("data/config.toml"), "restored");
    EXPECT_THAT(filesIn(Dir / "data/programs"), ElementsAre("auto/new.toml"));
    EXPECT_TRUE(utils::Exists(Dir / "data/presets/kept.toml"));
    EXPECT_TRUE(State.Database.IsOpen());
    EXPECT_TRUE(log.Has("backup is missing morva.db; preserving live database"));
    EXPECT_THAT(filesIn(scratch.Root()), IsEmpty());
}

TEST_F(Backups, ProgramsAndSettingsAreNotChangedOnceARestoreIsApplied) {
    Start();
    ASSERT_OK(
        Restore(backupOf({"programs/auto/new.toml", "alarm-settings.toml"}), {.Programs = true, .General = true}));

    config::Programs& programs = State.Config.Programs;
    constexpr std::string_view refusal = "a backup is being restored; the cabinet restarts in a moment";
    // One name exists in the restored folder and the other does not, so both overwriting and
    // creating are tried, followed by deleting and by a settings file outside the programs.
    EXPECT_THAT(Verdict(programs.SaveProgram("new", dtos::AutoProgram{})), HasSubstr(refusal));
    EXPECT_THAT(Verdict(programs.SaveProgram("other", dtos::AutoProgram{})), HasSubstr(refusal));
    EXPECT_THAT(Verdict(programs.DeleteProgram("auto", "new")), HasSubstr(refusal));
    EXPECT_THAT(Verdict(State.Files.Save(dtos::AlarmSettings{})), HasSubstr(refusal));
    EXPECT_THAT(filesIn(Dir / "data/programs"), ElementsAre("auto/new.toml"));
    EXPECT_EQ(Dir.Read("data/programs/auto/new.toml"), "restored");
    EXPECT_EQ(Dir.Read("data/alarm-settings.toml"), "restored");
}

TEST_F(Backups, ARestoreThatCannotSucceedChangesNothing) {
    Dir.Write("data/programs/storage/old.toml", "");
    Start();
    // The start's own writes have to be on disk before the list is taken, or they would show up
    // later as changes made by the restore.
    State.Writer.Flush();
    const std::vector<std::string> before = filesIn(State.DataDir);

    const std::pair<std::string_view, std::string> cases[]{
        {"../escape", "invalid path in backup: \"../escape\""},
        {"a/../../escape", "invalid path in backup"},
        {"//etc/escape", "invalid path in backup"},
        {"programs", "invalid path in backup"},
        {"alarms.toml/inside", "invalid path in backup"},
        {"morva.db", "the backup's morva.db is unusable: database file is corrupt"},
    };
    // Every archive also carries a good config.toml ahead of the bad name. Finding it not restored
    // shows that one bad entry stops the whole restore, not just itself. The name programs would
    // put a file where a folder is, alarms.toml/inside a folder where a file is, and morva.db
    // holds the word "restored", which is no database.
    for (const auto& [name, failure] : cases) {
        EXPECT_THAT(
            Verdict(Restore(backupOf({"config.toml", name}), {.Programs = true, .Logdata = true, .General = true})),
            StartsWith(failure));
        EXPECT_EQ(filesIn(State.DataDir), before);
        EXPECT_NE(Dir.Read("data/config.toml"), "restored");
    }
    EXPECT_TRUE(State.Database.IsOpen());
}

// Each case lays out the data directory as a power cut would leave it at one moment of the swap,
// then runs the clean-up of the next start. Without .ready the unpacked files are thrown away and
// the old programs stay. With it the swap is completed, and .cleared tells that the old ones have
// already been moved to .replaced, so the folder now in place, if there is one, is the new one and
// must not be moved aside again.
TEST_F(Backups, ASwapCutShortIsFinishedAtTheNextStartAndOneNotBegunIsUndone) {
    struct Case {
        std::string_view moment;
        std::vector<std::string_view> files;
        std::vector<std::string> programsAfter;
    };
    const Case cases[]{
        {"unpacked, not begun", {".incoming/programs/auto/new.toml"}, {"storage/old.toml"}},
        {"begun", {".incoming/.ready", ".incoming/programs/auto/new.toml"}, {"auto/new.toml"}},
        {"old ones put aside",
         {".incoming/.ready", ".incoming/.cleared", ".incoming/programs/auto/new.toml"},
         {"auto/new.toml"}},
        {"new ones moved in",
         {".incoming/.ready", ".incoming/.cleared", ".replaced/programs/storage/old.toml"},
         {"auto/new.toml"}},
    };
    for (const Case& at : cases) {
        ASSERT_OK(utils::RemoveTree(Dir / "data"));
        if (at.moment != "old ones put aside" && at.moment != "new ones moved in") {
            Dir.Write("data/programs/storage/old.toml", "old");
        }
        if (at.moment == "new ones moved in") Dir.Write("data/programs/auto/new.toml", "new");
        for (const std::string_view name : at.files) {
            // The .ready file is not an empty flag: it names the groups being swapped, here the
            // programs, because the next start no longer has the options the restore was given.
            Dir.Write(Path("data") / name, name.ends_with(".ready") ? "programs = true\n" : "");
        }
        if (at.moment == "old ones put aside") Dir.Write("data/.replaced/programs/storage/old.toml", "old");

        backup::Restore::RemoveLeftovers(Dir / "data", scratch.Root());
        EXPECT_EQ(filesIn(Dir / "data/programs"), at.programsAfter) << at.moment;
        EXPECT_FALSE(utils::Exists(Dir / "data/.incoming")) << at.moment;
        EXPECT_FALSE(utils::Exists(Dir / "data/.replaced")) << at.moment;
    }
}

}  // namespace
}  // namespace morva::testing
