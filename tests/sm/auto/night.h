#pragma once

#include <memory>
#include <optional>

#include "sm/cabinet_test.h"

namespace morva::testing {

using dtos::Phase;

/// Pre-cooling until the door closes, an hour of retarding, two storage climates, four hours of thawing from 2 °C and
/// one of proofing; then the dough is cooled again in two hours and stored.
inline dtos::AutoProgram NightProgram() {
    return {
        .Name = "Rolls",
        .PreCooling = {.T = -2, .Program = "S1"},
        .Retarding = {.T = -1, .Program = "S1", .Proceed = {dtos::ProceedAction::Duration, 3600}},
        .Storage1 = {.T = 0, .Program = "S1"},
        .Storage2 = dtos::AutoStorage2{.T = 2, .H = 85, .Program = "S1", .Duration = 3600},
        .Thawing = {.Curve = dtos::ThawingCurve::Linear, .Factor = 7, .H = 75, .Program = "P1"},
        .Proofing = {.T = 30, .H = 75, .Program = "P1", .Duration = 3600, .OvenStart = 30},
        .Cooling = {.T = 10, .Program = "S1", .Factor = 10},
        .After = dtos::AutoAfter{.Mode = dtos::AfterMode::Storage, .T = 8, .Program = "S1", .AddCoolingCurve = true}};
}

/// A cabinet in Copenhagen that bakes "A1" at six every morning, and whose power can be cut.
class Night {
public:
    /// `start` is "2026-01-05 17:00".
    explicit Night(const char* start, const dtos::AutoProgram& program = NightProgram(),
                   Cabinet::Climate climate = Cabinet::Climate::Held)
        : climate(climate) {
        cabinet->Clock.SetWall(At(start));
        cabinet->WriteProgram("A1", program);
        cabinet->Start(climate);
        cabinet->Configure([](auto& general) { general.System.Tz = zoneName; });
        utils::Must(cabinet->State.UseConfiguredTimezone());
        Schedule([](auto&) {});
    }

    Cabinet* operator->() const { return cabinet.get(); }

    static platform::Timestamp At(const char* local) { return utils::Must(zone().Parse("%Y-%m-%d %H:%M", local)); }
    /// "01-06 06:00:00"
    std::string Now() const { return zone().Format("%m-%d %H:%M:%S", cabinet->Clock.Wall()); }

    /// Saves the schedule of every morning, with a change.
    void Schedule(const std::function<void(dtos::SimpleSchedule&)>& change) {
        dtos::SimpleSchedule schedule{.Days = std::vector(7, dtos::SimpleScheduleDay{"auto", "A1", 6 * 3600})};
        change(schedule);
        utils::Must(cabinet->State.Config.SaveSimpleSchedule(schedule));
        cabinet->Tick();
    }

    /// Into the automatic mode, with the start prompt left to its default.
    void Begin() {
        cabinet->Set("set.MODE", 0);
        cabinet->Run(11s);
    }

    /// An orderly stop and start, as after an update.
    void Restart() {
        cabinet->Shutdown();
        CutPower(0s);
    }

    void CutPower(platform::Duration outage) {
        // The model of the room must come through, even if nothing else is saved.
        utils::Must(cabinet->Control.Simulation.SaveState());
        auto next = std::make_unique<Cabinet>(*cabinet);
        next->Clock.SetWall(platform::Add(next->Clock.Wall(), outage));
        cabinet = std::move(next);
        cabinet->Start(climate);
    }

    Phase RunningPhase() const { return cabinet->Control.Engine.Status().Phase; }
    Mode RunningMode() const { return cabinet->Control.Context.Mode(); }
    bool Reaches(Phase phase) {
        return cabinet->RunUntil([&] { return RunningPhase() == phase; }, 48h);
    }
    void RunTo(const char* local) { cabinet->Run(At(local) - cabinet->Clock.Wall()); }
    dtos::AutoUpdate Update() const { return *cabinet->Clients.Objects.AutoUpdate.Get<dtos::AutoUpdate>(); }

    void Load() {
        cabinet->Set("cur.door_switch", 0);
        cabinet->Set("cur.door_switch", 1);
    }

    LogCapture Log;

private:
    static constexpr const char* zoneName = "Europe/Copenhagen";
    static platform::Zone zone() { return utils::Must(platform::Zone::Load(zoneName)); }

    const Cabinet::Climate climate;
    std::unique_ptr<Cabinet> cabinet = std::make_unique<Cabinet>();
};

}  // namespace morva::testing
