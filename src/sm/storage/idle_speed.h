#pragma once

#include <array>
#include <optional>

#include "dtos/program.h"
#include "sm/storage/slot_values.h"

namespace morva::sm::storage {

/// The last pauses between two cooling runs, in seconds.
struct IdleHistory {
    static constexpr int Capacity = 10;

    std::array<double, Capacity> Periods{};
    /// The position of the next write.
    int Index = 0;
    /// Goes on counting when the ring is full.
    int SampleCount = 0;
    /// Their exponential moving average, now and at the last change of speed.
    double EMA = 0;
    double LastAdjustmentEMA = 0;

    void Record(double seconds);
    /// The least-squares slope of the periods by their position in the ring.
    double Trend() const;
    /// Of the average since the last change of speed; 0.2 is 20 % longer.
    double Change() const { return (EMA - LastAdjustmentEMA) / LastAdjustmentEMA; }
};

/// Learns the evaporator fan's speed between cooling runs, per program slot: slower while the pauses grow, faster while
/// they shrink.
class IdleSpeed {
public:
    explicit IdleSpeed(SlotValues& saved);

    void Config(dtos::MinMax idleRange, bool learn);
    /// In percent.
    double Speed() const { return speed.value_or(0); }

    void TempSetpointChanged(double t);
    /// The door is open or a defrost runs, which makes the pauses so far worthless.
    void Disturbed();
    void DefrostSkipped() { discardCurrentIdle = false; }

    void CountUndisturbed(double dt) { undisturbedSeconds += dt; }
    void CountIdle(double dt) { idleSeconds += dt; }
    /// Ends the pause and learns from it.
    void CoolingStarted();

private:
    void loadHistory();
    void setHistory(const IdleHistory& next);
    void setSpeed(double percent);
    void resetSpeed();
    void learnFrom(double pause);
    void adjust(double pause);

    SlotValues& saved;
    dtos::MinMax range;
    bool learning = false;
    std::optional<double> speed;
    /// The set point that the speed was learned for.
    std::optional<double> tempSetpoint;
    IdleHistory history;
    /// The store holds `history`: a ring was found there, or has been written.
    bool historyStored = false;
    double idleSeconds = 0;
    double undisturbedSeconds = 0;
    bool discardCurrentIdle = true;
};

}  // namespace morva::sm::storage
