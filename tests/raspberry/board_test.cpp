#include "raspberry/board.h"

#include "raspberry/system_info.h"
#include "support/fake_commands.h"
#include "support/manual_clock.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

/// Keeps the levels written to each line as a text of digits.
struct FakeChip final : raspberry::GpioChip {
    struct Line final : raspberry::OutputLine {
        explicit Line(std::string& levels) : Levels(levels) {}
        void Set(bool high) override { Levels += high ? '1' : '0'; }
        std::string& Levels;
    };

    std::unique_ptr<raspberry::OutputLine> RequestOutput(unsigned offset) override {
        return offset == Taken ? nullptr : std::make_unique<Line>(Levels[offset]);
    }

    std::optional<unsigned> Taken;
    std::map<unsigned, std::string> Levels;
};

TEST(Board, DrivesTheLinesThatItCanHave) {
    Lockstep lockstep;
    FakeChip whole;
    FakeChip partial;
    partial.Taken = 6;
    std::array<raspberry::Board, 3> boards{
        {{lockstep.Dispatcher, &whole}, {lockstep.Dispatcher, &partial}, {lockstep.Dispatcher, nullptr}}};
    for (auto& board : boards) board.SetLTEPower(false);
    lockstep.Run(2s);
    EXPECT_THAT(whole.Levels, ElementsAre(Pair(6, "0"), Pair(10, ""), Pair(17, "1010")));
    EXPECT_THAT(partial.Levels, ElementsAre(Pair(10, ""), Pair(17, "1010")));
}

TEST(Board, TheSerialNumberMayBeMissing) {
    const TempDir host;
    EXPECT_FALSE(raspberry::GetCPUSerial(host.Root()));
    host.Write("proc/cpuinfo", "Model : Panel\nSerial\n");
    EXPECT_EQ(raspberry::GetCPUSerial(host.Root()).value(), "");
    host.Write("proc/cpuinfo", "Serial\nSerial\t\t: 10000000abcdef01\nModel : Panel\n");
    EXPECT_EQ(raspberry::GetCPUSerial(host.Root()).value(), "10000000abcdef01");
}

TEST(Board, TemperatureAndClockAreRoundedOrAbsent) {
    const TempDir host;
    FakeCommands commands;
    const auto info = [&] { return raspberry::GetSystemInfo(commands, {}, host.Root()); };
    commands.On("vcgencmd measure_clock arm", "frequency(48)=1500398464\n");
    EXPECT_THAT(info(), FieldsAre(std::nullopt, std::nullopt));
    host.Write("sys/class/thermal/thermal_zone0/temp", "48350\n");
    EXPECT_THAT(info(), FieldsAre(48.4, 1500.0));
    commands.On("vcgencmd", "VCHI initialization failed\n");
    EXPECT_THAT(info(), FieldsAre(48.4, std::nullopt));
}

}  // namespace
}  // namespace morva::testing
