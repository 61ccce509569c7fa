#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dispatch/dispatcher.h"
#include "switchboard/bus.h"
#include "switchboard/table.h"
#include "utils/lifetime.h"

namespace morva::switchboard {

/// The dispatcher's side of one I/O module: it knows what is wired to the module and keeps the driver, on the bus's
/// thread, supplied with the outputs that the table asks for. While the climate is simulated, all but the room light
/// are off.
class Module {
public:
    using Mappings = std::span<const dtos::EquipmentMapping>;
    /// Called on the dispatcher.
    using Listener = std::function<void(Module&, const quodra::Change&)>;

    /// `equipment` is the whole cabinet's. The bus must outlive the module.
    Module(dispatch::Dispatcher& dispatcher, TheData& data, Bus& bus, int slot, std::string addr, Mappings equipment,
           const Listener& listener);
    ~Module() { bus.RemoveModule(slot); }

    const std::string& Addr() const { return addr; }
    /// Its own, without those that cannot work.
    Mappings Wired() const { return mappings; }

    /// Takes new mappings. An output that stays on is never off in between.
    void Reconfigure(Mappings equipment);
    /// Passes a table value on to the channels that it is wired to.
    void Relay(std::string_view mapId);
    /// Takes every output from the table anew and has every input reported again.
    void Resync();
    /// The same, and drops the service screen's overrides.
    void Reset();

    void Send(Bus::Command command) { bus.Send(slot, std::move(command)); }

    /// It has been reported offline and has not come back.
    bool Offline = false;

private:
    /// Returns what brings the driver in line with it.
    Bus::Command configure(Mappings equipment);
    void applyAll();
    void apply(const dtos::EquipmentMapping& mapping);
    bool wantFastPoll() const;
    std::uint16_t inputsUsed() const;

    dispatch::Dispatcher& dispatcher;
    TheData& data;
    Bus& bus;
    const int slot;
    const std::string addr;
    std::vector<dtos::EquipmentMapping> mappings;
    quodra::Outputs outputs;
    dispatch::Timer sending;
    utils::Lifetime lifetime;
};

}  // namespace morva::switchboard
