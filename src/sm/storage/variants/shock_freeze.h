#pragma once

#include <optional>
#include <span>

#include "dtos/status.h"
#include "sm/storage/variants/variant.h"

namespace morva::sm::storage {

/// A shock freezer. On the operator's command it runs one of its program's blast cycles, for a time or until the core
/// probe is cold enough, and then signals that the goods are ready.
class SFVariant final : public Variant {
public:
    using Variant::Variant;

    double EffectiveTSet() const override;
    std::optional<Result<>> HandleCommand(std::string_view text) override;
    void Reset() override;
    void Visit(double dt, Visitor& visitor) override;

private:
    using Arguments = std::span<const std::string_view>;

    Result<> startCycle(Arguments arguments);
    Result<> stopCycle();
    Result<> adjustCycleTime(Arguments arguments);
    void acknowledge();

    void stepPreBlast();
    void stepBlast(double dt, Visitor& visitor);
    void stepPostBlast();
    void coolWithHysteresis(double dt, Visitor& visitor);
    void holdSignal(double dt);

    /// Empty for a cycle by time, and while the probe gives no reading.
    std::optional<double> coreTemp() const;
    void publishTimes();
    dtos::SFCycleResult result() const;

    // The running cycle; these mean nothing outside the blast steps.
    bool running = false;
    int cycleIndex = 0;
    dtos::CycleConfig cycle;
    double cycleTimer = 0;
    bool cooling = false;
    std::string_view endReason;

    /// The seconds for which the cycle-complete signal has been on.
    std::optional<double> signalTime;
};

}  // namespace morva::sm::storage
