#pragma once

#include <optional>

#include "sm/devices/steampot/procedure.h"
#include "utils/average.h"

namespace morva::sm::devices::steampot {

/// The numbers are shown to the service technician.
enum class Step : std::uint8_t {
    Monitor = 1,
    WaitDoneCooling,
    PostCoolingDelay,
    ToManyWaterAddCycles,
    Emptying,
    Cleaning,
    AddWater,
    AddWater_PreFill,
    AddWater_Fill,
    AddWater_PostFill,
    InitNewFast,
    VerifyEmpty,
    VerifyEmpty_MeassureDone,
    VerifyEmpty_MeassureDone_PostDelay,
    Initialize_Done,
    Initialize_PIDSettling,
    Initialize_Fault,
    FillUntilAnyAmps,
    FillUntilAnyAmps_MeassureDone,
    FillUntilHalfWantedAmps,
    FillUntilHalfWantedAmps_MeassureDone,
    SteamUntilStable,
    SteamUntilStable_Monitor,
    MeasurePower,
    MeasurePower_AfterPreDelay,
    Delay,
};

/// Decides everything that the pot does. The rods' current flows through the water, so it stands in for the level: too
/// little current is answered with a pulse of water, too much with a cleaning.
class StepMachine {
public:
    StepMachine(const Context& context, Pot& pot) : context(context), pot(pot) {}

    void Run(double dt, const Visitor& visitor);

    /// Leaves the wait for the water supply.
    void Reset();
    /// Drops whatever it is doing and monitors again.
    void Abandon();

private:
    /// A current below this is none.
    static constexpr double noAmps = 0.1;
    static constexpr double shortestMeasurementSeconds = 1.5;

    void sampleAmps();
    void runStep(double dt, const Visitor& visitor);

    // Moving on.

    void next(Step to);
    void nextAfter(double seconds, Step to);
    void delayAndThen(Step then, double seconds);
    void fill(Step then, double pauseSeconds);
    void measurePowerAndThen(Step then, double seconds);

    // Normal operation: step_machine.cpp.

    void monitor(double dt, const Visitor& visitor);
    /// True when there is to be no steam in this tick.
    bool startUpkeep(const Visitor& visitor);
    void superviseAmps(double dt, const Visitor& visitor);
    void topUp();
    void waitDoneCooling();
    void postCoolingDelay();
    void waitForWaterSupply();
    void runProcedure(double dt, Procedure::Kind kind);
    void addWater();
    void pulseWaterValve();
    void finishMeasurement();
    /// In seconds of heating; empty when the pot is not to be rinsed at all.
    std::optional<double> secondsUntilCleaning() const;
    bool emptyingDue();
    /// Raises the water-supply alarm when the valve has been pulsed too often in vain.
    bool outOfFills();

    // Filling an empty pot quickly: initialization.cpp.

    void runInitializationStep(double dt);
    void beginInitialization();
    void judgeFirstAmps();
    void judgeHalfAmps();
    void watchStability(double dt);
    void retryLowAmps(Step retry, std::string_view finding);
    void endInitialization(bool filled);

    bool hasAmpsSensor() const;
    double measurementSeconds() const;

    /// Finds a drain valve that leaks, by how soon the water is gone again.
    struct LeakWatch {
        std::optional<platform::Time> LastPowerOk;
        int Count = 0;
    };
    /// Finds water that has become too conductive.
    struct HighAmpsWatch {
        double Ema = 0;
        int Count = 0;
    };
    struct Stability {
        double Total = 0;
        double Steady = 0;
        double PrevAvgAmps = 0;
    };
    /// Where a delay, a water pulse or a measurement leads, and how long it takes.
    struct Detour {
        Step Then = Step::Monitor;
        double Seconds = 0;
    };

    const Context& context;
    Pot& pot;

    Step step = Step::Monitor;
    double stepTimer = 0;
    Detour detour;
    std::optional<Procedure> procedure;

    utils::Summer amps;
    bool rodsWereOn = false;
    bool needsInit = false;
    double blockTimer = 0;
    double doorOpenTime = 0;
    int fillCount = 0;
    int lowAmpsCount = 0;
    LeakWatch leak;
    HighAmpsWatch highAmps;
    Stability stability;
};

}  // namespace morva::sm::devices::steampot
