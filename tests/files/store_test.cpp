/*
 * Runs files::Store on a real temporary directory and checks what Load gives for missing, damaged
 * and unreadable files, and what Save writes, refuses and announces. The store keeps what it has
 * read, so it matters whether a test changes a file before or after the first Load. Announcements
 * go through time.Dispatcher, which is why the tests call time.Run() before they look at what was
 * announced. Names of files kept aside are worked out with the same clock that the store uses.
 */
#include "files/store.h"

#include <sys/stat.h>

#include "diskwrite/writer.h"
#include "dtos/schedules.h"
#include "dtos/settings.h"
#include "files/corrupt.h"
#include "support/manual_clock.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using dtos::FirewallConfig;

// Reads the disk without going through the store, so that the result shows what was written and
// not what the store remembers.
FirewallConfig tomlOf(const Path& path) {
    FirewallConfig read;
    EXPECT_OK(codec::DecodeTomlFile(path, read));
    return read;
}

// The order of the members matters: the store is built from the directory, the writer and the
// clock, so it stands after them and is destroyed before them.
struct Files : Test {
    LogCapture log;
    Lockstep time;
    TempDir dir;
    diskwrite::Writer writer;
    files::Store store{dir / "data", writer, time.Clock};
};

TEST_F(Files, WhatAFileDoesNotSayKeepsItsDefault) {
    dir.Write("data/firewall.toml", "ssh = true\n");
    dir.Write("data/alarm-settings.toml", "max_room_temp = [\n");
    EXPECT_EQ(*store.Load<FirewallConfig>(), (FirewallConfig{.SSH = true, .Modbus = true}));
    // This file does not exist, which is no damage: the defaults come back, and the count of one
    // below belongs to the alarm settings alone.
    EXPECT_EQ(store.Load<dtos::ModbusServerConfig>()->SlaveID, 1);
    EXPECT_EQ(store.Load<dtos::AlarmSettings>()->MaxRoomTemp, 45);
    EXPECT_EQ(log.Count("Could not decode"), 1);
    // Before a save goes over it.
    EXPECT_EQ(dir.Read(files::CorruptName(dir / "data/alarm-settings.toml", time.Clock)), "max_room_temp = [\n");
}

TEST_F(Files, AFileIsReadOnceButAMissingOneWithoutDefaultsEachTime) {
    // This record has no defaults to fall back on, so a missing file is an error. The error is not
    // remembered, and the file written next is found.
    EXPECT_TRUE(store.Load<dtos::AutoStartConfig>().error().IsNotFound());
    dir.Write("data/auto-start.toml", "exclusions = ['2026-12-24']\n");
    const auto first = store.Load<dtos::AutoStartConfig>();
    ASSERT_OK(first);
    // Emptied behind the store's back. An equal second answer shows that the file was not read
    // again.
    dir.Write("data/auto-start.toml", "");
    EXPECT_EQ(*store.Load<dtos::AutoStartConfig>(), *first);
}

TEST_F(Files, AnEmptyFileIsDamagedAndKeptAsideBeforeASaveGoesOverIt) {
    // TOML itself accepts a blank text, which would pass for a file that keeps all defaults. The
    // store must treat it as damage instead.
    dir.Write("data/alarm-settings.toml", "\n  \n");
    EXPECT_EQ(store.Load<dtos::AlarmSettings>()->MaxRoomTemp, 45);
    EXPECT_EQ(log.Count("Could not decode alarm-settings.toml: the file is empty"), 1);
    EXPECT_EQ(dir.Read(files::CorruptName(dir / "data/alarm-settings.toml", time.Clock)), "\n  \n");

    // Saved before it was ever loaded: still kept aside first.
    dir.Write("data/firewall.toml", "");
    ASSERT_OK(store.Save(FirewallConfig{.Web = true}));
    writer.Flush();
    EXPECT_EQ(dir.Read(files::CorruptName(dir / "data/firewall.toml", time.Clock)), "");
    EXPECT_TRUE(tomlOf(dir / "data/firewall.toml").Web);
}

TEST_F(Files, ASaveIsWrittenBeforeItIsAnsweredAndAnnounced) {
    std::vector<FirewallConfig> announced;
    const auto subscription =
        store.OnSaved<FirewallConfig>(time.Dispatcher, [&](auto saved) { announced.push_back(*saved); });

    const FirewallConfig web{.Web = true};
    ASSERT_OK(store.Save(web));
    // There is no Flush before this read: the file must be complete by the time Save returns.
    EXPECT_EQ(tomlOf(dir / "data/firewall.toml"), web);
    EXPECT_TRUE(log.Has("[files] Saved firewall.toml"));
    // Saving another type of record must not reach the subscriber, so the list below still holds
    // one entry.
    ASSERT_OK(store.Save(dtos::ModbusServerConfig{}));
    time.Run();
    EXPECT_THAT(announced, ElementsAre(web));
    EXPECT_EQ(*store.Load<FirewallConfig>(), web);
    // A new store remembers nothing, so this value can only come from the file.
    EXPECT_EQ((*files::Store(dir / "data", writer, time.Clock).Load<FirewallConfig>()), web);
}

