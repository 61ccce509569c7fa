#pragma once

#include <system_error>

#include "utils/result.h"

namespace morva::serial {

enum class PortError {
    Busy = 1,
    InvalidPort,
    PermissionDenied,
    InvalidSpeed,
    InvalidDataBits,
    InvalidParity,
    InvalidStopBits,
    InvalidTimeout,
    Closed,
};

/// What a failure carries as its Code.
std::error_code ToCode(PortError error);

[[nodiscard]] Failure FailPort(PortError error);

}  // namespace morva::serial
