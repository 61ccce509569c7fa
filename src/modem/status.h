#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "dispatch/executor.h"
#include "objects/objects.h"
#include "platform/time.h"

namespace morva::modem {

struct ModemStatus {
    bool SIMReady = false;
    /// As +CSQ gives it: 0 to 31, or 99 for no measurement.
    int RSSI = 0;
    /// The access technology of +COPS; 7 is LTE.
    int RAT = 0;
    std::string Operator;
    /// The internet can be reached through it.
    bool Connected = false;
    bool Registered = false;
    std::string Iface;
    std::string LastRecovery;
    int RecoveryCount = 0;
    /// What the supervisor is doing, such as "searching" or "online".
    std::string Activity;
    std::string ActivityDetail;
    /// A modem has been seen since the program started.
    bool Present = false;
    std::uint64_t RXBytes = 0;
    std::uint64_t TXBytes = 0;
    double BytesPerHour = 0;

    static constexpr auto Fields() {
        using Self = ModemStatus;
        return std::tuple{Field(&Self::SIMReady, "sim_ready"),
                          Field(&Self::RSSI, "rssi"),
                          Field(&Self::RAT, "rat"),
                          Field(&Self::Operator, "operator"),
                          Field(&Self::Connected, "connected"),
                          Field(&Self::Registered, "registered"),
                          Field(&Self::Iface, "iface"),
                          Field(&Self::LastRecovery, "last_recovery"),
                          Field(&Self::RecoveryCount, "recovery_count"),
                          Field(&Self::Activity, "activity"),
                          Field(&Self::ActivityDetail, "activity_detail").OmitEmpty(),
                          Field(&Self::Present, "present"),
                          Field(&Self::RXBytes, "rx_bytes"),
                          Field(&Self::TXBytes, "tx_bytes"),
                          Field(&Self::BytesPerHour, "bytes_per_hour")};
    }
};

/// What the rest of the program knows of the modem. One thread writes; any may read.
class StatusBoard {
public:
    StatusBoard(dispatch::Executor& dispatcher, objects::Object& object) : dispatcher(dispatcher), object(object) {}

    /// `change` runs under the lock, so it must not wait.
    void Publish(const std::function<void(ModemStatus&)>& change);
    void SetActivity(std::string activity, std::string detail = {});
    /// Empty until something has been published.
    std::optional<ModemStatus> Snapshot() const;

    void SetInterface(std::string name);
    /// Empty while the modem has no network interface.
    std::string Interface() const;

private:
    dispatch::Executor& dispatcher;
    objects::Object& object;
    mutable std::mutex mutex;
    std::optional<ModemStatus> status;
    std::string interface;
};

/// The mean rate of the traffic since it was first looked at, or since its counter last began anew.
class TrafficMeter {
public:
    double BytesPerHour(std::uint64_t total, platform::Time now);

private:
    std::optional<platform::Time> since;
    std::uint64_t baseline = 0;
};

}  // namespace morva::modem
