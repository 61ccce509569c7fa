#pragma once

// The country whose radio rules the Wi-Fi chip follows.

#include <mutex>
#include <optional>
#include <string>

#include "dispatch/lane.h"
#include "dispatch/pool.h"
#include "platform/commands.h"

namespace morva::network {

/// Two upper-case letters.
Result<std::string> NormalizeCountryCode(std::string_view code);

/// The time zone's country, or else the configured one; empty when neither will do.
std::string WifiCountryCode(std::string_view zone, std::string_view configured);

/// Hands the country to the kernel without making anybody wait. Safe to use from any thread.
class CountryCodeApplier {
public:
    CountryCodeApplier(platform::Commands& commands, dispatch::Pool& pool)
        : commands(commands), stop(pool.StopToken()), lane(pool) {}

    /// Of the requests that come while one is being applied, only the latest is.
    Result<> RequestWifiCountryCode(std::string_view code);

private:
    void applyLatest();

    platform::Commands& commands;
    const std::stop_token stop;
    std::mutex mutex;
    std::optional<std::string> desired;
    dispatch::Lane lane;
};

}  // namespace morva::network
