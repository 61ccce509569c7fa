#pragma once

#include <optional>

#include "sm/storage/variants/variant.h"

namespace morva::sm::storage {

/// A cabinet with a second fan that bypasses the evaporator. It dries its air on the cold coil and warms it up again,
/// and between cooling runs keeps the air off the wet coil. Without that fan it is a plain cold room.
class QXDAVariant final : public Variant {
public:
    using Variant::Variant;

    std::shared_ptr<const dtos::ProofingProgram> AdjustAircycleConfig() const override;
    void Reset() override;
    void Visit(double dt, Visitor& visitor) override;
    void VisitFan(double dt, Visitor& visitor, Step step) override;

private:
    bool hasSecondFan() const { return climate.Data.DualAirFanSpeed.IsMapped(); }
    bool canDehumidify() const;
    /// Whether the air holds more water than it would at the set points, with `offset` added to the humidity.
    bool wetterThan(double offset) const;

    void stepMonitor();
    void stepDehumidify(Visitor& visitor);
    void stopDehumidify();

    double dehumidifyFanSpeed(double dt, double previous) const;
    double idleFanSpeed(double dt);
    /// Also settles the evaporator fan's speed while the cabinet idles.
    double secondFanSpeed(double dt, Step step, bool heating);

    std::optional<platform::Time> lastDehumidify;
    // In seconds.
    double heatRunOn = 0;
    double dehumidifyRunOn = 0;
    double idlePumpTimer = 0;
};

}  // namespace morva::sm::storage
