#pragma once

#include <functional>
#include <optional>

#include "dispatch/dispatcher.h"
#include "modbus/client.h"
#include "switchboard/co2_log.h"

namespace morva::switchboard {

/// Reads the CO2 sensor once a second and keeps its log. Owned by the thread of its bus.
class CO2SensorActor {
public:
    /// Gets each reading in ppm, and nothing when the sensor has stopped answering. Called on the bus's thread.
    using Listener = std::function<void(std::optional<double> ppm)>;

    CO2SensorActor(dispatch::Dispatcher& thread, modbus::Client& bus, Path logFile, Listener listener);
    ~CO2SensorActor();

private:
    void poll();
    Result<std::int16_t> read();
    void recordFailure(const Error& error);
    void logEachMinute();
    void maintainEachNight();
    /// Runs the job when the wall clock has just passed `at`.
    dispatch::Timer justAfter(platform::Timestamp at, dispatch::Job job);

    dispatch::Dispatcher& thread;
    const platform::Clock& clock;
    modbus::Client& bus;
    const CO2Log log;
    const Listener listener;
    int failCount = 0;
    std::optional<double> lastCO2;
    dispatch::Timer polling;
    dispatch::Timer nextMinute;
    dispatch::Timer nextNight;
};

}  // namespace morva::switchboard
