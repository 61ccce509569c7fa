#pragma once

#include <memory>
#include <optional>

#include "dtos/auto_status.h"
#include "sm/auto/controller.h"
#include "sm/indication/indication.h"
#include "sm/manual_mode.h"

namespace morva::sm {

/// Keeps one controller for the mode that the cabinet is in, and makes it anew when mode or program change. Owned by
/// the dispatcher.
class Modes {
public:
    Modes(const Context& context, Devices& devices, indication::Controller& indication, ws::Sessions& sessions,
          StorageFactory makeStorage);

    /// Once, when the configuration has been loaded.
    void Start();

    /// Sets the mode now; its controller is made by the next Follow, however long that is in coming.
    void Request(ModeSwitch request);
    /// Makes the controller that the mode calls for. True when that has replaced another mode's or program's.
    bool Follow();
    void Visit(double dt, Visitor& visitor);

    /// True when it has changed the running set points. `old` is the record that the controllers know, if any.
    bool ProgramSaved(std::string_view slot, const Program& old, const Program& saved);
    void GeneralConfigSaved();
    /// A program file has gone, and with it perhaps the last that may be chosen by hand.
    void ProgramDeleted();
    /// The operator has saved the configuration, and with it a choice of programs. True when that ends the running one.
    bool HandleProgramChange();
    /// The oven that an automatic program has left on stays on through the proofing after it, or until this.
    void ReleaseOven() { keepOven = false; }

    /// What would bring the cabinet back to where it is.
    ModeSwitch Current() const;
    const std::string& RunningStorageSlot() const { return storage.RunningSlot(); }
    const std::string& RunningProofingSlot() const { return proofing.RunningSlot(); }
    dtos::RunningProgram CurrentRunningStorageProgram() const;
    dtos::RunningProgram CurrentRunningProofingProgram() const;
    /// The mode's program; only an automatic one has a phase and a progress.
    automatic::Status Status() const;

    /// Null when the mode has none.
    ModeController* Controller() const { return controller.get(); }
    /// Null unless the automatic program is the controller.
    automatic::Controller* Automatic() const { return dynamic_cast<automatic::Controller*>(controller.get()); }
    bool IsStorage() const { return dynamic_cast<StorageController*>(controller.get()) != nullptr; }

private:
    void fallBackWithoutPrograms() const;
    void leave();
    std::unique_ptr<ModeController> make(Mode mode, const std::optional<ModeSwitch>& request);
    std::unique_ptr<ModeController> initAuto();
    std::unique_ptr<ModeController> initStorage(const std::optional<ModeSwitch>& request);
    std::unique_ptr<ModeController> initProofing(const std::optional<ModeSwitch>& request);
    void initStandby(const std::optional<ModeSwitch>& request) const;
    void switchBySystem(Mode mode) const;

    const Context& context;
    Devices& devices;
    ManualMode<dtos::StorageProgram> storage;
    ManualMode<dtos::ProofingProgram> proofing;
    const automatic::Plant plant;

    std::unique_ptr<ModeController> controller;
    /// The mode that the controller was made for; empty when it is to be made anew.
    std::optional<Mode> prevMode;
    std::optional<ModeSwitch> pending;
    bool firstChange = true;
    bool keepOven = false;
};

}  // namespace morva::sm
