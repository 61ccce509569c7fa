#pragma once

#include <optional>
#include <string_view>

#include "platform/time.h"

// SIGINT and SIGTERM interrupt nothing: they wait until the main thread asks for them.

namespace morva::platform {

/// Before the first thread is started, so that every thread inherits it. Also ignores SIGPIPE.
void HoldSignals();

/// The name of the signal that came: "interrupt" or "terminated". Empty after the limit, or after WakeSignalWaiter.
std::optional<std::string_view> WaitForSignal(std::optional<Duration> limit = std::nullopt);

// From any thread.

void WakeSignalWaiter();
/// Begins the orderly shutdown, as SIGTERM from outside does.
void RequestTermination();

}  // namespace morva::platform
