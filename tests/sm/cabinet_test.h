#pragma once

#include <algorithm>
#include <limits>

#include "support/cabinet/cabinet.h"
#include "support/testing.h"

namespace morva::testing {

using sm::Mode;
using sm::alarm::Code;

/// A mode that has no controller, so that a test can drive the devices itself.
inline constexpr int NoControllerMode = 3;

/// The lowest and the highest that a value has been.
struct Band {
    double Low = std::numeric_limits<double>::max();
    double High = std::numeric_limits<double>::lowest();

    void Add(double value) {
        Low = std::min(Low, value);
        High = std::max(High, value);
    }
};

struct CabinetTest : Cabinet, Test {
    using Cabinet::Run;

    /// Lets the time pass, and looks after every tick.
    void Watch(platform::Duration duration, const std::function<void()>& look) {
        for (auto ticks = duration / 100ms; ticks > 0; --ticks) {
            Tick();
            look();
        }
    }

    /// Lets the time pass, and says for how many seconds of it the output was on.
    double SecondsOn(const switchboard::Value& output, platform::Duration duration) {
        int ticks = 0;
        Watch(duration, [&] { ticks += output.GetBool() ? 1 : 0; });
        return ticks / 10.0;
    }

    void OpenAndCloseDoor() {
        Set("cur.door_switch", 0);
        Set("cur.door_switch", 1);
    }

    void ChangeAlarmSettings(const std::function<void(dtos::AlarmSettings&)>& change) {
        dtos::AlarmSettings settings = *Alarms.GetSettings();
        change(settings);
        utils::Must(State.Files.Save(settings));
        Run();
    }

    LogCapture Log;
    sm::Devices& Devices = Control.Devices;
};

}  // namespace morva::testing
