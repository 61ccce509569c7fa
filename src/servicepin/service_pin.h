#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time.h"
#include "utils/file.h"

namespace morva::servicepin {

/// In the working directory, and so outside the data directory and its backups. It holds 32 bytes as base64.
inline constexpr std::string_view KeyFileName = "service-pin.key";

/// The four digits for the instant's date in UTC.
std::string Code(std::string_view key, platform::Timestamp at);

/// Checks the PIN of the day, which service staff work out elsewhere from the same key. Without a usable key no PIN is
/// valid. Safe to use from any thread.
class ServicePin {
public:
    /// The file is read once, at the first check.
    explicit ServicePin(Path keyFile) : keyFile(std::move(keyFile)) {}

    bool Valid(std::string_view entered, platform::Timestamp at);

private:
    void loadKey();

    const Path keyFile;
    std::once_flag loaded;
    std::optional<std::string> key;
};

}  // namespace morva::servicepin
