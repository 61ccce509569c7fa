#pragma once

#include <array>

#include "switchboard/table.h"

namespace morva::sm {

/// What the controllers want in one tick. The engine makes a fresh one, hands it from controller to controller in a
/// fixed order, and commits it to the outputs after the safety layers have had their say.
struct Visitor {
    // Wishes that steer the safety layers.

    /// The door has stood open for longer than the stop delay.
    bool StopCooler = false;
    /// Cooling and its fans go on although the door is open.
    bool RunFreezer = false;
    /// The door cuts nothing off.
    bool RunWhileDoorOpen = false;

    // Requests that a device controller turns into outputs.

    bool RequestCooling = false;
    bool RequestSteam = false;
    bool RequestYeltSteam = false;

    // Outputs. Speeds are in percent.

    bool Heat = false;
    bool UV = false;
    bool Light = false;
    bool FanFixed = false;
    double FanRegulated = 0;
    double DualAirFanSpeed = 0;
    double BlastFan = 0;
    double AirCurtainFanSpeed = 0;
    bool DoorFrameHeat = false;
    bool FloorHeat = false;
    bool SubFloorHeat = false;
    bool Cooling = false;
    bool SwitchSuctionLine = false;
    bool OvenOn = false;
    bool Steam = false;
    bool SteamWaterIn = false;
    bool SteamWaterOut = false;
    bool SteamExternal = false;
    bool YeltSteam = false;
    bool YeltEmptying = false;
    bool ExternalAlarm = false;
    bool TimerExpired = false;

    /// The heaters of a defrost. The commit switches them on one at a time, and off at once.
    struct {
        /// By evaporator, from the first.
        std::array<bool, switchboard::MaxEvaporators> Evaporators{};
        bool Drain = false;
        bool DripTray = false;
        /// A new phase begins: every heater goes off before any comes on again.
        bool Restart = false;
    } DefrostHeat;

    // Indications, which no safety layer switches off.

    bool DefrostActive = false;

    // Set by the engine before the first controller, for the safety layers.

    bool RoomOverheating = false;
    bool EmergencyStop = false;

    /// What the controllers tell each other.
    struct {
        /// A timer keeps the cold and the draught away from people who work in the room.
        bool WorkmodeActive = false;
        bool WaitingOnDoor = false;
        /// The dough cannot do without steam now, so the rinsing interval must wait.
        bool PreventSteampotCleaning = false;
        bool AirCyclePublished = false;
    } Meta;
};

}  // namespace morva::sm
