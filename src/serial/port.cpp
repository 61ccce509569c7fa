#include "serial/port.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "serial/unix_port.h"
#include "utils/directory.h"

namespace morva::serial {
namespace {

constexpr std::array<std::string_view, 8> families{"ttyS",   "ttyHS",  "ttyUSB", "ttyACM",
                                                   "ttyAMA", "rfcomm", "ttyO",   "ttymxc"};

/// A family's name with a number after it.
bool isSerialName(std::string_view name) {
    return std::ranges::any_of(families, [name](std::string_view family) {
        const std::size_t at = name.find(family);
        const std::size_t after = at + family.size();
        return at != std::string_view::npos && after < name.size() &&
               std::isdigit(static_cast<unsigned char>(name[after]));
    });
}

/// The kernel makes these nodes whether or not there is a UART behind them.
bool mayBePlaceholder(std::string_view name) {
    return name.starts_with("ttyS") || name.starts_with("ttyHS");
}

}  // namespace

bool IsOutOfDescriptors(const Error& error) {
    return error.Is(std::errc::too_many_files_open) || error.Is(std::errc::too_many_files_open_in_system);
}

Result<std::unique_ptr<Port>> Open(const Path& device, const Mode& mode) {
    return TRY(UnixPort::Open(device, mode));
}

Result<std::vector<Path>> GetPortsList(const Path& directory) {
    std::vector<Path> ports;
    for (const std::string& name : TRY(utils::ListDirectory(directory))) {
        const Path device = directory / name;
        std::error_code ignored;
        if (!isSerialName(name) || std::filesystem::is_directory(device, ignored)) continue;
        if (!mayBePlaceholder(name) || Open(device, {})) ports.push_back(device);
    }
    return ports;
}

}  // namespace morva::serial
