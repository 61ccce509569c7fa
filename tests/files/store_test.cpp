#include "files/store.h"

#include "diskwrite/writer.h"
#include "dtos/schedules.h"
#include "dtos/settings.h"
#include "files/corrupt.h"
#include "support/manual_clock.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using dtos::FirewallConfig;

FirewallConfig tomlOf(const Path& path) {
    FirewallConfig read;
    EXPECT_OK(codec::DecodeTomlFile(path, read));
    return read;
}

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
    EXPECT_EQ(store.Load<dtos::ModbusServerConfig>()->SlaveID, 1);
    EXPECT_EQ(store.Load<dtos::AlarmSettings>()->MaxRoomTemp, 45);
    EXPECT_EQ(log.Count("Could not decode"), 1);
    // Before a save goes over it.
    EXPECT_EQ(dir.Read(files::CorruptName(dir / "data/alarm-settings.toml", time.Clock)), "max_room_temp = [\n");
}

TEST_F(Files, AFileIsReadOnceButAMissingOneWithoutDefaultsEachTime) {
    EXPECT_TRUE(store.Load<dtos::AutoStartConfig>().error().IsNotFound());
    dir.Write("data/auto-start.toml", "exclusions = ['2026-12-24']\n");
    const auto first = store.Load<dtos::AutoStartConfig>();
    ASSERT_OK(first);
    dir.Write("data/auto-start.toml", "");
    EXPECT_EQ(*store.Load<dtos::AutoStartConfig>(), *first);
}

TEST_F(Files, AnEmptyFileIsDamagedAndKeptAsideBeforeASaveGoesOverIt) {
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

TEST_F(Files, ASaveIsAnnouncedAtOnceAndWrittenBehindTheAnswer) {
    std::vector<FirewallConfig> announced;
    const auto subscription =
        store.OnSaved<FirewallConfig>(time.Dispatcher, [&](auto saved) { announced.push_back(*saved); });

    const FirewallConfig web{.Web = true};
    ASSERT_OK(store.Save(web));
    ASSERT_OK(store.Save(dtos::ModbusServerConfig{}));
    time.Run();
    EXPECT_THAT(announced, ElementsAre(web));
    EXPECT_EQ(*store.Load<FirewallConfig>(), web);
    writer.Flush();
    EXPECT_EQ((*files::Store(dir / "data", writer, time.Clock).Load<FirewallConfig>()), web);
}

TEST_F(Files, NothingIsSavedOverAFileThatCouldNotBeReadNorWhileARestorePutsItsFilesInPlace) {
    std::vector<FirewallConfig> announced;
    const auto subscription =
        store.OnSaved<FirewallConfig>(time.Dispatcher, [&](auto saved) { announced.push_back(*saved); });
    // As with an I/O error on the card: the file may well be whole.
    std::filesystem::create_directories(dir / "data/firewall.toml");
    EXPECT_FALSE(store.Load<FirewallConfig>()->Ping);
    EXPECT_THAT(Verdict(store.Save(FirewallConfig{.Ping = true})), HasSubstr("could not be read at start"));

    writer.Suspend(dir / "data");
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
