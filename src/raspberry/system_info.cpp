#include "raspberry/system_info.h"

#include <cmath>

#include "utils/text.h"

namespace morva::raspberry {

std::string DeviceId(const Result<std::string>& cpuSerial) {
    // FNV-1a, folded to 16 bits.
    std::uint32_t hash = 2166136261;
    for (const unsigned char byte : cpuSerial.value_or("000000000000e877")) hash = (hash ^ byte) * 16777619;
    return fmt::format("{:04X}", (hash >> 16 ^ hash) & 0xffff);
}

Result<std::string> GetCPUSerial(const Path& root) {
    const std::string cpuInfo = TRY(utils::ReadFile(root / "proc/cpuinfo"));
    for (const std::string_view line : utils::Split(cpuInfo, "\n")) {
        const auto [name, value, found] = utils::Cut(line, ":");
        if (found && name.starts_with("Serial")) return std::string(utils::Trim(value));
    }
    return std::string();
}

SystemInfo GetSystemInfo(platform::Commands& commands, const std::stop_token& stop, const Path& root) {
    SystemInfo info;
    const auto thermal = utils::ReadFile(root / "sys/class/thermal/thermal_zone0/temp");
    if (!thermal) return info;
    if (const auto millidegrees = utils::ParseDouble(utils::Trim(*thermal))) {
        info.CPUTemperature = std::round(*millidegrees / 100) / 10;
    }

    const std::string clock = commands.Output({"vcgencmd", "measure_clock", "arm"}, stop).value_or("");
    if (const auto hertz = utils::ParseDouble(utils::Trim(utils::Cut(clock, "=").After))) {
        info.CPUSpeed = std::round(*hertz / 1e6);
    }
    return info;
}

}  // namespace morva::raspberry
