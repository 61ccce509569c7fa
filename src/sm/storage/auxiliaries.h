#pragma once

// The small duties of storage mode that go on beside its steps.

#include "sm/storage/climate.h"

namespace morva::sm::storage {

/// Decides how long a freezer goes on cooling with its door open or somebody inside, and when the goods matter more
/// than the visitor's comfort.
class FreezerRule {
public:
    explicit FreezerRule(const Climate& climate) : climate(climate) {}

    void Visit(double dt, Visitor& visitor);

private:
    bool runsByPresence(double dt);
    void followDoor(Visitor& visitor);
    void forceRun(std::string_view reason);

    const Climate& climate;
    double presenceSeconds = 0;
    /// Until the door closes.
    bool forcedToRun = false;
};

/// Raises the alarms of the compressor's and the defrost heaters' safety circuits.
class SafetyInputs {
public:
    explicit SafetyInputs(const Context& context) : context(context) {}

    void Visit(double dt);

private:
    const Context& context;
    double highPressureSeconds = 0;
};

/// Switches the sub-floor heating on two minutes into storage mode. For the first seconds a marker file lies on the
/// disk: found at the next start, it shows that this heating has tripped the supply.
class SubFloorHeating {
public:
    explicit SubFloorHeating(const Path& dataDir);

    void Visit(double dt, Visitor& visitor);
    /// Removes the marker, and starts the delay anew.
    void Reset();

private:
    void setMarker(bool present);

    const Path marker;
    double seconds = 0;
    bool marked = false;
};

}  // namespace morva::sm::storage
