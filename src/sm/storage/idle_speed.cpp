/*
 * Adjusts a fan speed in small steps from the length of the pauses between cooling runs, and
 * stores speed and history so that learning resumes after a restart. Config has to come first, as
 * it gives the range and a starting speed. The counters then grow by ticks until CoolingStarted
 * ends the pause and, if conditions have been steady for over an hour, passes it to learnFrom,
 * which records it and lets adjust decide on a step. A new set point resets both speed and
 * history, a disturbance the history alone.
 */
#include "sm/storage/idle_speed.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "utils/log.h"

namespace morva::sm::storage {
namespace {

constexpr double changeThreshold = 0.15;

/// Percentage points to add to the speed; empty when the pauses show no clear picture.
std::optional<double> speedStep(const IdleHistory& history, double pause) {
    const double trend = history.Trend();
    if (trend > 0.5 && history.Change() > changeThreshold) {
        const double step = trend > 2 ? 4 : 2;
        Logf("[storage/fan] Idle times increasing (trend: {:.2f}) - reducing speed by {:.1f}", trend, step);
        return -step;
    }
    if (trend < -0.5 && history.Change() < -changeThreshold) {
        const double step = trend < -2 ? 2 : 1;
        Logf("[storage/fan] Idle times decreasing (trend: {:.2f}) - increasing speed by {:.1f}", trend, step);
        return step;
    }
    if (pause < 0.7 * history.EMA) {
        Logf("[storage/fan] Current idle much shorter than EMA - increasing speed by 1.5");
        return 1.5;
    }
    return std::nullopt;
}

}  // namespace

void IdleHistory::Record(double seconds) {
    Periods.at(Index) = seconds;
    Index = (Index + 1) % Capacity;
    // The sum is formed in double, so that a count at the limit of int does not overflow.
    SampleCount = utils::ToInt(SampleCount + 1.0);
    // An average of 0 stands for no sample yet. The first one sets both averages, since Change()
    // divides by the older. Later, an average of 100 s and a pause of 200 s give 130 s.
    if (EMA == 0) {
        EMA = LastAdjustmentEMA = seconds;
    } else {
        EMA = 0.7 * EMA + 0.3 * seconds;
    }
}

double IdleHistory::Trend() const {
    const int n = std::min(SampleCount, Capacity);
    double sumX = 0;
    double sumY = 0;
    double sumXY = 0;
    double sumXX = 0;
    for (int x = 0; x < n; ++x) {
        sumX += x;
        sumY += Periods.at(x);
        sumXY += x * Periods.at(x);
        sumXX += x * x;
    }
    // Needs at least two samples, or the divisor is 0; learnFrom asks for five. Periods of 100,
    // 110, 120, 130 and 140 s give (5 * 1300 - 10 * 600) / 50 = 10 s per position.
    return (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
}

IdleSpeed::IdleSpeed(SlotValues& saved)
    : saved(saved), speed(saved.Get<double>("BestFitFanSpeed")), tempSetpoint(saved.Get<double>("TempSetpoint")) {
    loadHistory();
}

void IdleSpeed::Config(dtos::MinMax idleRange, bool learn) {
    range = idleRange;
    learning = learn;
    if (!speed) resetSpeed();
    if (!learning) return;

    const auto learnedIn = saved.Get<dtos::MinMax>("FanSpeedIdle");
    // Without a stored range the speed is kept and the range merely noted; a different one sends
    // the speed back to the middle, 40 for a range of 20 to 60.
    if (learnedIn == range) return;
    if (learnedIn) {
        Logf("[storage/fan] Resetting best fan speed calc due to fan-speed-idle range change");
        resetSpeed();
    }
    saved.Set("FanSpeedIdle", range);
}

void IdleSpeed::TempSetpointChanged(double t) {
    undisturbedSeconds = 0;
    // While learning is off the old set point stays, so that a change made meanwhile is noticed at
    // the first call after learning is back on.
    if (!learning || tempSetpoint == t) return;

    saved.Set("TempSetpoint", t);
    if (tempSetpoint) {
        Logf("[storage/fan] Resetting best fan speed calc due to temp setpoint change");
        resetSpeed();
        discardCurrentIdle = true;
        setHistory({});
    }
    tempSetpoint = t;
}

void IdleSpeed::Disturbed() {
    undisturbedSeconds = 0;
    setHistory({});
}

void IdleSpeed::CoolingStarted() {
    constexpr double settleSeconds = 3600;

    const double pause = std::exchange(idleSeconds, 0);
    // Each start within the first hour marks the next pause as well. With starts 50, 70 and 90
    // minutes after a disturbance, the pause ending at 70 is discarded and the one ending at 90 is
    // learned from.
    if (undisturbedSeconds <= settleSeconds) {
        discardCurrentIdle = true;
    } else if (learning) {
        learnFrom(pause);
    }
}

void IdleSpeed::loadHistory() {
    IdleHistory stored;
    const auto periods = saved.Get<std::vector<double>>("IdleHistory");
    stored.Index = saved.Get<int>("IdleHistoryIndex").value_or(0);
    stored.SampleCount = saved.Get<int>("IdleSampleCount").value_or(0);
    stored.EMA = saved.Get<double>("IdleEMA").value_or(0);
    stored.LastAdjustmentEMA = saved.Get<double>("LastAdjustmentEMA").value_or(0);

    const bool isRing = periods && periods->size() == stored.Periods.size() && stored.Index >= 0 &&
                        stored.Index < IdleHistory::Capacity && stored.SampleCount >= 0;
    // Whatever is not a usable ring is ignored; `historyStored` then stays false, which makes the
    // next setHistory write every field.
    if (!isRing || stored.EMA <= 0) return;
    std::ranges::copy(*periods, stored.Periods.begin());
    if (stored.LastAdjustmentEMA <= 0) stored.LastAdjustmentEMA = stored.EMA;
    history = stored;
    historyStored = true;
}

// An open door resets the history on every tick, and every value stored is a write to the SD card.
void IdleSpeed::setHistory(const IdleHistory& next) {
    const bool all = !std::exchange(historyStored, true);
    const auto update = [&](auto IdleHistory::* field, std::string_view name) {
        if (!all && history.*field == next.*field) return;
        history.*field = next.*field;
        saved.Set(name, next.*field);
    };
    update(&IdleHistory::Periods, "IdleHistory");
    update(&IdleHistory::Index, "IdleHistoryIndex");
    update(&IdleHistory::SampleCount, "IdleSampleCount");
    update(&IdleHistory::EMA, "IdleEMA");
    update(&IdleHistory::LastAdjustmentEMA, "LastAdjustmentEMA");
}

void IdleSpeed::setSpeed(double percent) {
    // An empty speed differs from any number, so the first one is stored too.
    if (std::exchange(speed, percent) != percent) saved.Set("BestFitFanSpeed", percent);
}

void IdleSpeed::resetSpeed() {
    setSpeed(std::midpoint<double>(range.Min, range.Max));
}

void IdleSpeed::learnFrom(double pause) {
    constexpr double shortestPause = 30;
    constexpr int minSamples = 5;

    if (std::exchange(discardCurrentIdle, false)) {
        Logf("[storage/fan] Discarding current idle time for best fit fan speed calculation");
        return;
    }
    if (!historyStored) setHistory({});
    if (pause < shortestPause) {
        Logf("[storage/fan] Ignoring short idle period: {:.1f}s", pause);
        return;
    }
    // Works on a copy, because setHistory finds the fields to store by comparing with the current
    // history.
    IdleHistory next = history;
    next.Record(pause);
    setHistory(next);
    if (history.SampleCount < minSamples) {
        Logf("[storage/fan] Collecting samples ({}/{}), EMA: {:.1f}s", history.SampleCount, minSamples, history.EMA);
        return;
    }
    Logf("[storage/fan] Idle: {:.1f}s, EMA: {:.1f}s, Trend slope: {:.2f}, EMA change: {:.1f}%", pause, history.EMA,
         history.Trend(), 100 * history.Change());
    adjust(pause);
}

void IdleSpeed::adjust(double pause) {
    // With 100 s at the last adjustment, an average of 110 s changes nothing, while 120 s may.
    if (std::abs(history.Change()) < changeThreshold) {
        Logf("[storage/fan] Change below hysteresis threshold ({:.1f}%), no adjustment", 100 * changeThreshold);
        return;
    }
    const std::optional<double> step = speedStep(history, pause);
    if (!step) return;

    // The average becomes the new reference even if the range then leaves the speed as it is, so
    // another step needs a further change of 15 %.
    IdleHistory next = history;
    next.LastAdjustmentEMA = next.EMA;
    setHistory(next);

    const double before = Speed();
    setSpeed(*step < 0 ? std::max<double>(before + *step, range.Min) : std::min<double>(before + *step, range.Max));
    if (Speed() != before) Logf("[storage/fan] Fan best fit speed adjusted: {:.1f} -> {:.1f}", before, Speed());
}

}  // namespace morva::sm::storage
