#pragma once

// What the phases are built from.

#include "sm/auto/phase.h"

namespace morva::sm::automatic {

/// The time that a phase takes. Its start is saved, so that neither a restart nor an edit begins it anew.
class Span {
public:
    explicit Span(const platform::Clock& clock) : clock(clock) {}

    /// Starts when the saved state says, or else as planned.
    Result<> Restore(const codec::Value& saved, platform::Timestamp planned);
    codec::Value Save() const;

    bool IsOver() const { return clock.Wall() >= Done; }
    /// The share that has passed, or will have after some seconds; not held to 0..1.
    double Progress(double secondsAhead = 0) const;

    platform::Timestamp Start;
    platform::Timestamp Done;

private:
    const platform::Clock& clock;
};

/// Adds a Span to a kind of phase, and ends the phase with it.
template <class Base>
class Timed : public Base {
public:
    using Base::Base;

    bool IsComplete() const override { return span.IsOver(); }
    double Progress() const override { return span.Progress(); }
    std::optional<platform::Timestamp> EndTime() const override { return span.Done; }
    std::optional<platform::Duration> Remaning() const override { return span.Done - this->context.Clock.Wall(); }
    codec::Value Save() const override { return span.Save(); }

protected:
    Span span{this->context.Clock};
};

std::unique_ptr<PhaseController> MakeColdPhase(dtos::Phase phase, const Plant& plant, const AutoRunData& run);
std::unique_ptr<PhaseController> MakeWarmPhase(dtos::Phase phase, const Plant& plant, const AutoRunData& run);

}  // namespace morva::sm::automatic
