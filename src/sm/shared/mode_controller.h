#pragma once

// How the engine drives the controller of a mode, and how that controller reaches back. All of it on the dispatcher.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sm/shared/mode.h"
#include "sm/shared/program.h"
#include "sm/shared/visitor.h"
#include "utils/result.h"

namespace morva::sm {

struct ModeSwitch {
    sm::Mode Mode = sm::Mode::Off;
    /// The slot of a program of that mode.
    std::string Program;
    double TSet = 0;
    double HSet = 0;
    bool LightOn = false;
    bool HeatBoost = false;
    /// Without, the program's own are taken, or those it was last used with.
    bool WithSetpoints = true;
    /// Where the set points come from, for the log when they are not taken; empty for the control engine itself.
    std::string Origin;
};

class MainCallback {
public:
    virtual ~MainCallback() = default;

    /// Records the event and shows it to the browsers.
    virtual void AddEvent(std::string_view type, std::string_view details) = 0;

    /// The switch happens at the start of the next tick.
    virtual void SwitchMode(ModeSwitch request) = 0;

    /// Null when it cannot be loaded, except that a missing defrost program is one with the defaults. It stays the same
    /// record until the program is saved again, which the running controller then learns through ReplaceConfig.
    template <class T>
    std::shared_ptr<const T> GetProgram(const std::string& slot) {
        return As<T>(FindProgram(T::Kind, slot));
    }
    /// The same, but a storage, proofing or automatic program that cannot be loaded, whatever the cause, has a program
    /// of defaults in its place, with the alarm that names its file. A controller that runs it is given the program
    /// through ReplaceConfig once its slot is saved.
    template <class T>
    std::shared_ptr<const T> GetProgramOrStandIn(const std::string& slot) {
        if (auto program = GetProgram<T>(slot)) return program;
        return As<T>(StandIn(T::Kind, slot));
    }

protected:
    virtual Program FindProgram(std::string_view kind, const std::string& slot) = 0;
    virtual Program StandIn(std::string_view kind, const std::string& slot) = 0;
};

class ModeController {
public:
    virtual ~ModeController() = default;

    virtual void Entering() = 0;
    /// Must leave nothing on that it has switched on past the Visitor.
    virtual void Leaving() = 0;

    /// A program has been saved. A controller that holds the record `old` takes `next` in its place.
    virtual void ReplaceConfig(const Program& old, const Program& next) = 0;

    virtual void ResetPID() = 0;
    virtual void Setpoints(double t, double h) = 0;

    /// One tick; `dt` is the seconds since the one before.
    virtual void Visit(double dt, Visitor& visitor) = 0;

    /// An operator's command that the engine does not know itself.
    virtual Result<> Command(std::string_view text) { return Fail("unknown command: {}", text); }
};

/// The storage controller, as manual storage and the cold phases of the automatic program drive it.
class StorageController : public ModeController {
public:
    virtual bool HasHumidityControl() const = 0;
    virtual void LimitedDefrost() = 0;
    virtual void SuspendCooling(bool suspend) = 0;
    virtual bool IsCoolingSuspended() const = 0;
};

struct StorageOptions {
    /// What the controller's learned values are stored under.
    std::string Slot;
    std::shared_ptr<const dtos::StorageProgram> Program;
    std::optional<bool> Light;
    bool FanLearning = true;
    bool NoDefrost = false;
};

/// Makes a controller that has taken its program and configured the devices, but has not yet entered.
using StorageFactory = std::function<std::unique_ptr<StorageController>(const StorageOptions&)>;

}  // namespace morva::sm
