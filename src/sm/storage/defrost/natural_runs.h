#pragma once

// The defrosts without heaters: the cooling stops, and the room's air melts the ice.

#include <chrono>

#include "sm/storage/defrost/plan.h"
#include "sm/storage/defrost/run.h"

namespace morva::sm::storage::defrost {

/// Lasts the program's time.
class NaturalTimeRun final : public Run {
public:
    NaturalTimeRun(Climate& climate, Plan& plan);

    bool Visit(double dt, Visitor& visitor) override;
    void Abort() override;
    std::optional<int> Phase() const override { return std::nullopt; }

private:
    Climate& climate;
    Plan& plan;
    std::chrono::duration<double> elapsed{};
};

/// Lasts until the coldest evaporator has reached the program's temperature, and then for a drip time.
class NaturalSensorRun final : public Run {
public:
    NaturalSensorRun(Climate& climate, Plan& plan);

    bool Visit(double dt, Visitor& /*visitor*/) override { return dripLeft ? drip(dt) : melt(dt); }
    void Abort() override;
    std::optional<int> Phase() const override { return dripLeft ? 1 : 0; }

private:
    bool melt(double dt);
    bool drip(double dt);

    Climate& climate;
    Plan& plan;
    const double startTemp;
    std::chrono::duration<double> melting{};
    /// Empty while the ice is melting.
    std::optional<std::chrono::duration<double>> dripLeft;
};

}  // namespace morva::sm::storage::defrost
