#pragma once

#include <functional>
#include <optional>

#include "diskwrite/writer.h"
#include "dispatch/dispatcher.h"
#include "files/file.h"
#include "sm/shared/context.h"

namespace morva::sm {

/// The short file that brings the cabinet back into its mode after a restart or a power cut, and when it is written.
/// Owned by the dispatcher.
class RunState {
public:
    /// `current` is the mode to save; `tick` the control loop's interval.
    RunState(const Context& context, dispatch::Dispatcher& dispatcher, diskwrite::Writer& writer,
             platform::Duration tick, std::function<ModeSwitch()> current)
        : context(context),
          dispatcher(dispatcher),
          tick(tick),
          current(std::move(current)),
          file(context.DataDir / "_run-state.toml", writer, context.Clock) {}

    /// Switches the simulation as it was, and returns the switch into the mode that was running, if that is known.
    std::optional<ModeSwitch> Restore();

    /// Saves shortly after the next tick.
    void Trigger() { saveRunStatePending = true; }
    /// At the end of each tick.
    void Ticked();
    /// Does nothing before Restore: what there is to save then would only wipe the file.
    Result<> Save();
    /// Drops a save that has been asked for.
    void Stop() { saving.Stop(); }

private:
    const Context& context;
    dispatch::Dispatcher& dispatcher;
    const platform::Duration tick;
    const std::function<ModeSwitch()> current;
    files::File file;
    bool restored = false;
    bool saveRunStatePending = false;
    dispatch::Timer saving;
};

}  // namespace morva::sm
