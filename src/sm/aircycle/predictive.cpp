/*
 * Learns the room's own warming from undisturbed stretches of time and extrapolates it to tell
 * whether the heaters may stay off. Observe hands finished windows to learn, which moves one
 * overall rate and the bin for that temperature. ShouldBlock puts a line through the bins and
 * falls back on the overall rate while they give no usable one. CheckHoldOff lowers that rate when
 * a room without heat lags behind it. Nothing reaches the store until BindSlot has set a key.
 */
#include "sm/aircycle/predictive.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "utils/log.h"

namespace morva::sm::aircycle {
namespace {

// With 33 bins of 2 °C the model spans -20 °C up to just under 46 °C. Samples outside that range
// move only the overall rate.
constexpr double lowestBinTemp = -20;
constexpr double binWidth = 2;
/// A bin's mean moves with about this many samples.
constexpr int binMemory = 20;
constexpr double windowSeconds = 30;
constexpr double afterHeatingSeconds = 100;
/// The most that the room may lag behind for the sake of saving heat, in K.
constexpr double tolerance = 0.3;

constexpr const char* rateKey = ".natHeatRate2";
constexpr const char* modelKey = ".natHeatModel2";

// NaN fails both comparisons, so it is refused too.
bool isPlausible(double rate) {
    return rate >= 0 && rate <= 1;
}

bool hasSamples(const NatHeatBin& bin) {
    return bin.N > 0;
}

}  // namespace

void PredictiveHeatBlocking::BindSlot(const std::string& slot) {
    if (slot.empty()) return;
    keyPrefix = "aircycle.proofing." + slot;

    // What was learned before the binding wins and overwrites the stored value; a rate of 0 counts
    // as nothing learned. Rate and bins are decided separately.
    if (rate > 0) {
        storeRate();
    } else if (const auto stored = store.Get<double>(keyPrefix + rateKey); stored && isPlausible(*stored)) {
        rate = *stored;
    }
    if (std::ranges::any_of(bins, hasSamples)) {
        storeModel();
    } else {
        loadModel();
    }
}

void PredictiveHeatBlocking::Observe(double dt, double temp, const Activity& activity) {
    if (activity.Cooling || activity.Heating || activity.Steaming || activity.DoorOpen) {
        // Any disturbance discards the unfinished window. Heating leaves at least 100 s to settle,
        // cooling or an open door the full 1800 s, and steam alone adds no wait.
        window.reset();
        if (activity.Heating) settleTime = std::max(settleTime, afterHeatingSeconds);
        if (activity.Cooling || activity.DoorOpen) settleTime = settleSeconds;
        return;
    }
    settleTime = std::max(settleTime - dt, 0.0);
    if (settleTime > 0) return;

    if (window) {
        window->Seconds += dt;
        if (window->Seconds < windowSeconds) return;
        learn((temp + window->StartTemp) / 2, (temp - window->StartTemp) / window->Seconds);
    }
    window = Window{.StartTemp = temp};
}

void PredictiveHeatBlocking::learn(double meanTemp, double sampleRate) {
    // A reading that is no number would stay in the rate for good.
    if (!std::isfinite(sampleRate)) return;
    // A tenth of each sample counts: 0.002 with a sample of 0.004 becomes 0.0022. The overall rate
    // stops at 0, while the bins also take negative samples.
    rate = std::max(0.0, 0.9 * rate + 0.1 * sampleRate);
    storeRate();

    NatHeatBin* bin = binFor(meanTemp);
    if (!bin) return;
    bin->N = std::min(bin->N + 1, binMemory);
    // N has already been raised, so the first sample replaces the zeros and the divisor is at
    // least 1. Once N stays at 20, each new sample weighs a twentieth.
    bin->T += (meanTemp - bin->T) / bin->N;
    bin->Rate += (sampleRate - bin->Rate) / bin->N;

    constexpr int samplesPerSave = 10;
    if (++unsaved >= samplesPerSave) storeModel();
}

NatHeatBin* PredictiveHeatBlocking::binFor(double temp) {
    // The range is checked on the double, because converting a negative or huge value to an index
    // would be undefined. 5 °C gives 12.5 and so bin 12; -20.5 °C gives -1 and no bin.
    const double index = std::floor((temp - lowestBinTemp) / binWidth);
    return index >= 0 && index < static_cast<double>(bins.size()) ? &bins[static_cast<std::size_t>(index)] : nullptr;
}

/// A straight line through the bins, each weighted by its samples.
std::optional<PredictiveHeatBlocking::Model> PredictiveHeatBlocking::fit() const {
    constexpr int leastSamples = 3;
    constexpr double leastSpan = 4;

    double weight = 0, sumT = 0, sumRate = 0, sumTT = 0, sumTRate = 0;
    std::optional<double> coldest;
    double warmest = 0;
    for (const NatHeatBin& bin : bins) {
        if (bin.N < leastSamples) continue;
        weight += bin.N;
        sumT += bin.N * bin.T;
        sumRate += bin.N * bin.Rate;
        sumTT += bin.N * bin.T * bin.T;
        sumTRate += bin.N * bin.T * bin.Rate;
        // The bins run from cold to warm, so the first one that counts is the coldest and the last
        // the warmest.
        if (!coldest) coldest = bin.T;
        warmest = bin.T;
    }
    // The span also keeps the divisor below from being zero, as it would be with a single bin.
    if (!coldest || warmest - *coldest < leastSpan) return std::nullopt;

    const double slope = (weight * sumTRate - sumRate * sumT) / (weight * sumTT - sumT * sumT);
    // The temperature at which the line reaches a rate of 0. Equal weights with 0.002 at 5 °C and
    // 0.001 at 15 °C give a slope of -0.0001 and an equilibrium of 25 °C.
    const double equilibrium = (sumRate - sumT * slope) / weight / -slope;
    if (slope < 0 && equilibrium >= -10 && equilibrium <= 45) return Model{-slope, equilibrium};
    return std::nullopt;
}

PredictiveHeatBlocking::Decision PredictiveHeatBlocking::ShouldBlock(double temp, double tset, const Projection& ahead,
                                                                     int gain, bool allowCooling) const {
    // Without a projection the gain sets how far to look ahead: 10 s at gain 1, 40 s at 3, 320 s
    // at 6 and above.
    const double seconds = ahead.Seconds > 0 ? ahead.Seconds : 5 << std::clamp(gain, 1, 6);
    // Without a projection the later set point counts as 0 °C: a room that is to stay below freezing has its heat
    // blocked only where it would warm past that by itself.
    const bool climbing = tset < ahead.TSet;

    const std::optional<Model> model = fit();
    const double reached = model ? model->Equilibrium - std::exp(-model->K * seconds) * (model->Equilibrium - temp)
                                 : temp + seconds * rate;
    const bool rises = model ? temp < model->Equilibrium : rate > 0;
    const bool arrives = (climbing ? ahead.TSet : tset) <= reached;
    const bool keepsUp = rises && temp >= tset - tolerance && arrives;

    // A cabinet that cannot cool saves nothing by waiting, so it waits only on the better model.
    if (!allowCooling) return {.Blocked = model && keepsUp};
    if (temp >= tset) return {.Blocked = true};
    // On a rising curve the room must also be rising and within the tolerance of the present set
    // point; otherwise it is enough to arrive in time.
    const bool blocked = ahead.OnCurve && climbing ? keepsUp : arrives;
    return {.Blocked = blocked, .HoldOff = blocked && !model};
}

void PredictiveHeatBlocking::CheckHoldOff(double dt, double temp, bool holdingOff, const Activity& activity) {
    constexpr double graceSeconds = 300;
    if (!holdingOff || activity.Cooling || activity.Heating || activity.DoorOpen) {
        holdOff.Seconds = 0;
        return;
    }
    holdOff.Seconds += dt;
    // During the first 300 s the start temperature follows the reading; at least 300 s more must
    // pass before the rate is judged. At 0.002 °C/s those promise 0.6 K, so a gain of only 0.2 K
    // falls short by 0.4 K and lowers the rate to about 0.00067.
    const double measured = holdOff.Seconds - graceSeconds;
    if (measured <= 0) holdOff.StartTemp = temp;

    const double warming = temp - holdOff.StartTemp;
    if (measured < graceSeconds || measured * rate - warming < tolerance) return;
    rate = std::max(0.0, warming / measured);
    storeRate();
    // The grace period counts as served, so the next measurement begins at once from here.
    holdOff = {.StartTemp = temp, .Seconds = graceSeconds};
}

void PredictiveHeatBlocking::storeRate() const {
    if (keyPrefix.empty() || !isPlausible(rate)) return;
    if (const auto stored = store.Set(keyPrefix + rateKey, rate); !stored) {
        Logf("[aircycle] Failed to persist natural heat rate: {}", stored.error());
    }
}

void PredictiveHeatBlocking::storeModel() {
    unsaved = 0;
    if (keyPrefix.empty()) return;
    std::vector<NatHeatBin> learned;
    std::ranges::copy_if(bins, std::back_inserter(learned), hasSamples);
    if (const auto stored = store.Set(keyPrefix + modelKey, learned); !stored) {
        Logf("[aircycle] Failed to persist natural heat model: {}", stored.error());
    }
}

void PredictiveHeatBlocking::loadModel() {
    const auto stored = store.Get<std::vector<NatHeatBin>>(keyPrefix + modelKey);
    if (!stored) return;
    for (const NatHeatBin& entry : *stored) {
        // The bin follows from the stored temperature, not from the position in the list, so gaps
        // in the list do no harm.
        NatHeatBin* bin = binFor(entry.T);
        if (!bin || !hasSamples(entry) || !std::isfinite(entry.Rate)) continue;
        *bin = {entry.T, entry.Rate, std::min(entry.N, binMemory)};
    }
}

}  // namespace morva::sm::aircycle
