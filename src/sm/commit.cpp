/*
 * Passes a copy of one tick's wishes through a chain of layers and then writes what is left to the
 * outputs. The order of the layers matters, as a later one overrides an earlier one and the
 * emergency stop at the end blanks everything. The heaters of the defrost take a separate way,
 * through a staggering object that lives from tick to tick and is dropped when they must go out at
 * once. AllOff() skips the layers and writes empty wishes.
 */
#include "sm/commit.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace morva::sm {
namespace {

constexpr double noOverride = -1;
constexpr double heaterStaggerSeconds = 0.5;

void stopColdAir(Visitor& wishes) {
    wishes.Cooling = wishes.FanFixed = false;
    wishes.FanRegulated = wishes.DualAirFanSpeed = 0;
}

void makeWayForWork(Visitor& wishes) {
    stopColdAir(wishes);
    wishes.AirCurtainFanSpeed = 0;
    wishes.Light = true;
}

// Cooling and the fans keep their wishes, so an overheated room can still be cooled.
void stopAllHeat(Visitor& wishes) {
    wishes.Heat = wishes.FloorHeat = wishes.SubFloorHeat = wishes.DoorFrameHeat = false;
    wishes.Steam = wishes.SteamExternal = wishes.YeltSteam = false;
    wishes.DefrostHeat = {};
}

// An input that is not mapped counts as not tripped, so a cabinet without it can still cool.
bool isTripped(const switchboard::Value& input) {
    return input.IsMapped() && input.GetBool();
}

// Only exactly -1 means no override. Other values are clamped: -5 gives 0 and 130 gives 100. An
// override of 0 is a real one and stops the fan.
std::optional<double> speedOf(const switchboard::Value& fanOverride) {
    return fanOverride.Get() == noOverride ? std::nullopt : std::optional(std::clamp(fanOverride.Get(), 0.0, 100.0));
}

}  // namespace

void OutputCommit::Commit(Visitor wishes, double dt) {
    // Taken first, because a layer may blank the record.
    const bool overheating = wishes.RoomOverheating;
    const bool emergencyStop = wishes.EmergencyStop;
    const bool workmode = wishes.Meta.WorkmodeActive;
    const bool off = context.Mode() == Mode::Off;
    const bool stoppedByDoor = !context.Data.DoorClosed.GetBool() && !wishes.RunWhileDoorOpen;
    context.Data.StoppedByDoor.SetBool(stoppedByDoor);
    outputs.SetBool(context.Data.DefrostActive, wishes.DefrostActive);

    // RunWhileDoorOpen keeps the cooler going even in Off. RunFreezer outweighs StopCooler but not
    // Off.
    if (!wishes.RunWhileDoorOpen && (off || (wishes.StopCooler && !wishes.RunFreezer))) stopCooler(wishes);
    if (stoppedByDoor) cutOffAtDoor(wishes);
    if (workmode) makeWayForWork(wishes);
    inhibitCooling(wishes);
    // Without the room sensor there is no temperature to regulate by, in either direction.
    if (context.Alarms.Has(alarm::Code::RoomTemperatureSensorFault)) wishes.Heat = wishes.Cooling = false;
    if (overheating) stopAllHeat(wishes);
    // Has to follow the layers that set the fans to zero, or the speeds under test would be lost.
    if (off) overrideFans(wishes, workmode);
    // Last of all, so that neither a fan override nor the work light survives it.
    if (emergencyStop) wishes = {};

    write(wishes);
    if (overheating || emergencyStop) {
        // Goes past the staggering and writes zeros to the heaters directly.
        putOutDefrostHeaters();
    } else {
        switchDefrostHeaters(wishes, dt);
    }
}

void OutputCommit::AllOff() {
    write({});
    outputs.Set(context.Data.DefrostActive, 0);
    putOutDefrostHeaters();
}

// Starts from blank wishes and copies back what may go on, so a field newly added to Visitor is
// stopped here until it is named. The defrost heaters are among what is dropped.
void OutputCommit::stopCooler(Visitor& wishes) const {
    // The Yelt generator minds the door itself, and finishes an emptying that it has begun.
    Visitor kept{.Light = wishes.Light,
                 .SubFloorHeat = wishes.SubFloorHeat,
                 .YeltSteam = wishes.YeltSteam,
                 .YeltEmptying = wishes.YeltEmptying,
                 .TimerExpired = wishes.TimerExpired};
    // In Off these four stop as well.
    if (context.Mode() != Mode::Off) {
        kept.BlastFan = wishes.BlastFan;
        kept.AirCurtainFanSpeed = wishes.AirCurtainFanSpeed;
        kept.SwitchSuctionLine = wishes.SwitchSuctionLine;
        kept.OvenOn = wishes.OvenOn;
    }
    // A pot that measured its level with the rods cut off would be filled until it ran over.
    if (steampot.IsInitializing() && !context.Alarms.Has(alarm::Code::PhaseFault)) {
        kept.Steam = wishes.Steam;
        kept.SteamWaterIn = wishes.SteamWaterIn;
        kept.SteamWaterOut = wishes.SteamWaterOut;
    }
    wishes = kept;
}

void OutputCommit::cutOffAtDoor(Visitor& wishes) const {
    wishes.Heat = wishes.UV = wishes.SteamExternal = false;
    // A running freezer keeps its cold air although the door is open.
    if (!wishes.RunFreezer) stopColdAir(wishes);
    // As in stopCooler(), a pot that is still initializing keeps its rods.
    if (!steampot.IsInitializing()) wishes.Steam = false;
}

