#include "sm/simulation/simulation.h"

#include <algorithm>
#include <vector>

#include "diskwrite/writer.h"
#include "sm/shared/formulas.h"
#include "sm/simulation/models.h"
#include "sm/simulation/refrigeration.h"
#include "utils/log.h"

namespace morva::sm::simulation {
namespace {

/// The models are integrated in plain steps, which a longer one would make unstable.
constexpr double longestStepSeconds = 2;
constexpr double tempSensorLagSeconds = 26.05;
constexpr double humiditySensorLagSeconds = 8.68;

struct ClimateState {
    double RoomTemp = 0;
    double AbsoluteHumidity = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&ClimateState::RoomTemp, "RoomTemp"),
                          Field(&ClimateState::AbsoluteHumidity, "AbsoluteHumidity")};
    }
};

// From a wilder value the model would take days to come back.

double plausibleTemp(double temp) {
    return std::clamp(temp, -60.0, 100.0);
}

double plausiblePercent(double percent) {
    return std::clamp(percent, 0.0, 100.0);
}

double airflow(const switchboard::Value& fan) {
    return plausiblePercent(fan.Get()) / 100;
}

Actuators readActuators(const switchboard::TheData& data) {
    Actuators actuators{.AirHeater = data.HeatOn.GetBool() && data.HeatOn.IsMapped(),
                        .FloorHeat = data.FloorHeatOn.GetBool(),
                        .Cooling = data.CoolingOn.GetBool(),
                        .Dehumidifying = data.Dehumidify.GetBool(),
                        .SteamRods = data.SteamOn.GetBool(),
                        .WaterInlet = data.SteamWaterInOn.GetBool(),
                        .WaterDrain = data.SteamWaterOutOn.GetBool(),
                        .ExternalSteam = data.SteamExternal.GetBool() || data.YeltSteamSignal.GetBool(),
                        .DoorOpen = !data.DoorClosed.GetBool(),
                        .BlastFan = airflow(data.SF.BlastFan)};
    for (std::size_t i = 0; i < actuators.CoilHeaters.size(); ++i)
        actuators.CoilHeaters[i] = data.Evaporators[i].Heating.GetBool();

    actuators.CoilAirflow = actuators.HeaterAirflow = actuators.RoomAirflow = airflow(data.FanRegulated);
    if (data.DualAirFanSpeed.IsMapped()) {
        actuators.HeaterAirflow = airflow(data.DualAirFanSpeed);
        actuators.RoomAirflow = std::min(actuators.CoilAirflow + 0.8 * actuators.HeaterAirflow, 1.0);
    }
    return actuators;
}

std::size_t coilCount(const switchboard::TheData& data) {
    return data.NumEvaps == 0 && data.CoolingOn.IsMapped() ? 2 : data.FittedEvaporators().size();
}

}  // namespace

struct Simulation::Cabinet {
    simulation::Noise Noise;
    simulation::Room Room;
    simulation::AirHeater AirHeater;
    FloorHeating Floor;
    std::vector<Coil> Coils;
    simulation::SteamPot SteamPot;
    simulation::Compressor Compressor;
    simulation::Envelope Envelope;
    simulation::Dough Dough;
    simulation::Probe Probe;
    double SensedTemp = 0;
    double SensedHumidity = 0;

    /// The room and all that is slow to follow it.
    void SoakAt(double temp) {
        Room.Temp = SensedTemp = Envelope.WallTemp = Dough.Temp = Probe.Temp = temp;
        Room.PendingChange = 0;
    }

    /// A new count gives clean coils; those that are added have the room's temperature.
    void FitCoils(std::size_t count) {
        if (count == Coils.size()) return;
        std::vector<Coil> fitted;
        for (std::size_t i = 0; i < count; ++i) fitted.emplace_back(i, i < Coils.size() ? Coils[i].Temp() : Room.Temp);
        Coils = std::move(fitted);
    }

    void Step(double dt, const Actuators& actuators, bool hasProbe) {
        AirHeater.Step(dt, actuators, Room);
        Floor.Step(dt, actuators, Room);
        for (Coil& coil : Coils) coil.Step(dt, actuators, Room, Noise);
        SteamPot.Step(dt, actuators, Room, Noise);
        StepExternalSteam(dt, actuators, Room);
        Compressor.Step(dt, actuators, Coils, Room);
        Envelope.Step(dt, actuators, actuators.Cooling && Compressor.Running() ? Compressor.SensibleCapacity(Room) : 0,
                      Room);
        Dough.Step(dt, actuators, Room);
        if (hasProbe) Probe.Step(dt, actuators, Room);
        Room.Mix(dt);

        SensedTemp += dt / (tempSensorLagSeconds + dt) * (Room.Temp - SensedTemp);
        SensedHumidity += dt / (humiditySensorLagSeconds + dt) * (Room.RelativeHumidity() - SensedHumidity);
    }
};

