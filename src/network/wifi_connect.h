#pragma once

#include <string>

#include "platform/machine.h"

namespace morva::network {

/// The work behind Wifi::ConnectWifi: tries one security profile after the other, and reads from the supplicant's
/// state and journal why an attempt has failed.
Result<> JoinNetwork(const platform::Machine& machine, const std::string& ssid, const std::string& passPhrase,
                     const std::stop_token& stop);

}  // namespace morva::network
