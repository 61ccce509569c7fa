/*
 * Checks what can be learned about a backup without restoring it: the unit's name and type, the
 * writing program, the time it was made, and whether it holds history or stems from this cabinet.
 * One path makes a real backup with the rig's archiver and reads it back; the other reads
 * hand-made archives whose configuration and comment may be missing, garbled or far too long.
 * Settings come from the config.toml entry, version, device and time from the archive's comment,
 * and what cannot be read stays at an empty or zero value.
 */
#include "backup/facts.h"

#include "backup/archive.h"
#include "platform/zip_writer.h"
#include "support/state/state_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using platform::ZipReader;
using utils::Must;

// The reading side in these tests. A backup counts as this cabinet's when the second value, the
// device, matches the one in its comment.
const backup::Origin here{"1.16.0", "F34C"};

/// An archive as anybody may write one: a marker, a configuration written on Christmas Eve at 06:30, and a comment.
std::string archiveOf(std::string_view config, std::string_view comment) {
    std::string bytes;
    platform::ZipWriter zip(utils::AppendTo(bytes));
    Must(zip.Begin(backup::Marker));
    // The entry gets a date of its own so that a test can tell whether that date is wrongly taken
    // for the time of the backup.
    Must(zip.Begin("config.toml", platform::Civil{2026, 12, 24, 6, 30}));
    Must(zip.Write(config));
    Must(zip.Finish(comment));
    return bytes;
}

struct BackupFacts : Test, StateRig {
    TempDir scratch;

    backup::Facts FactsOfBackupBy(const backup::Origin& writer) {
        const backup::Archiver archiver{State, Clock, writer};
        Must(archiver.BackupToZip(scratch / "made.zip", {}));
        // Writing and reading use separate archivers, so the writer's origin can differ from the
        // reader's. With the writer's device 0A1B against F34C the backup is recognised as
        // foreign, though state and clock are the same.
        return backup::Archiver(State, Clock, here).FactsOf(Must(ZipReader::Open(scratch / "made.zip")));
    }
};

TEST_F(BackupFacts, ABackupNamesItsUnitAndTheProgramThatWroteIt) {
    Dir.Write("data/config.toml",
              "[general]\n  name = \"Bakery 2\"\n  roomType = \"DC80120\"\n  orderNumber = \"4711\"\n");
    Start();
    const backup::Facts facts = FactsOfBackupBy(here);
    EXPECT_EQ(facts.Name, "Bakery 2");
    EXPECT_EQ(facts.RoomType, "DC80120");
    EXPECT_EQ(facts.OrderNumber, "4711");
    EXPECT_EQ(facts.Version, "1.16.0");
    EXPECT_TRUE(facts.ThisCabinet);
    EXPECT_GT(facts.Written, 0);
}

TEST_F(BackupFacts, OnlyABackupOfThisPanelIsTakenForOneOfThisCabinet) {
    Start();
    EXPECT_FALSE(FactsOfBackupBy({"1.16.0", "0A1B"}).ThisCabinet);
    // A panel without a serial number has none to compare.
    EXPECT_FALSE(backup::ReadFacts(Must(ZipReader::OfBytes(archiveOf("", R"({"version":"1.16.0"})"))), {"1.16.0", ""})
                     .ThisCabinet);
}

TEST_F(BackupFacts, ABackupIsDatedWhenItWasMadeNotByTheFilesInIt) {
    Start();
    // Settings that have not changed for weeks.
    Dir.Write("data/config.toml", "");
    const std::filesystem::file_time_type weeksAgo =
        std::filesystem::last_write_time(Dir / "data/config.toml") - std::chrono::days(40);
    std::filesystem::last_write_time(Dir / "data/config.toml", weeksAgo);
    // The clock moves on after the file has been dated back forty days, so neither the file's date
    // nor the time of the start equals the expected value. It can come from the moment of the
    // backup alone.
    Clock.Advance(std::chrono::hours(3));
    EXPECT_EQ(FactsOfBackupBy(here).Written, Clock.Unix());

    // A file dated Christmas Eve in an archive that does not say when it was made tells nothing of that.
    const std::string bytes = archiveOf("", R"({"version":"1.16.0","device":"F34C"})");
    EXPECT_EQ(backup::ReadFacts(Must(ZipReader::OfBytes(bytes)), here).Written, 0);
    // A negative time is treated like a missing one and gives 0, not -5.
    const std::string negative = archiveOf("", R"({"version":"1.16.0","made":-5})");
    EXPECT_EQ(backup::ReadFacts(Must(ZipReader::OfBytes(negative)), here).Written, 0);
}

TEST_F(BackupFacts, ABackupMadeWhileTheRecordsWereInMemoryHoldsNoRecordedData) {
    Start();
    EXPECT_TRUE(FactsOfBackupBy(here).History);
    State.Database.Close();
    // The database is open again and usable here, so it is the place of the records, not a closed
    // database, that makes the history false.
    Must(State.Database.OpenInMemory());
    EXPECT_FALSE(FactsOfBackupBy(here).History);
    // Whoever wrote it: only what a restore would put in place counts.
    EXPECT_FALSE(backup::ReadFacts(Must(ZipReader::OfBytes(archiveOf("", ""))), here).History);
}

TEST_F(BackupFacts, WhatIsTooLongToBeOneOfOursIsNotRead) {
    // The padding is harmless in both formats: 300 KiB of line breaks in TOML and 2 KiB of spaces
    // after the JSON. Both texts would parse and yield a name and a version, so the empty results
    // can come from their length alone.
    const std::string config = "[general]\n  name = \"Bakery 2\"\n" + std::string(300 << 10, '\n');
    const std::string comment = R"({"version":"1.16.0","device":"F34C"})" + std::string(2 << 10, ' ');
    const std::string bytes = archiveOf(config, comment);
    const backup::Facts facts = backup::ReadFacts(Must(ZipReader::OfBytes(bytes)), here);
    EXPECT_EQ(facts.Name, "");
    EXPECT_EQ(facts.Version, "");
    EXPECT_FALSE(facts.ThisCabinet);
}

TEST_F(BackupFacts, WhatAnArchiveDoesNotTellOrTellsInGarbleStaysUnknown) {
    // The last comment consists of four zero bytes and needs its explicit length, because a view
    // built from the bare literal would end at the first of them and be empty. That case pairs it
    // with a name of the wrong type.
    const struct {
        std::string_view config;
        std::string_view comment;
    } cases[] = {
        {"", ""},                                   // from a program that recorded nothing
        {"[general\nname = ", "{\"version\":"},     // garbled
        {"general = 3", "[\"1.16.0\", \"F34C\"]"},  // of the wrong kind
        {"[general]\nname = 7", std::string_view("\0\0\0\0", 4)},
    };
    for (const auto& [config, comment] : cases) {
        const std::string bytes = archiveOf(config, comment);
        const backup::Facts facts = backup::ReadFacts(Must(ZipReader::OfBytes(bytes)), here);
        EXPECT_EQ(facts.Name, "") << config;
        EXPECT_EQ(facts.Version, "") << comment;
        EXPECT_FALSE(facts.ThisCabinet) << comment;
    }
}

}  // namespace
}  // namespace morva::testing