void OutputCommit::inhibitCooling(Visitor& wishes) const {
    const auto& circuit = context.Data.Cooling;
    const bool inhibited = isTripped(circuit.HighPressureAlarm) || isTripped(circuit.CompressorSafetyCircuitOk);
    if (inhibited) wishes.Cooling = false;
    context.Data.CoolingInhibited.SetBool(inhibited);
}

void OutputCommit::overrideFans(Visitor& wishes, bool workmode) const {
    if (const auto speed = speedOf(context.Data.FanSpeedOverride))
        wishes.FanRegulated = wishes.DualAirFanSpeed = *speed;
    // In work mode the air curtain stays at the zero that makeWayForWork() gave it, while the
    // other fans still follow their override.
    if (const auto speed = speedOf(context.Data.AirCurtainFanSpeedOverride); speed && !workmode) {
        wishes.AirCurtainFanSpeed = *speed;
    }
}

// Sets each of these outputs on every call, wished or not, so a wish that is not renewed goes out
// by itself on the next tick.
void OutputCommit::write(const Visitor& wishes) const {
    switchboard::TheData& data = context.Data;
    outputs.SetBool(data.UVLight, wishes.UV);
    data.Setpoints.Lights.SetBool(wishes.Light);
    outputs.SetBool(data.FanFixedSpeed, wishes.FanFixed);
    outputs.Set(data.FanRegulated, wishes.FanRegulated);
    outputs.Set(data.DualAirFanSpeed, wishes.DualAirFanSpeed);
    outputs.Set(data.SF.BlastFan, wishes.BlastFan);
    // The fixed-speed output follows any speed other than zero.
    outputs.SetBool(data.SF.BlastFanFixed, wishes.BlastFan != 0);
    outputs.Set(data.AirCurtainFanSpeed, wishes.AirCurtainFanSpeed);
    outputs.SetBool(data.FloorHeatOn, wishes.FloorHeat);
    outputs.SetBool(data.SubFloorHeatOn, wishes.SubFloorHeat);
    outputs.SetBool(data.DoorFrameHeatOn, wishes.DoorFrameHeat);
    outputs.SetBool(data.HeatOn, wishes.Heat);
    outputs.SetBool(data.CoolingOn, wishes.Cooling);
    outputs.SetBool(data.Cooling.SwitchSuctionLine, wishes.SwitchSuctionLine);
    outputs.SetBool(data.OvenOn, wishes.OvenOn);
    outputs.SetBool(data.SteamOn, wishes.Steam);
    outputs.SetBool(data.SteamWaterInOn, wishes.SteamWaterIn);
    outputs.SetBool(data.SteamWaterOutOn, wishes.SteamWaterOut);
    // External steam is held back while the pot is being cleaned or emptied, whatever the wishes
    // say.
    outputs.SetBool(data.SteamExternal, wishes.SteamExternal && !steampot.IsCleaningOrEmptying());
    outputs.SetBool(data.YeltSteamSignal, wishes.YeltSteam);
    outputs.SetBool(data.YeltEmptying, wishes.YeltEmptying);
    outputs.SetBool(data.ExternalAlarm, wishes.ExternalAlarm);
    outputs.SetBool(data.TimerExpired, wishes.TimerExpired);
}

void OutputCommit::switchDefrostHeaters(const Visitor& wishes, double dt) {
    switchboard::TheData& data = context.Data;
    const auto evaporators = data.FittedEvaporators();
    // The defrost has them to itself while it runs.
    const bool heatRoom = data.EvapHeatAsRoomAirHeat.GetBool() && context.Objects.DefrostStatus.IsNil();
    const bool restart = wishes.DefrostHeat.Restart || heatRoom != std::exchange(heatingRoom, heatRoom);

    // The two extra are the drain and the drip tray: with three evaporators there are five
    // heaters. Another count means that the fitted evaporators have changed, so all go out and the
    // list is built anew.
    if (defrostHeaters && defrostHeaters->Len() != evaporators.size() + 2) putOutDefrostHeaters();
    if (!defrostHeaters) {
        std::vector<switchboard::Output*> heaters;
        for (auto& evaporator : evaporators) heaters.push_back(&evaporator.Heating);
        heaters.push_back(&data.DrainHeatSignal);
        heaters.push_back(&data.DripTrayHeatSignal);
        defrostHeaters.emplace(outputs, heaters, heaterStaggerSeconds, context.Random);
    } else if (restart) {
        defrostHeaters->Reset();
    }

    for (std::size_t i = 0; i < evaporators.size(); ++i) {
        // Heat is read after the layers, so an open door or a sensor fault also ends room heating
        // through the evaporators.
        const bool roomHeat = heatRoom && wishes.Heat && evaporators[i].UseHeatAsRoomAirHeat;
        // The wishes are indexed by position among the fitted evaporators, and at() throws if more
        // are fitted than the wishes have room for.
        defrostHeaters->SetBool(evaporators[i].Heating, wishes.DefrostHeat.Evaporators.at(i) || roomHeat);
    }
    defrostHeaters->SetBool(data.DrainHeatSignal, wishes.DefrostHeat.Drain);
    defrostHeaters->SetBool(data.DripTrayHeatSignal, wishes.DefrostHeat.DripTray);
    defrostHeaters->Update(dt);
}

void OutputCommit::putOutDefrostHeaters() {
    // Made afresh when next they are wanted, so that they come on one at a time again.
    defrostHeaters.reset();
    // Goes over all evaporators, not just the fitted ones, so that one no longer fitted is put out
    // too.
    for (auto& evaporator : context.Data.Evaporators) outputs.Set(evaporator.Heating, 0);
    outputs.Set(context.Data.DrainHeatSignal, 0);
    outputs.Set(context.Data.DripTrayHeatSignal, 0);
}

}  // namespace morva::sm
