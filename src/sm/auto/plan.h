#pragma once

// When the next bake is due, and how the phases lie back from it.

#include <chrono>
#include <memory>
#include <string>

#include "curves/curves.h"
#include "dtos/auto_program.h"
#include "dtos/schedules.h"
#include "platform/clock.h"

namespace morva::sm::automatic {

/// The next bake of the weekly schedule.
struct AutoCandidate {
    std::string Slot;
    platform::Timestamp BakingTime;
    /// 0 is Sunday.
    int Day = 0;
    /// The clock change skips the time that the schedule names.
    bool DSTTransition = false;
    /// For the browsers, which get the time as the wall clock shows it.
    platform::Zone Zone;

    codec::Value ToValue() const;
};

/// Looks a week ahead, today first. A bake that is past today is not taken for next week.
Result<AutoCandidate> FindCandidate(const dtos::SimpleSchedule& schedule, const platform::Clock& clock);

struct PhaseDurations {
    std::chrono::seconds Storage2{};
    std::chrono::seconds Thawing{};
    std::chrono::seconds Proofing{};
    std::chrono::seconds Cooling{};

    bool operator==(const PhaseDurations&) const = default;
};

/// None is negative, and a thawing curve that is not known takes no time.
PhaseDurations CalculatePhaseDurations(const dtos::AutoProgram& program);

/// From the last storage phase's temperature to that of proofing.
curves::Thaw ThawOf(const dtos::AutoProgram& program);

/// The cooling phase follows proofing.
bool HasCoolingCurve(const dtos::AutoProgram& program);
/// Dough that is left to proof on after the bake is cooled unless somebody takes it out in time.
bool Recools(const dtos::AutoProgram& program);

/// A program with its deadline.
struct Plan {
    std::string Slot;
    /// Null until a bake has been chosen.
    std::shared_ptr<const dtos::AutoProgram> Data;
    platform::Timestamp BakingTime;
    bool DSTTransition = false;
    PhaseDurations Phases;

    void SetProgram(std::shared_ptr<const dtos::AutoProgram> program);

    platform::Timestamp ProofingStart() const { return BakingTime - Phases.Proofing; }
    platform::Timestamp ThawingStart() const { return ProofingStart() - Phases.Thawing; }
    platform::Timestamp Storage2Start() const { return ThawingStart() - Phases.Storage2; }

    /// What a run that starts now still has time for.
    dtos::Phase FirstPhase(platform::Timestamp now) const;
    /// None when the program is complete.
    dtos::Phase PhaseAfter(dtos::Phase previous) const;
};

/// "2026-12-24 06:00:00"
std::string LocalText(const platform::Clock& clock, platform::Timestamp at);

}  // namespace morva::sm::automatic
