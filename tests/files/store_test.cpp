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

TEST_F(Files, OnlyASaveThatSucceedsIsCachedAndAnnounced) {
    std::vector<FirewallConfig> announced;
    const auto subscription =
        store.OnSaved<FirewallConfig>(time.Dispatcher, [&](auto saved) { announced.push_back(*saved); });

    dir.Write("data", "a file in the directory's place");
    EXPECT_THAT(Verdict(store.Save(FirewallConfig{.Ping = true})), StartsWith("creating directories: "));
    EXPECT_FALSE(store.Load<FirewallConfig>()->Ping);

    std::filesystem::remove(dir / "data");
    const FirewallConfig web{.Web = true};
    ASSERT_OK(store.Save(web));
    ASSERT_OK(store.Save(dtos::ModbusServerConfig{}));
    time.Run();
    EXPECT_THAT(announced, ElementsAre(web));
    EXPECT_EQ(*store.Load<FirewallConfig>(), web);
    EXPECT_EQ((*files::Store(dir / "data", writer, time.Clock).Load<FirewallConfig>()), web);
}

}  // namespace
}  // namespace morva::testing
