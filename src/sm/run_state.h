#pragma once

#include <optional>

#include "diskwrite/writer.h"
#include "sm/shared/context.h"

namespace morva::sm {

/// The short file that brings the cabinet back into its mode after a restart or a power cut. Owned by the dispatcher.
class RunState {
public:
    RunState(const Context& context, diskwrite::Writer& writer)
        : context(context), writer(writer), path(context.DataDir / "_run-state.toml") {}

    /// Switches the simulation as it was, and returns the switch into the mode that was running, if that is known.
    std::optional<ModeSwitch> Restore();

    /// Does nothing before Restore: what there is to save then would only wipe the file.
    Result<> Save(const ModeSwitch& current) const;

private:
    const Context& context;
    diskwrite::Writer& writer;
    const Path path;
    bool restored = false;
};

}  // namespace morva::sm
