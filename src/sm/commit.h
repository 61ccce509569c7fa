#pragma once

#include <optional>

#include "sm/devices/devices.h"
#include "switchboard/staggered_outputs.h"

namespace morva::sm {

/// Writes a tick's wishes to the outputs, under the safety layers. A layer only ever switches things off, apart from
/// the work light and the technician's fan test. Owned by the dispatcher.
class OutputCommit {
public:
    /// `outputs` is the table's one right to switch them.
    OutputCommit(const Context& context, const devices::Steampot& steampot, switchboard::OutputWriter outputs)
        : context(context), steampot(steampot), outputs(outputs) {}

    void Commit(Visitor wishes, double dt);
    /// For when no controller is looking after the cabinet.
    void AllOff();

private:
    void stopCooler(Visitor& wishes) const;
    void cutOffAtDoor(Visitor& wishes) const;
    void inhibitCooling(Visitor& wishes) const;
    void overrideFans(Visitor& wishes, bool workmode) const;

    void write(const Visitor& wishes) const;
    void switchDefrostHeaters(const Visitor& wishes, double dt);
    void putOutDefrostHeaters();

    const Context& context;
    const devices::Steampot& steampot;
    const switchboard::OutputWriter outputs;
    /// The heaters of the evaporators, the drain and the drip tray, as a defrost wants them or, while none runs, as the
    /// room heat does.
    std::optional<switchboard::StaggeredOutputs> defrostHeaters;
    bool heatingRoom = false;
};

}  // namespace morva::sm
