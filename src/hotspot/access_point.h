#pragma once

#include <optional>
#include <string>

#include "hotspot/portal.h"
#include "platform/machine.h"

namespace morva::hotspot {

struct ApConfig {
    std::string Country;
    std::string SSID;
    std::string Password;
    int Freq = 0;  // MHz
};

/// The host's side of the hotspot: a second interface on the station's radio, a wpa_supplicant of its own on it,
/// networkd's DHCP server and the portal. Every call blocks; one thread at a time.
class AccessPoint {
public:
    AccessPoint(platform::Machine machine, platform::IoThread& io) : machine(std::move(machine)), io(io) {}

    /// What a failed start has made stays until Stop.
    Result<> Start(const ApConfig& config, const std::stop_token& stop);
    /// Removes whatever is there, also of an earlier run. It cannot be cut short.
    Result<> Stop();

    /// The phones that have joined with the right pass phrase.
    Result<int> CountStations(const std::stop_token& stop) const;

private:
    Result<> run(std::vector<std::string> args, const std::stop_token& stop = {}) const;
    void endSupplicant() const;

    const platform::Machine machine;
    platform::IoThread& io;
    std::optional<Portal> portal;
};

}  // namespace morva::hotspot
