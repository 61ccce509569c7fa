/*
 * Gets one phase of a run ready to begin, and does the time arithmetic for the phases that last a
 * fixed span. PreparePhase finds the maker that knows the phase and prepares its controller;
 * beginning it is left to the caller. A span's start goes out through Save and comes back through
 * Restore.
 */
#include "sm/auto/phase.h"

#include "sm/auto/phase_parts.h"

namespace morva::sm::automatic {
namespace {

using dtos::Phase;

struct SavedSpan {
    std::int64_t StartTime = 0;

    static constexpr auto Fields() { return std::tuple{Field(&SavedSpan::StartTime, "startTime").OmitEmpty()}; }
};

}  // namespace

Result<> Span::Restore(const codec::Value& saved, platform::Timestamp planned) {
    SavedSpan state;
    TRY(codec::Decode(saved, state));
    // Zero stands for no saved start; the phase then counts from its planned start, which may
    // already be past.
    Start = state.StartTime != 0 ? platform::FromUnix(state.StartTime) : planned;
    return {};
}

codec::Value Span::Save() const {
    return codec::Encode(SavedSpan{platform::ToUnix(Start)});
}

double Span::Progress(double secondsAhead) const {
    // An empty span would divide by zero. Otherwise, half an hour into an hour with 600 seconds
    // ahead gives 2400 / 3600, about 0.67.
    if (Done == Start) return 0;
    return (platform::ToSeconds(clock.Wall() - Start) + secondsAhead) / platform::ToSeconds(Done - Start);
}

Result<std::unique_ptr<PhaseController>> PreparePhase(Phase phase, const Plant& plant, const AutoRunData& run,
                                                      const codec::Value& saved) {
    auto controller = MakeColdPhase(phase, plant, run);
    if (!controller) controller = MakeWarmPhase(phase, plant, run);
    if (!controller) return Fail("Unknown phase: {}", static_cast<int>(phase));
    // On failure the controller is destroyed without having begun.
    TRY(controller->Prepare(saved));
    return controller;
}

bool SectionDiffers(Phase phase, const dtos::AutoProgram& a, const dtos::AutoProgram& b) {
    switch (phase) {
        case Phase::PreCooling:
            return !codec::Equal(a.PreCooling, b.PreCooling);
        case Phase::Retarding:
            return !codec::Equal(a.Retarding, b.Retarding);
        case Phase::Storage1:
            return !codec::Equal(a.Storage1, b.Storage1);
        case Phase::Storage2:
            return !codec::Equal(a.Storage2, b.Storage2);
        case Phase::Thawing:
            return !codec::Equal(a.Thawing, b.Thawing);
        case Phase::Proofing:
            return !codec::Equal(a.Proofing, b.Proofing);
        case Phase::Cooling:
            return !codec::Equal(a.Cooling, b.Cooling);
        default:
            return false;
    }
}

}  // namespace morva::sm::automatic
