#include "sm/modes.h"

#include "sm/proofing/proofing.h"
#include "utils/log.h"

namespace morva::sm {
namespace {

using dtos::Phase;

std::optional<bool> lightOf(const std::optional<ModeSwitch>& request) {
    return request ? std::optional(request->LightOn) : std::nullopt;
}

}  // namespace

Modes::Modes(const Context& context, Devices& devices, indication::Controller& indication, ws::Sessions& sessions,
             StorageFactory makeStorage)
    : context(context),
      devices(devices),
      storage(context, sessions),
      proofing(context, sessions),
      plant{.Context = context,
            .Devices = devices,
            .MakeStorage = std::move(makeStorage),
            .IndicateDone = [&indication](auto bits) { indication.AutoProgramDone(bits); },
            .ManualStorageSlot = [this] { return storage.EnsureManualSlot(); }} {}

void Modes::Start() {
    storage.FollowConfiguration();
    proofing.FollowConfiguration();
    storage.CountPrograms();
    proofing.CountPrograms();
}

void Modes::Request(ModeSwitch request) {
    switchBySystem(request.Mode);
    pending = std::move(request);
}

void Modes::switchBySystem(Mode mode) const {
    context.Data.LastModeChangeBy = "system";
    context.Data.Setpoints.Mode.Set(static_cast<int>(mode));
}

bool Modes::Follow() {
    fallBackWithoutPrograms();
    const Mode mode = context.Mode();
    std::optional<ModeSwitch> request = std::exchange(pending, std::nullopt);
    // The operator may have chosen otherwise while it waited.
    if (request && request->Mode != mode) request.reset();
    if (mode == prevMode && !request) return false;

    keepOven = context.Data.OvenOn.GetBool() && mode == Mode::Proofing &&
               (prevMode == Mode::Auto || prevMode == Mode::Proofing);
    leave();
    controller = make(mode, request);
    if (controller) controller->Entering();
    prevMode = mode;
    return !std::exchange(firstChange, false);
}

void Modes::fallBackWithoutPrograms() const {
    const Mode mode = context.Mode();
    if ((mode == Mode::Storage && !storage.HasPrograms()) || (mode == Mode::Proofing && !proofing.HasPrograms())) {
        Logf("[sm] No {} programs available, switching to standby", mode == Mode::Storage ? "storage" : "proofing");
        switchBySystem(Mode::Off);
    }
}

void Modes::leave() {
    if (const auto leaving = std::move(controller)) leaving->Leaving();

    context.Objects.AirCycleStatus.Clear();
    context.Objects.DefrostStatus.Clear();
    switchboard::TheData& data = context.Data;
    data.EffectiveHSet.Set(switchboard::NoValue);
    data.Setpoints.Proofing.HeatBoost.Set(0);
    data.Setpoints.Storage.TurboCool.Set(0);
    data.SteamPause.Set(0);
    devices.Reset("mode change");
    devices.Release();
}

std::unique_ptr<ModeController> Modes::make(Mode mode, const std::optional<ModeSwitch>& request) {
    switch (mode) {
        case Mode::Auto:
            return initAuto();
        case Mode::Storage:
            return initStorage(request);
        case Mode::Proofing:
            return initProofing(request);
        case Mode::Off:
            initStandby(request);
            break;
    }
    return nullptr;
}

std::unique_ptr<ModeController> Modes::initAuto() {
    context.Data.Setpoints.Fixed.Set(0);
    auto made = std::make_unique<automatic::Controller>(plant);
    if (firstChange) made->RestoredAfterStart();
    return made;
}

std::unique_ptr<ModeController> Modes::initStorage(const std::optional<ModeSwitch>& request) {
    const auto choice = storage.Choose(request);
    if (!choice) return nullptr;
    auto made = plant.MakeStorage({.Slot = choice->Slot, .Program = choice->Program, .Light = lightOf(request)});
    made->Setpoints(choice->TSet, choice->HSet);
    return made;
}

std::unique_ptr<ModeController> Modes::initProofing(const std::optional<ModeSwitch>& request) {
    const auto choice = proofing.Choose(request);
    if (!choice) return nullptr;
    context.Data.Setpoints.Proofing.HeatBoost.SetBool(request && request->HeatBoost);
    auto made = std::make_unique<proofing::Controller>(
        context, devices,
        proofing::Options{.Slot = choice->Slot, .Program = choice->Program, .Light = lightOf(request)});
    made->Setpoints(choice->TSet, choice->HSet);
    // The ramp is for dough that is already rising; a room that is only being warmed up need not wait for it.
    if (firstChange || prevMode == Mode::Off || prevMode == Mode::Storage) made->SkipRamp();
    return made;
}

void Modes::initStandby(const std::optional<ModeSwitch>& request) const {
    devices.Light.Config({.AlwaysOn = request && request->LightOn});
    devices.Door.Config({});
    context.Main.AddEvent("mode.off", fmt::format("User: {}", context.Data.LastModeChangeBy));
}

void Modes::Visit(double dt, Visitor& visitor) {
    if (controller) controller->Visit(dt, visitor);
    if (keepOven) visitor.OvenOn = true;
}

bool Modes::ProgramSaved(std::string_view slot, const Program& old, const Program& saved) {
    if (As<dtos::StorageProgram>(saved)) storage.CountPrograms();
    if (As<dtos::ProofingProgram>(saved)) proofing.CountPrograms();
    if (controller && IsSome(old)) controller->ReplaceConfig(old, saved);
    // The program that a program of defaults stands in for takes over, at the set points of the moment.
    const bool stoodIn = (As<dtos::StorageProgram>(saved) && prevMode == Mode::Storage && storage.RunsStandIn() &&
                          storage.RunningSlot() == slot) ||
                         (As<dtos::ProofingProgram>(saved) && prevMode == Mode::Proofing && proofing.RunsStandIn() &&
                          proofing.RunningSlot() == slot);
    if (stoodIn && controller) Request(Current());
    return storage.TakeFixedSetpoints(slot, saved) || proofing.TakeFixedSetpoints(slot, saved);
}

void Modes::ProgramDeleted() {
    storage.CountPrograms();
    proofing.CountPrograms();
}

void Modes::GeneralConfigSaved() {
    // The time zone may have changed.
    if (IsStorage()) std::ignore = controller->Command("defrost.recalc_next");
}

bool Modes::HandleProgramChange() {
    const bool newStorage = storage.FollowConfiguration() && prevMode == Mode::Storage;
    const bool newProofing = proofing.FollowConfiguration() && prevMode == Mode::Proofing;
    if (context.Mode() != prevMode || !(newStorage || newProofing)) return false;
    Logf("[sm] {} program changed to {}, restarting", newStorage ? "Storage" : "Proofing",
         utils::Quote(newStorage ? storage.RunningSlot() : proofing.RunningSlot()));
    prevMode.reset();
    return true;
}

ModeSwitch Modes::Current() const {
    const Mode mode = context.Mode();
    if (pending && pending->Mode == mode) return *pending;

    ModeSwitch current{.Mode = mode, .Program = Status().Slot};
    if (mode == Mode::Auto && !Automatic()) Logf("[sm] WARNING: cannot save auto state, auto controller is nil");
    if (mode == Mode::Storage) current = storage.Current();
    if (mode == Mode::Proofing) current = proofing.Current();
    current.LightOn = context.Data.Setpoints.Lights.GetBool();
    current.HeatBoost = mode == Mode::Proofing && context.Data.Setpoints.Proofing.HeatBoost.GetBool();
    return current;
}

automatic::Status Modes::Status() const {
    switch (context.Mode()) {
        case Mode::Auto:
            return Automatic() ? Automatic()->Status() : automatic::Status{};
        case Mode::Storage:
            return {storage.RunningSlot()};
        case Mode::Proofing:
            return {proofing.RunningSlot()};
        default:
            return {};
    }
}

dtos::RunningProgram Modes::CurrentRunningStorageProgram() const {
    if (context.Mode() == Mode::Storage) return {storage.RunningSlot(), Phase::None};
    const Phase phase = Status().Phase;
    if (phase == Phase::Storage1) return {Automatic()->CurrentProgram()->Storage1.Program, phase};
    if (phase == Phase::Storage2 && Automatic()->CurrentProgram()->Storage2) {
        return {Automatic()->CurrentProgram()->Storage2->Program, phase};
    }
    return {"", Phase::None};
}

dtos::RunningProgram Modes::CurrentRunningProofingProgram() const {
    if (context.Mode() == Mode::Proofing) return {proofing.RunningSlot(), Phase::None};
    const Phase phase = Status().Phase;
    if (phase == Phase::Thawing) return {Automatic()->CurrentProgram()->Thawing.Program, phase};
    if (phase == Phase::Proofing) return {Automatic()->CurrentProgram()->Proofing.Program, phase};
    return {"", Phase::None};
}

}  // namespace morva::sm
