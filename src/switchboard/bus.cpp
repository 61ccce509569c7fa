/*
 * Work on the modules, the sensor and the client is posted as closures to the bus's thread, so
 * drivers sharing the line need no lock among themselves. The destructor is the exception: it
 * closes the client from the caller's thread.
 */
#include "switchboard/bus.h"

#include "modbus/protocol.h"

namespace morva::switchboard {

Bus::Bus(const platform::Clock& clock, int position, std::unique_ptr<modbus::Client> client)
    : client(std::move(client)), thread(clock) {
    thread.Start(fmt::format("bus{}", position));
}

Bus::~Bus() {
    // Before Stop, so that an exchange still waiting for a slave does not hold the thread up.
    client->Close();
    thread.Stop();
}

void Bus::AddModule(int slot, std::string addr, quodra::Quodra::Listener listener, Command setUp) {
    thread.Post([this, slot, addr = std::move(addr), listener = std::move(listener), setUp = std::move(setUp)] {
        // A slot already taken keeps its driver, and `setUp` runs on that one.
        setUp(modules.try_emplace(slot, thread, *client, addr, slot, listener).first->second);
    });
}

void Bus::RemoveModule(int slot) {
    thread.Post([this, slot] { modules.erase(slot); });
}

void Bus::Send(int slot, Command command) {
    // at() throws for a slot without a module, so a command must run between AddModule and
    // RemoveModule.
    thread.Post([this, slot, command = std::move(command)] { command(modules.at(slot)); });
}

void Bus::AddCO2Sensor(Path logFile, CO2SensorActor::Listener listener) {
    thread.Post([this, logFile = std::move(logFile), listener = std::move(listener)] {
        co2Sensor.emplace(thread, *client, logFile, listener);
    });
}

void Bus::Broadcast(std::uint16_t address, std::uint16_t value, std::shared_ptr<void> sent) {
    thread.Post([this, address, value, sent = std::move(sent)] {
        // Nobody answers a broadcast, so there is nothing to be done about one that fails.
        std::ignore = client->WriteSingleRegister(modbus::Broadcast, address, value);
        std::ignore = client->Drain();
    });
}

}  // namespace morva::switchboard
