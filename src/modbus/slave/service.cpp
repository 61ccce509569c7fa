/*
 * Keeps the Modbus servers in step with the saved settings: each start or save drops the running
 * servers and builds new ones from the loaded configuration. The servers of one run share an
 * Image, which a timer refills every second from the cabinet's data, so requests are answered from
 * that copy and not from the live data.
 */
#include "modbus/slave/service.h"

#include "modbus/protocol.h"
#include "platform/ports.h"
#include "utils/log.h"

namespace morva::modbus::slave {
namespace {

constexpr std::uint16_t tcpPort = platform::ports::Modbus;
constexpr auto rs232Device = "/dev/ttyAMA0";
constexpr auto rs485Device = "/dev/ttySC1";
constexpr std::uint8_t highestSlaveId = 247;

serial::Mode lineMode(int baudRate, const serial::RS485Config& rs485) {
    return {.BaudRate = baudRate, .DataBits = 8, .Parity = serial::Parity::Even, .RS485 = rs485};
}

}  // namespace

Service::Service(dispatch::Dispatcher& dispatcher, platform::IoThread& io, files::Store& files,
                 const switchboard::TheData& data, const sm::alarm::Store& alarms, serial::Opener openPort)
    : dispatcher(dispatcher), io(io), files(files), data(data), alarms(alarms), openPort(std::move(openPort)) {}

void Service::Start() {
    savedSettings = files.OnSaved<dtos::ModbusServerConfig>(dispatcher, [this](const auto&) { restart(); });
    restart();
}

void Service::Stop() {
    // Unsubscribed first, so that a save cannot start the servers again.
    savedSettings.Unsubscribe();
    servers.reset();
}

void Service::restart() {
    // Destroying an RTUServer joins its thread, so the old one is done with the serial device
    // before its successor opens it.
    servers.reset();
    if (const auto started = startServers(*files.Load<dtos::ModbusServerConfig>()); !started) {
        Logf("[hmi.modbus] Failed to start modbus server: {}", started.error());
    }
}

Result<> Service::startServers(const dtos::ModbusServerConfig& config) {
    if (!config.EnableTCP && !config.EnableRS232 && !config.EnableRS485) return {};
    // Checked before the cast to one byte, which would turn 257 into 1.
    if (config.SlaveID <= Broadcast || config.SlaveID > highestSlaveId) {
        return Fail("failed to create modbus server: invalid slave ID: must be 1–{}", highestSlaveId);
    }
    const auto slaveId = static_cast<std::uint8_t>(config.SlaveID);

    const auto image = std::make_shared<Image>(slaveId);
    const auto refresh = [this, image] { image->Refresh(data, programSource(), alarms.NumActive()); };
    // Filled once before the servers exist; otherwise the first requests could read zeros until
    // the timer fires.
    refresh();

    servers = std::make_unique<Servers>();
    servers->Refreshing = dispatcher.Periodic(1s, refresh);
    if (config.EnableRS232) servers->RS232.emplace(image, openPort, rs232Device, lineMode(config.RS232Baudrate, {}));
    if (config.EnableRS485)
        servers->RS485.emplace(image, openPort, rs485Device, lineMode(config.RS485Baudrate, serial::PanelRS485));
    if (config.EnableTCP) servers->TCP.emplace(image, io, dispatcher.Clock(), tcpPort);
    return {};
}

}  // namespace morva::modbus::slave
