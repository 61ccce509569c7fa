#pragma once

#include <optional>

#include "sm/devices/devices.h"
#include "switchboard/staggered_outputs.h"

namespace morva::sm {

/// Writes a tick's wishes to the outputs, under the safety layers. A layer only ever switches things off, apart from
/// the work light and the technician's fan test. Owned by the dispatcher.
class OutputCommit {
public:
    OutputCommit(const Context& context, const devices::Steampot& steampot) : context(context), steampot(steampot) {}

    void Commit(Visitor wishes, double dt);
    /// For when no controller is looking after the cabinet.
    void AllOff();

private:
    void stopCooler(Visitor& wishes) const;
    void cutOffAtDoor(Visitor& wishes) const;
    void inhibitCooling(Visitor& wishes) const;
    void overrideFans(Visitor& wishes, bool workmode) const;

    void write(const Visitor& wishes) const;
    void commitEvapRoomHeat(bool heat, double dt);
    void putOutDefrostHeaters() const;

    const Context& context;
    const devices::Steampot& steampot;
    /// The defrost heaters, while they serve to heat the room.
    std::optional<switchboard::StaggeredOutputs> roomHeat;
};

}  // namespace morva::sm
