#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "sm/aircycle/pid.h"
#include "sm/aircycle/predictive.h"
#include "sm/devices/devices.h"
#include "utils/average.h"

namespace morva::sm::aircycle {

/// Which of the two has the start of the cycle, and the first claim on it.
enum class Priority { SteamFirst = 1, HeatFirst = 2 };

struct Config {
    aircycle::Priority Priority = Priority::SteamFirst;
    bool EnableHeat = false;
    bool EnableSteam = false;
    double MinSteamTemp = 0;
    /// Without one the air cycle requests nothing.
    std::shared_ptr<const dtos::ProofingProgram> Program;
    /// What the natural-heat model is kept under.
    std::string Slot;
    /// A model that its owner feeds. Without one the air cycle makes and feeds its own.
    std::shared_ptr<PredictiveHeatBlocking> Predictive;
};

/// Shares a cycle of 100 s between the steam and the air heaters, which as a rule are on one fuse. Each gets its share
/// from a PID controller, at opposite ends of the cycle. Owned by the dispatcher.
class Controller {
public:
    /// Hands the program on to the steam pot and the external steam generator, as SetConfig does.
    Controller(const Context& context, Devices& devices, Config config);

    void SetConfig(std::shared_ptr<const dtos::ProofingProgram> program);
    /// Whether an overshoot would be cooled away; SetConfig takes it from the program.
    void AllowCooling(bool allow) { allowCooling = allow; }
    void EnableHeat(bool enable) { config.EnableHeat = enable; }
    void EnableSteam(bool enable) { config.EnableSteam = enable; }
    /// For display only.
    void SetRamping(bool isRamping) { ramping = isRamping; }

    // These hold for the next visit only.
    void SetProjectedCurve(double t, double seconds) { projection = {t, seconds, true}; }
    void SetProjectedSetpoint(double t, double seconds) { projection = {t, seconds, false}; }

    void ResetPIDs();
    void RestartCycle() { cycleTimer = cycleSeconds; }
    void Visit(double dt, double tset, double hset, Visitor& visitor);

    bool CycleStarted() const { return cycleTimer == 0; }
    /// 0 to 1
    double HeatDemand() const { return heat.Demand; }
    bool IsSteamBlocked() const { return steam.Blocked || devices.Steampot.IsBlocked(); }

private:
    static constexpr double cycleSeconds = 100;
    static constexpr double yeltDelaySeconds = 2;

    /// Seconds of the cycle, and so percent.
    struct Shares {
        double Steam = 0;
        double Heat = 0;
    };
    struct Consumer {
        bool Blocked = false;
        bool On = false;
        /// Before the last recomputation.
        bool WasOn = false;
        double Share = 0;
        std::chrono::duration<double> WeakTimer{};

        void Take(double share, bool on);
        bool JustOn() const { return On && !WasOn; }
    };
    struct Steam : Consumer {
        SteamPid Pid;
        bool PotWasInitializing = false;
        /// While it runs, a share that has just ended is not begun again.
        double OvertakeTimer = 0;
    };
    struct Heat : Consumer {
        HeatPid Pid;
        bool HoldingOff = false;
        bool Requested = false;
        double Demand = 0;
        std::optional<std::int64_t> BlockedEnd;
    };
    struct Yelt {
        bool Wanted = false;
        bool Requested = false;
        double Delay = yeltDelaySeconds;
    };

    void feedModel(double dt);
    void advance(double dt);
    void control(double dt, double tset, double hset, Visitor& visitor);
    void recompute(double tset, double hset);
    double steamWanted(double hset);
    double heatWanted(double tset);
    bool heatDelayedByCooling();
    Shares splitSteamFirst(Shares wanted, double hset, bool potBusy) const;
    double roomForHeat(double steamShare, bool potBusy) const;
    void updateAlarms(double dt, double tset, double hset);
    void superviseStrength(Consumer& consumer, double dt, bool weak, std::chrono::minutes limit,
                           alarm::Code code) const;
    void publishStatus(Visitor& visitor) const;

    const Context& context;
    Devices& devices;
    Config config;
    const bool ownsModel;
    bool allowCooling = false;
    bool ramping = false;
    Projection projection;

    double cycleTimer = cycleSeconds;
    std::int64_t cycleStartMillis = 0;
    /// The cycle time of the last recomputation.
    std::optional<double> lastSecond;
    Steam steam;
    Heat heat;
    Yelt yelt;
    /// The pot's current over the last five seconds.
    utils::Summer amps{50};
    /// While it runs, the pot's current is not yet known or has not yet died away.
    double overlapTimer = 0;
};

/// The room's activity as the outputs show it, without steam; cooling lingers for a minute.
Activity ObservedActivity(const Context& context, const Devices& devices);

/// Takes the status off the screen after a tick in which no air cycle has run.
void SleepIfIdle(const Context& context, const Visitor& visitor);

}  // namespace morva::sm::aircycle