Simulation::Simulation(const Context& context, diskwrite::Writer& writer)
    : context(context), stateFile(context.DataDir / "simulation_state.toml", writer, context.Clock) {}

Simulation::~Simulation() = default;

void Simulation::Run(double dt) {
    if (dt > longestStepSeconds) return;
    if (!cabinet) begin();
    cabinet->FitCoils(coilCount(context.Data));
    cabinet->Step(dt, readActuators(context.Data), context.Data.SF.Probe.IsMapped());
    writeReadings();
}

void Simulation::Begin() {
    if (cabinet) return;
    begin();
    cabinet->FitCoils(coilCount(context.Data));
    writeReadings();
}

void Simulation::begin() {
    switchboard::TheData& data = context.Data;
    cabinet = std::make_unique<Cabinet>(Noise(static_cast<unsigned>(context.Random())));

    ClimateState saved;
    if (stateFile.Load(saved) == files::Condition::Whole) {
        cabinet->SoakAt(plausibleTemp(saved.RoomTemp));
        cabinet->Room.AbsoluteHumidity = saved.AbsoluteHumidity;
        cabinet->Room.CapHumidity(0);
    } else {
        Logf("[simulate] Failed to decode {}: {}", utils::Quote(stateFile.Name().native()), *stateFile.Fault());
        cabinet->SoakAt(plausibleTemp(data.T.Get()));
        cabinet->Room.SetRelativeHumidity(plausiblePercent(data.HReal.Get()));
    }
    cabinet->SensedHumidity = cabinet->Room.RelativeHumidity();

    // The readings of a cabinet at rest. Its outputs are the commit's.
    for (switchboard::Value* value :
         {&data.SteampotAmps, &data.Cooling.CompressorOn, &data.Cooling.CompressorSafetyCircuitOk,
          &data.Cooling.HighPressureAlarm, &data.DefrostSafetyCircuitOk}) {
        value->Set(0);
    }
}

void Simulation::writeReadings() const {
    switchboard::TheData& data = context.Data;
    for (std::size_t i = 0; i < cabinet->Coils.size(); ++i) {
        data.Evaporators[i].Temp.Set(RoundToTenth(cabinet->Coils[i].Temp()));
    }
    data.SteampotAmps.Set(RoundToTenth(cabinet->SteamPot.Amps()));
    data.Cooling.CompressorOn.SetBool(cabinet->Compressor.Running());
    if (data.SF.Probe.IsMapped()) data.SF.Probe.Set(RoundToTenth(cabinet->Probe.Temp));
    data.T.Set(RoundToTenth(cabinet->SensedTemp));
    data.HReal.Set(RoundToTenth(cabinet->SensedHumidity));
}

void Simulation::SetValue(std::string_view id, double value) {
    if (!cabinet || !context.Data.Simulate.GetBool()) return;

    if (id == context.Data.T.HmiId()) {
        const double temp = plausibleTemp(value);
        Logf("[simulate] External temperature set: T={:.1f}°C", temp);
        cabinet->SoakAt(temp);
        cabinet->SteamPot.Jump(temp);
        cabinet->AirHeater.ElementTemp = temp;
        for (Coil& coil : cabinet->Coils) coil.Jump(temp);
    } else if (id == context.Data.HReal.HmiId()) {
        const double humidity = plausiblePercent(value);
        Logf("[simulate] External humidity set: RH={:.2f}%", humidity);
        cabinet->SensedHumidity = humidity;
        cabinet->Room.SetRelativeHumidity(humidity);
        for (Coil& coil : cabinet->Coils) {
            if (humidity > 50 && coil.Temp() < 0) coil.AddFrost(0.1);
        }
    }
}

Result<> Simulation::SaveState() {
    if (!cabinet) return {};
    return stateFile.Save(ClimateState{cabinet->Room.Temp, cabinet->Room.AbsoluteHumidity});
}

}  // namespace morva::sm::simulation
