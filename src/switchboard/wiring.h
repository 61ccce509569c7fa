#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include "dispatch/dispatcher.h"
#include "files/store.h"
#include "objects/objects.h"
#include "serial/port.h"
#include "switchboard/readings.h"
#include "utils/lifetime.h"

namespace morva::switchboard {

class Bus;
class Module;

/// Connects the table to the equipment: keeps the buses and modules in line with the bus list, sends them the outputs,
/// takes in their reports and raises the alarm when one falls silent. Owned by the dispatcher; nothing here waits for
/// a bus.
class Wiring {
public:
    struct Environment {
        dispatch::Dispatcher& Dispatcher;
        files::Store& Files;
        sm::alarm::Store& Alarms;
        objects::Object& QuodraInfo;
        Path DataDir;
        serial::Opener OpenPort;
    };

    Wiring(TheData& data, Environment environment);
    ~Wiring();

    /// Reads the bus list anew. A port that will not open is tried ten times, a second apart, and for as long as there
    /// is no descriptor to open it with.
    void ReinitDevices();
    void Reconfigure(std::shared_ptr<const dtos::EquipmentConfig> next);
    /// Sends every output again and has every input reported again.
    void Resync();

    /// Sounds one module's buzzer; 0 is silence.
    void Beep(int pattern);
    /// Sounds it for five seconds.
    Result<> PlayBeepSample(int timerIndication);

    /// Forces a module's digital output on, counted from 0.
    Result<> SetOutputOverride(const std::string& addr, int number);
    /// -1 for all of them.
    void UnsetOutputOverride(const std::string& addr, int number);

    /// To every slave of every bus. `done` runs on the dispatcher when the frames have left.
    void BroadcastWriteRegister(std::uint16_t address, std::uint16_t value, dispatch::Job done);

private:
    struct Position {
        int Number;
        Path Device;
        dtos::BusDevice Settings;
        std::unique_ptr<Bus> Running;
        /// Its modules were in use and the port would not open with the new settings, or the port is wanted and there
        /// was no descriptor to open it with.
        bool Lost = false;
    };

    void connectDevices(int attempt);
    Result<> connect(Position& position, const dtos::BusDevice& wanted);
    Result<> open(Position& position, const dtos::BusDevice& wanted);
    void keepModules(const Position& position, int count);
    void chooseBuzzer();
    Module* find(const std::string& addr) const;

    void onValueChanged(const Event& event);
    void followSimulation();
    void processValueChange(Module& module, const quodra::Change& change);
    void updateQuodraInfo(const std::string& addr, const std::function<void(dtos::QuodraInfoItem&)>& update);
    void updateCommsError();

    TheData& data;
    const Environment env;
    Readings readings;
    std::shared_ptr<const dtos::EquipmentConfig> equipment = std::make_shared<dtos::EquipmentConfig>();
    std::array<Position, 3> positions;
    /// By address. They go before their buses.
    std::map<std::string, std::unique_ptr<Module>> modules;
    dtos::QuodraInfo_v2 info;

    struct {
        std::string Addr;
        std::uint16_t Pattern = 0;
        dispatch::Timer Sample;
    } buzzer;

    dispatch::Timer connecting;
    pubsub::Subscription valueChanges;
    utils::Lifetime lifetime;
};

}  // namespace morva::switchboard
