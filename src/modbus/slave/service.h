#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "dispatch/dispatcher.h"
#include "files/store.h"
#include "modbus/slave/rtu_server.h"
#include "modbus/slave/tcp_server.h"
#include "sm/alarm/store.h"

namespace morva::modbus::slave {

/// Lets building-management systems read the cabinet over TCP, RS-232 and RS-485, as "modbus-server.toml" says. It
/// starts over whenever those settings are saved. Owned by the dispatcher.
class Service {
public:
    Service(dispatch::Dispatcher& dispatcher, platform::IoThread& io, files::Store& files,
            const switchboard::TheData& data, const sm::alarm::Store& alarms, serial::Opener openPort = serial::Open);

    /// Asked once a second. Without it no program is running.
    void SetProgramSource(std::function<RunningProgram()> source) { programSource = std::move(source); }

    /// A failure is logged.
    void Start();
    void Stop();

private:
    struct Servers {
        std::optional<RTUServer> RS232;
        std::optional<RTUServer> RS485;
        std::optional<TCPServer> TCP;
        dispatch::Timer Refreshing;
    };

    void restart();
    Result<> startServers(const dtos::ModbusServerConfig& config);

    dispatch::Dispatcher& dispatcher;
    platform::IoThread& io;
    files::Store& files;
    const switchboard::TheData& data;
    const sm::alarm::Store& alarms;
    const serial::Opener openPort;
    std::function<RunningProgram()> programSource = [] { return RunningProgram(); };
    std::unique_ptr<Servers> servers;
    pubsub::Subscription savedSettings;
};

}  // namespace morva::modbus::slave
