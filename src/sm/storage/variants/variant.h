#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "sm/storage/climate.h"

namespace morva::sm::storage {

/// What sets one type of cabinet apart. This base is the plain cold room; the other types override what they do
/// differently.
class Variant {
public:
    explicit Variant(Climate& climate) : climate(climate) {}
    virtual ~Variant() = default;

    /// The settings for the air cycle, from those of the humidity program.
    virtual std::shared_ptr<const dtos::ProofingProgram> AdjustAircycleConfig() const {
        return climate.HumidityProgram;
    }
    virtual double EffectiveTSet() const { return climate.TSet; }

    /// Whether the air cycle runs during a defrost.
    virtual bool GateDefrostSteam() const { return false; }
    virtual bool ShouldStartHumidify() const { return false; }
    virtual bool ShouldStopHumidify() const;

    /// Empty for a command that it does not know.
    virtual std::optional<Result<>> HandleCommand(std::string_view /*text*/) { return std::nullopt; }

    /// Gives up its own steps and whatever it has switched on.
    virtual void Reset() {}
    /// After each step function that has left the step as it was. Runs the variant's own steps.
    virtual void Visit(double /*dt*/, Visitor& /*visitor*/) {}
    /// Once per tick, with the step in which the step machine came to rest.
    virtual void VisitFan(double dt, Visitor& visitor, Step step);

protected:
    Climate& climate;
};

/// The variant for the type code of the climate's program. Sets the climate's traits to go with it.
std::unique_ptr<Variant> NewVariant(Climate& climate);

}  // namespace morva::sm::storage
