#include "sm/storage/controller.h"

#include "sm/shared/formulas.h"
#include "sm/storage/step_machine.h"
#include "utils/log.h"

namespace morva::sm::storage {

Controller::Controller(const Context& context, Devices& devices, defrost::Experience& experience,
                       const StorageOptions& options)
    : lightOn(options.Light.value_or(false)),
      fanLearning(options.FanLearning),
      climate(context, devices, options),
      variant(NewVariant(climate)),
      defrost(climate, experience, options.NoDefrost),
      freezerRule(climate),
      safetyInputs(context),
      subFloorHeating(context.DataDir),
      airCurtain(context),
      yeltSteam(context) {
    applyProgram();
}

void Controller::Entering() {
    configureCooler();
    defrost.Enter();
    subFloorHeating.Reset();
    variant->Reset();
}

void Controller::Leaving() {
    defrost.Leave();
    yeltSteam.Reset();
    climate.Devices.ExtSteam.Config(nullptr);
    subFloorHeating.Reset();
    variant->Reset();
}

void Controller::ReplaceConfig(const Program& old, const Program& next) {
    if (IsSame(old, climate.Program)) {
        replaceProgram(As<dtos::StorageProgram>(next));
    } else if (IsSame(old, climate.HumidityProgram)) {
        setHumidityProgram(As<dtos::ProofingProgram>(next));
        configureDevices();
    } else {
        defrost.ReplaceConfig(old, next);
    }
}

void Controller::Setpoints(double t, double h) {
    if (t != climate.TSet) {
        climate.Fan.Idle.TempSetpointChanged(t);
        climate.Devices.Cooler.SkipMinRunTime();
    }
    climate.TSet = t;
    climate.HSet = LimitHumidity(h, climate.Context.Config.General()->Storage.HumidityRange);
    publishSetpoints(t);
}

void Controller::Visit(double dt, Visitor& visitor) {
    const dtos::StorageProgram& program = *climate.Program;

    followOperatorSetpoints();
    climate.Devices.ExtSteam.SetPoint(climate.HSet);
    defrost.BeginTick(dt);
    const Step step = StepMachine(climate, *variant, defrost, visitor).Run(dt);

    if (climate.Traits.UVLight) visitor.UV = program.UVLight;
    freezerRule.Visit(dt, visitor);
    climate.Compressor.Observe(visitor);
    variant->VisitFan(dt, visitor, step);
    safetyInputs.Visit(dt);

    const double effectiveTSet = variant->EffectiveTSet();
    publishSetpoints(effectiveTSet);
    visitor.SwitchSuctionLine = effectiveTSet < program.SuctionSwitchTemp;

    airCurtain.Visit(visitor);
    yeltSteam.Visit(dt, visitor);
    if (program.SubFloorHeat) subFloorHeating.Visit(dt, visitor);
}

Result<> Controller::Command(std::string_view text) {
    if (auto answer = defrost.HandleCommand(text)) return *answer;
    if (auto answer = variant->HandleCommand(text)) return *answer;
    return StorageController::Command(text);
}

void Controller::replaceProgram(std::shared_ptr<const dtos::StorageProgram> next) {
    if (!next) {
        Logf("[storage] WARNING: ReplaceConfig: new program is nil, skipping");
        return;
    }
    const bool otherType = next->Type != climate.Program->Type;
    climate.Program = std::move(next);
    if (otherType) {
        variant->Reset();
        variant = NewVariant(climate);
    }
    applyProgram();
}

void Controller::applyProgram() {
    const dtos::StorageProgram& program = *climate.Program;
    setHumidityProgram(HasHumidityControl()
                           ? climate.Context.Main.GetProgram<dtos::ProofingProgram>(program.SteamSettingsProgram)
                           : nullptr);
    // Before the set points: a new set point restarts the fan's learning from the middle of its range.
    configureDevices();
    if (program.Setpoints.Fixed) Setpoints(program.Setpoints.T, program.Setpoints.H);
    climate.Data.Setpoints.Fixed.SetBool(IsLocked(program.Setpoints));
    defrost.Configure();
}

void Controller::setHumidityProgram(std::shared_ptr<const dtos::ProofingProgram> program) {
    climate.HumidityProgram = program;
    climate.HumidityFan.reset();
    if (program) climate.HumidityFan.emplace(climate.Context).Config(program->FanSpeedIdle, program->FanSpeedCooling);
    climate.Air.SetConfig(variant->AdjustAircycleConfig());
    yeltSteam.Config(std::move(program));
}

void Controller::configureDevices() {
    const dtos::StorageProgram& program = *climate.Program;
    Devices& devices = climate.Devices;
    devices.Light.Config({.AlwaysOn = lightOn, .OnTime = program.DoorLightOnTime});
    devices.Door.Config({.BeepAfter = program.DoorBeepAfter, .DelayStopCooler = program.FreezerDelayStop});
    devices.DoorFrameHeater.Config(program.DoorFrameHeat);
    devices.FloorHeater.Config(climate.Traits.FloorHeat ? program.FloorHeatIntensity : 0);
    configureCooler();
    climate.Fan.Config(program, fanLearning && !climate.Traits.NoBestFitFanSpeed);
    airCurtain.Config({.Active = program.AirCurtainActive,
                       .FanSpeed = program.AirCurtainFanSpeed,
                       .StopDuringDefrost = program.AirCurtainStopDuringDefrost});
}

void Controller::configureCooler() {
    const dtos::StorageProgram& program = *climate.Program;
    climate.Devices.Cooler.Config({.Delay = static_cast<double>(program.DelayStartCompressor),
                                   .MinTime = program.MinTimeCompressor,
                                   .SafeStartThreshold = program.SafeStartThreshold,
                                   .SafeStartDutyCycle = program.SafeStartDutyCycle,
                                   .IsDC = climate.Traits.DC});
}

void Controller::followOperatorSetpoints() {
    if (climate.Context.Mode() != Mode::Storage || IsLocked(climate.Program->Setpoints)) return;
    climate.TSet = climate.Data.Setpoints.Storage.TSet.Get();
    // The table may hold what a restore or an older version put there.
    climate.HSet = LimitHumidity(climate.Data.Setpoints.Storage.HSet.Get(),
                                 climate.Context.Config.General()->Storage.HumidityRange);
}

void Controller::publishSetpoints(double t) {
    climate.Data.EffectiveTSet.Set(RoundToTenth(t));
    if (HasHumidityControl()) climate.Data.EffectiveHSet.Set(climate.HSet);
}

}  // namespace morva::sm::storage
