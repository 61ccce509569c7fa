/*
 * Holds the wanted state of one I/O module on the dispatcher and sends it to the driver on the
 * bus's thread. Table values pass through the mappings into `outputs`, and each command carries
 * its own copy, so the bus's thread never reads the members. Input changes travel the other way:
 * the driver's callback posts them to the dispatcher, where the listener gets them.
 */
#include "switchboard/module.h"

#include <algorithm>
#include <cmath>

#include "utils/log.h"
#include "utils/text.h"

namespace morva::switchboard {
namespace {

using Kind = quodra::Change::Kind;
using quodra::Quodra;

}  // namespace

Module::Module(dispatch::Dispatcher& dispatcher, TheData& data, Bus& bus, int slot, std::string address,
               Mappings equipment, const Listener& listener)
    : dispatcher(dispatcher), data(data), bus(bus), slot(slot), addr(std::move(address)) {
    // A change can still be queued when the module is destroyed, hence the binding to `lifetime`.
    const auto deliver = lifetime.Bind([this, listener](const quodra::Change& change) { listener(*this, change); });
    const auto forward = [&dispatcher, deliver](const quodra::Change& change) {
        dispatcher.Post(std::bind_front(deliver, change));
    };
    bus.AddModule(slot, addr, forward, configure(equipment));
    Logf("[switchboard] Quodra {} added (fastPoll={})", addr, wantFastPoll());
}

void Module::Reconfigure(Mappings equipment) {
    // Read before configure() replaces the mappings that the answer depends on.
    const bool wasFast = wantFastPoll();
    Send(configure(equipment));
    if (wantFastPoll() != wasFast) Logf("[switchboard] Quodra {} fastPoll changed to {}", addr, !wasFast);
}

// Updates `mappings` and `outputs` at once, but the driver only when the returned command runs.
Bus::Command Module::configure(Mappings equipment) {
    mappings.clear();
    for (const auto& mapping : equipment) {
        if (mapping.Addr != addr) continue;
        if (const auto usable = quodra::CheckMapping(mapping); !usable) {
            Logf("{}: skipping {} on {}", usable.error(), mapping.Id, addr);
            continue;
        }
        // The mapping is kept all the same; apply() takes 0 for an id without a table value.
        if (!data.LookupMapId(mapping.Id))
            Logf("[switchboard] WARNING: No mapCache entry for {}", utils::Quote(mapping.Id));
        mappings.push_back(mapping);
    }
    applyAll();

    return [wired = mappings, wanted = outputs, inputs = inputsUsed(), fast = wantFastPoll()](Quodra& driver) {
        for (const auto& mapping : wired) {
            // Whole seconds only: a filter of 2.7 gives 2 s, and 0.5 gives none.
            const platform::Duration window = platform::FromSeconds(std::trunc(mapping.Filter));
            if (mapping.Type == "PT") driver.SetFilter(Kind::PT, mapping.Num, window);
            if (mapping.Type == "AI") driver.SetFilter(Kind::AI, mapping.Num, window);
        }
        driver.SetInputsUsed(inputs);
        driver.Reset(wanted);
        driver.SetFastPoll(fast);
    };
}

void Module::Relay(std::string_view mapId) {
    const quodra::Outputs before = outputs;
    for (const auto& mapping : mappings) {
        if (mapping.Id == mapId) apply(mapping);
    }
    // A timer already waiting reads `outputs` when it fires, so it takes this change along too.
    if (outputs == before || sending.Active()) return;
    // After the rest of the control tick's changes, so that the relays switch together.
    sending = dispatcher.After(0s, [this] { Send([wanted = outputs](Quodra& driver) { driver.SetOutputs(wanted); }); });
}

void Module::Resync() {
    applyAll();
    Send([wanted = outputs](Quodra& driver) {
        driver.SetOutputs(wanted);
        driver.TriggerRecalc();
    });
}

void Module::Reset() {
    applyAll();
    Send([wanted = outputs](Quodra& driver) { driver.Reset(wanted); });
}

void Module::applyAll() {
    // Starting from nothing keeps a channel whose mapping is gone from holding its old value.
    outputs = {};
    for (const auto& mapping : mappings) apply(mapping);
}

void Module::apply(const dtos::EquipmentMapping& mapping) {
    const Value* source = data.LookupMapId(mapping.Id);
    // Under simulation a skipped mapping leaves `outputs` as it is, which after applyAll() has
    // cleared it means off. Resync() or Reset() therefore has to follow for outputs set earlier to
    // drop.
    if (data.Simulate.GetBool() && source != &data.Setpoints.Lights) return;

    const double scaled = outputs.ApplyMapping(mapping, source ? source->Get() : 0);
    if (source && mapping.Type == "AO") data.SetSpecial(source->HmiId() + "_raw", scaled);
}

/// The steam pot's current rises within a second of the water reaching its rods.
bool Module::wantFastPoll() const {
    return std::ranges::count(mappings, data.SteampotAmps.MapId(), &dtos::EquipmentMapping::Id) > 0;
}

/// Bits 1 to 3 are the probes and 4 to 6 the analogue inputs; 0 and 15 are always set.
std::uint16_t Module::inputsUsed() const {
    // A PT on channel 2 sets bit 2 and an AI on channel 1 sets bit 4, which makes 0x8015.
    std::uint16_t word = 0x8001;
    for (const auto& mapping : mappings) {
        // Keeps the shifts within bits 1 to 6.
        if (mapping.Num < 1 || mapping.Num > 3) continue;
        if (mapping.Type == "PT") word |= 1 << mapping.Num;
        if (mapping.Type == "AI") word |= 1 << (mapping.Num + 3);
    }
    return word;
}

}  // namespace morva::switchboard
