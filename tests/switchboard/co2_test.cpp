/*
 * Tests the CO2 sensor actor and its CSV log without hardware: scripted RTU replies feed a real
 * Modbus client, and the lockstep clock makes every read, minute and nightly job happen on the
 * test's thread. Some tests call the log directly, on files they have prepared.
 */
#include <sys/stat.h>

#include "support/manual_clock.h"
#include "support/modbus/scripted_line.h"
#include "support/testing.h"
#include "switchboard/co2_sensor.h"

namespace morva::testing {
namespace {

const std::string header = "time,co2_ppm\n";

struct CO2 : Test {
    void start() {
        sensor.emplace(lockstep.Dispatcher, *bus, dir / "co2.csv", [this](std::optional<double> ppm) { shown = ppm; });
    }

    // Queues one reply for each second, as the sensor is read once a second, then lets those
    // seconds pass. Each reply carries three words, 6 bytes, with the reading in the first.
    void answer(int ppm, int seconds) {
        utils::Bytes reply{45, 3, 6};
        for (const int word : {ppm, 0, 0}) utils::AppendBigEndian<std::uint16_t>(reply, word);
        for (int i = 0; i < seconds; ++i) line.Reply({RtuFrame(reply)});
        lockstep.Run(seconds * 1s);
    }

    std::string maintained(const std::string& content) {
        dir.Write("co2.csv", content);
        switchboard::CO2Log(dir / "co2.csv", lockstep.Clock).Maintain();
        // "gone" stands for a file that can no longer be read, which tells a deleted log from an
        // empty one.
        return utils::ReadFile(dir / "co2.csv").value_or("gone");
    }

    LogCapture log;
    TempDir dir;
    Lockstep lockstep;
    ScriptedLine line;
    NoWaitClock busClock{lockstep.Clock};
    std::unique_ptr<modbus::Client> bus =
        utils::Must(modbus::Client::ConnectRTU(busClock, {line.Opener(), "bus"}, "8N1"));
    std::optional<double> shown;
    // Declared last and so destroyed first, while the bus, the dispatcher and `shown`, which its
    // callback writes, still exist.
    std::optional<switchboard::CO2SensorActor> sensor;
};

TEST_F(CO2, AReadingStandsUntilThreeReadsInARowHaveFailed) {
    start();
    answer(612, 1);
    // Readings of 0 and -5, the latter sent as 65531, are neither shown nor counted as failures:
    // four of them in a row leave 612 standing.
    answer(0, 2);
    answer(-5, 2);
    // The reply without data is the first failure and the silent second after it the second, one
    // short of the limit.
    line.Reply({RtuFrame({45, 3, 0})});
    lockstep.Run(2s);
    EXPECT_EQ(shown, 612);
    // Failures three to five. The third clears the reading, and only three are logged, though the
    // recovery below counts all five.
    lockstep.Run(3s);
    EXPECT_EQ(shown, std::nullopt);
    EXPECT_EQ(log.Count("CO2 sensor read failure"), 3);

    answer(700, 1);
    EXPECT_EQ(shown, 700);
    EXPECT_TRUE(log.Has("CO2 sensor recovered after 5 failures"));
    sensor.reset();
    EXPECT_EQ(shown, std::nullopt);
}

TEST_F(CO2, MinutesAreLoggedInLocalTimeOnlyWhileThereIsAReading) {
    lockstep.Clock.SetZone(utils::Must(platform::Zone::Load("Europe/Copenhagen")));
    start();
    // The clock starts at 13:00 local time, so this ends at 13:01:30 with no row for 13:01. The
    // reading then covers 13:02, is lost before 13:03, and is back for 13:05.
    lockstep.Run(90s);
    answer(612, 60);
    lockstep.Run(2min);
    answer(700, 31);
    EXPECT_EQ(dir.Read("co2.csv"), header + "2026-01-05 13:02:00,612\n2026-01-05 13:05:00,700\n");
}

TEST_F(CO2, MaintenanceDropsOldAndGarbledRows) {
    const std::string recent = "2025-09-28 00:00:00,500\n";
    EXPECT_EQ(maintained(header), header);
    // The clock stands at 2026-01-05 12:00, so the first row is a minute older than 100 days and
    // goes, while the next one is just inside.
    EXPECT_EQ(maintained(header + "2025-09-27 11:59:00,400\n" + recent + "2026-01-0\n"), header + recent);
    EXPECT_EQ(maintained(header + "2025-07-06 00:00:00,400\n"), header);
    // At 185 days the whole file goes; the row above, at 183 days, still left the header.
    EXPECT_EQ(maintained(header + "2025-07-04 00:00:00,400\n"), "gone");
}

TEST_F(CO2, MaintenanceRunsEveryNight) {
    // Sets the wall clock to 00:09, so the 61 seconds below pass 00:10.
    lockstep.Clock.SetWall(lockstep.Clock.Wall() + 12h + 9min);
    start();
    dir.Write("co2.csv", header + "garbled\n");
    lockstep.Run(61s);
    EXPECT_EQ(dir.Read("co2.csv"), header);
}

TEST_F(CO2, AFullDiskLeavesTheLogAsItWas) {
    // Every write to /dev/full fails for lack of space, so the new content cannot be completed and
    // the old file must survive.
    std::filesystem::create_symlink("/dev/full", dir / "co2.csv.tmp");
    const std::string content = header + "garbled\n2026-01-05 11:00:00,500\n";
    EXPECT_EQ(maintained(content), content);
    EXPECT_TRUE(log.Has("CO2 CSV trim error"));
}

TEST_F(CO2, ALogThatIsAFifoHoldsUpNoMinute) {
    // Opening a FIFO for writing normally blocks until a reader comes, and here none does; the
    // test would hang if the log waited for one.
    ASSERT_EQ(::mkfifo((dir / "co2.csv").c_str(), 0644), 0);
    const switchboard::CO2Log co2(dir / "co2.csv", lockstep.Clock);
    co2.Append(lockstep.Clock.Wall(), 500);
    co2.Maintain();
    EXPECT_TRUE(log.Has("CO2 CSV open error"));
    EXPECT_TRUE(log.Has("is not a regular file"));
}

}  // namespace
}  // namespace morva::testing
