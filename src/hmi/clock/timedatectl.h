#pragma once

// What systemd says about the panel's timekeeping. The questions block.

#include <string>
#include <string_view>
#include <vector>

#include "platform/commands.h"

namespace morva::hmi {

struct NTPStatus {
    /// False without timedatectl.
    bool Available = false;
    bool Enabled = false;
};

Result<NTPStatus> GetNTPStatus(platform::Commands& commands, const std::stop_token& stop);

/// The values in the order of the names; empty for a name that the answer lacks.
Result<std::vector<std::string>> RunTimedatectlMulti(platform::Commands& commands, const std::string& verb,
                                                     const std::vector<std::string>& names,
                                                     const std::stop_token& stop);

Result<bool> ParseTimedatectlBool(std::string_view text);

}  // namespace morva::hmi