TEST_F(Files, ASaveThatCannotBeWrittenAnswersWhyAndChangesNothing) {
    std::vector<FirewallConfig> announced;
    const auto subscription =
        store.OnSaved<FirewallConfig>(time.Dispatcher, [&](auto saved) { announced.push_back(*saved); });
    dir.Write("data/firewall.toml", "ping = true\n");
    // Loaded first, so that the store holds an older value which the failed save must leave in
    // place.
    EXPECT_TRUE(store.Load<FirewallConfig>()->Ping);
    // Where the new content would go first: as good as a card that refuses it.
    std::filesystem::create_directories(dir / "data/firewall.toml.$$$");

    EXPECT_THAT(Verdict(store.Save(FirewallConfig{.Web = true})), HasSubstr("saving TOML"));
    time.Run();
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(*store.Load<FirewallConfig>(), (FirewallConfig{.Modbus = true, .Ping = true}));
    EXPECT_EQ(dir.Read("data/firewall.toml"), "ping = true\n");
    EXPECT_FALSE(log.Has("[files] Saved firewall.toml"));
}

TEST_F(Files, WhatIsNoFileIsDamagedAtOnceKeptAsideAndReplacedByTheNextSave) {
    // None of these may simply be read: opening a FIFO can block until somebody writes to it, and
    // /dev/zero never ends. The last is a single byte over the limit.
    const std::vector<std::pair<std::string_view, std::function<void(const Path&)>>> kinds = {
        {"a FIFO", [](const Path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
        {"a symlink to a device", [](const Path& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a file too large",
         [](const Path& path) {
             // resize_file needs an existing file. It then grows it without writing the content
             // out.
             utils::Must(utils::WriteFile(path, ""));
             std::filesystem::resize_file(path, files::File::MaxSize + 1);
         }},
    };
    std::vector<Path> told;
    writer.WatchDamage([&](const Path& file, const Error&) { told.push_back(file); });
    for (const auto& [kind, make] : kinds) {
        SCOPED_TRACE(kind);
        // Each kind gets a directory and a store of its own, so that neither a remembered record
        // nor a name already taken carries over.
        const TempDir data;
        const Path path = data / "alarm-settings.toml";
        make(path);
        files::Store cabinet(data.Root(), writer, time.Clock);
        EXPECT_EQ(cabinet.Load<dtos::AlarmSettings>()->MaxRoomTemp, 45);
        EXPECT_THAT(told, ElementsAre(path));
        told.clear();
        // lstat looks at the symlink itself and not at the device behind it. The same inode under
        // the new name shows that the entry was moved and not copied.
        struct stat entry{}, kept{};
        ASSERT_EQ(::lstat(path.c_str(), &entry), 0);
        ASSERT_EQ(::lstat(files::CorruptName(path, time.Clock).c_str(), &kept), 0);
        EXPECT_EQ(kept.st_ino, entry.st_ino);

        ASSERT_OK(cabinet.Save(dtos::AlarmSettings{.MaxRoomTemp = 40}));
        EXPECT_THAT(data.Read("alarm-settings.toml"), HasSubstr("max_room_temp = 40"));
    }
}

TEST_F(Files, NothingIsSavedOverAFileThatCouldNotBeReadNorWhileARestorePutsItsFilesInPlace) {
    std::vector<FirewallConfig> announced;
    const auto subscription =
        store.OnSaved<FirewallConfig>(time.Dispatcher, [&](auto saved) { announced.push_back(*saved); });
    // As with an I/O error on the card: the file may well be whole.
    std::filesystem::create_directories(dir / "data/firewall.toml");
    // A directory in the file's place cannot be read. Load still answers with the defaults, but
    // Save refuses, as it would otherwise replace content that nobody has seen.
    EXPECT_FALSE(store.Load<FirewallConfig>()->Ping);
    EXPECT_THAT(Verdict(store.Save(FirewallConfig{.Ping = true})), HasSubstr("could not be read at start"));

    writer.Suspend(dir / "data");
    // The save is refused, not put off: after Resume, Run and Flush there is still no file, and
    // Load still gives slave id 1.
    EXPECT_THAT(Verdict(store.Save(dtos::ModbusServerConfig{.SlaveID = 7})), HasSubstr("a backup is being restored"));
    writer.Resume();
    time.Run();
    writer.Flush();
    EXPECT_TRUE(announced.empty());
    EXPECT_FALSE(store.Load<FirewallConfig>()->Ping);
    EXPECT_EQ(store.Load<dtos::ModbusServerConfig>()->SlaveID, 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "data/firewall.toml"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data/modbus-server.toml"));
}

}  // namespace
}  // namespace morva::testing
