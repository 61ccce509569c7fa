#pragma once

#include <memory>
#include <random>

#include "config/store.h"
#include "objects/objects.h"
#include "persist/store.h"
#include "platform/clock.h"
#include "sm/alarm/store.h"
#include "sm/shared/mode_controller.h"
#include "switchboard/table.h"
#include "ws/ui/prompts.h"

namespace morva::sm {

/// What every controller works with. There is one, which outlives them all; they use it on the dispatcher only.
struct Context {
    const platform::Clock& Clock;
    switchboard::TheData& Data;
    config::Store& Config;
    alarm::Store& Alarms;
    persist::Store& Persist;
    objects::Objects& Objects;
    ws::ui::Prompts& Prompts;
    MainCallback& Main;
    /// The only source of chance, so that a run can be repeated.
    std::mt19937_64& Random;
    Path DataDir;

    sm::Mode Mode() const { return static_cast<sm::Mode>(utils::ToInt(Data.Setpoints.Mode.Get())); }

    /// The wall clock in whole seconds, that many seconds from now.
    std::int64_t UnixAfter(double seconds) const {
        return platform::ToUnix(platform::Add(Clock.Wall(), platform::FromSeconds(seconds)));
    }

    /// For an alarm that lasts exactly as long as its condition.
    void SetAlarm(alarm::Code code, bool raised) const { raised ? Alarms.Set(code) : Alarms.Clear(code); }
};

/// The details of the event that says that a program has been started.
inline std::string ProgramEventDetails(const Context& context, std::string_view slot, std::string_view name) {
    return fmt::format("{}: {} (User: {})", slot, name, context.Data.LastModeChangeBy);
}

}  // namespace morva::sm
