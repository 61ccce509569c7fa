#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dispatch/dispatcher.h"
#include "modbus/client.h"
#include "quodra/quodra.h"
#include "switchboard/co2_sensor.h"

namespace morva::switchboard {

/// One serial bus with the thread on which its drivers take turns. Its methods hand work to that thread and return at
/// once, so a silent slave costs bus time but never holds up the caller.
class Bus {
public:
    using Command = std::function<void(quodra::Quodra&)>;

    Bus(const platform::Clock& clock, int position, std::unique_ptr<modbus::Client> client);
    /// Cuts the exchange under way short.
    ~Bus();

    /// `setUp` runs before the module is first spoken to.
    void AddModule(int slot, std::string addr, quodra::Quodra::Listener listener, Command setUp);
    void RemoveModule(int slot);
    void Send(int slot, Command command);

    void AddCO2Sensor(Path logFile, CO2SensorActor::Listener listener);

    /// `sent` is released once the frame has left the wire, or can no longer do so.
    void Broadcast(std::uint16_t address, std::uint16_t value, std::shared_ptr<void> sent);

private:
    const std::unique_ptr<modbus::Client> client;
    dispatch::Dispatcher thread;
    std::map<int, quodra::Quodra> modules;
    std::optional<CO2SensorActor> co2Sensor;
};

}  // namespace morva::switchboard
