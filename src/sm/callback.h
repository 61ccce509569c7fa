#pragma once

#include <optional>

#include "sm/program_cache.h"
#include "sm/shared/mode_controller.h"
#include "state/state.h"

namespace morva::sm {

/// Where the controllers' calls arrive. The engine takes from here what they have asked of it. Owned by the
/// dispatcher.
class Callback final : public MainCallback {
public:
    explicit Callback(State& state) : Programs(state.Config.Programs), events(state.Events) {}

    void AddEvent(std::string_view type, std::string_view details) override {
        if (!Quiet) events.Add(type, details, "sm");
    }
    void SwitchMode(ModeSwitch request) override { Requested = std::move(request); }

    ProgramCache Programs;
    /// Of several switches between two ticks the last one counts.
    std::optional<ModeSwitch> Requested;
    /// Coming back into its mode after a software update is no event.
    bool Quiet = false;

protected:
    Program FindProgram(std::string_view kind, const std::string& slot) override { return Programs.Get(kind, slot); }
    Program StandIn(std::string_view kind, const std::string& slot) override { return Programs.StandIn(kind, slot); }

private:
    EventLog& events;
};

}  // namespace morva::sm
