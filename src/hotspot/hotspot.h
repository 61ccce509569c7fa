#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "dispatch/dispatcher.h"
#include "dispatch/lane.h"
#include "dispatch/pool.h"
#include "hotspot/access_point.h"
#include "network/wifi.h"
#include "objects/objects.h"

namespace morva::hotspot {

/// What the operator reads off the screen to join.
struct Credentials {
    std::string SSID;
    std::string Password;
    std::string URL;

    static constexpr auto Fields() {
        return std::tuple{Field(&Credentials::SSID, "ssid"), Field(&Credentials::Password, "password"),
                          Field(&Credentials::URL, "url")};
    }
};

struct Status {
    /// "off", "on" or "error"
    std::string State;
    int Stations = 0;
    /// Unix seconds at which it switches off unless a phone joins.
    std::int64_t OffAt = 0;
    std::string Error;

    static constexpr auto Fields() {
        return std::tuple{Field(&Status::State, "state"), Field(&Status::Stations, "stations"),
                          Field(&Status::OffAt, "offAt").OmitEmpty(), Field(&Status::Error, "error").OmitEmpty()};
    }
};

/// Phone access: a Wi-Fi network that the panel opens on demand, and closes when no phone has used it for ten minutes.
/// Its calls block and take turns, so they are for any thread but the dispatcher.
class Hotspot {
public:
    Hotspot(const platform::Machine& machine, const network::Wifi& wifi, platform::IoThread& io,
            dispatch::Dispatcher& dispatcher, dispatch::Pool& pool, objects::Object& phoneAccess);

    /// While it is on, this only grants another ten minutes.
    Result<Credentials> Start(const std::string& country);
    void Stop();
    /// Removes an access point that an earlier run has left.
    void Cleanup();

private:
    struct Idle {
        platform::Time Until;
        platform::Timestamp ShownUntil;
    };

    Result<> open(const ApConfig& wanted);
    void close();
    void poll();
    void beginIdle();
    void switchOff(std::string_view reason, const Result<>& cause = {});
    void publish(Status status);
    void publishOn();
    std::optional<int> stationFrequency() const;

    const platform::Machine machine;
    const network::Wifi& wifi;
    dispatch::Dispatcher& dispatcher;
    objects::Object& phoneAccess;
    const std::stop_token stop;

    std::mutex mutex;
    AccessPoint accessPoint;
    std::optional<ApConfig> config;  // empty while off
    int stations = 0;
    std::optional<Idle> idle;  // empty while a phone is joined

    dispatch::Lane polls;
    dispatch::Timer pollTimer;  // the dispatcher's
};

}  // namespace morva::hotspot
