#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "codec/field.h"
#include "platform/commands.h"
#include "utils/file.h"

namespace morva::raspberry {

struct SystemInfo {
    /// In °C, to one decimal.
    std::optional<double> CPUTemperature;
    /// In whole MHz.
    std::optional<double> CPUSpeed;

    static constexpr auto Fields() {
        return std::tuple{Field(&SystemInfo::CPUTemperature, "cpu_temperature"),
                          Field(&SystemInfo::CPUSpeed, "cpu_speed")};
    }
};

/// Empty when the board lists none.
Result<std::string> GetCPUSerial(const Path& root = "/");

/// Four hexadecimal digits by which a technician tells panels apart.
std::string DeviceId(const Result<std::string>& cpuSerial);

/// Runs a command, so it is not for the dispatcher.
SystemInfo GetSystemInfo(platform::Commands& commands, const std::stop_token& stop = {}, const Path& root = "/");

}  // namespace morva::raspberry
