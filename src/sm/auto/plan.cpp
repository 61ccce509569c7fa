/*
 * Picks the next bake from the schedule and lays the program's phases back from its deadline.
 * FindCandidate supplies the slot and the baking time, and SetProgram derives the phase lengths
 * from the program. The start times are not stored but subtracted from the baking time on each
 * call, so a change of program or deadline moves them all at once.
 */
#include "sm/auto/plan.h"

#include <algorithm>

#include "utils/fault.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::sm::automatic {
namespace {

using dtos::Phase;
using std::chrono::seconds;

constexpr int daysPerWeek = 7;

seconds durationOf(const curves::Thaw& thaw) {
    const auto curve = curves::NewCalculator(thaw);
    return curve ? std::chrono::duration_cast<seconds>((*curve)->Duration()) : 0s;
}

}  // namespace

codec::Value AutoCandidate::ToValue() const {
    return codec::Value::Object{{"slot", Slot},
                                {"baking_time", Zone.Format("%Y-%m-%dT%H:%M:%S%Ez", BakingTime)},
                                {"day", Day},
                                {"dst_transition", DSTTransition}};
}

Result<AutoCandidate> FindCandidate(const dtos::SimpleSchedule& schedule, const platform::Clock& clock) {
    // The weekday indexes Days below, so all seven entries must be there.
    if (schedule.Days.size() < daysPerWeek) return Fail("missing invalid simple schedule");
    const platform::Zone zone = clock.LocalZone();
    const platform::Timestamp now = clock.Wall();

    for (int ahead = 0; ahead < daysPerWeek; ++ahead) {
        platform::Civil date = zone.ToCivil(now).Midnight().AddDays(ahead);
        const int weekday = date.Weekday();
        const dtos::SimpleScheduleDay& day = schedule.Days[weekday];
        if (day.Skip || day.Program.empty() || std::ranges::count(schedule.Exclusions, date.DateText()) > 0) continue;

        // Time counts seconds from midnight: 21600 is 06:00:00.
        date.Second = day.Time;
        const auto [bakingTime, skipped] = zone.WallTime(date);
        // On a Monday at 07:00, a schedule with nothing but a Monday bake at 06:00 finds none,
        // since the loop ends on Sunday. A bake due at this very moment still counts.
        if (bakingTime < now) continue;
        Logf("[sm/auto] Found candidate: {} {} (DSTTransition={})", day.Program,
             utils::Quote(LocalText(clock, bakingTime)), skipped);
        return AutoCandidate{day.Program, bakingTime, weekday, skipped, zone};
    }
    return Fail("no suitable program found in schedule");
}

curves::Thaw ThawOf(const dtos::AutoProgram& program) {
    return {.Curve = program.Thawing.Curve,
            .StartTemp = program.Storage2 ? program.Storage2->T : program.Storage1.T,
            .EndTemp = program.Proofing.T,
            .Factor = program.Thawing.Factor,
            .Seconds = program.Thawing.Duration};
}

bool HasCoolingCurve(const dtos::AutoProgram& program) {
    return program.After && program.After->Mode == dtos::AfterMode::Storage && program.After->AddCoolingCurve;
}

bool Recools(const dtos::AutoProgram& program) {
    return program.Proofing.Recool.Enabled && program.After && program.After->Mode == dtos::AfterMode::Proofing;
}

PhaseDurations CalculatePhaseDurations(const dtos::AutoProgram& program) {
    // Cooling uses the thawing calculator with a straight line from the proofing temperature to
    // the cooling one; abs below keeps its length positive.
    const curves::Thaw cooling{dtos::ThawingCurve::Linear, program.Proofing.T, program.Cooling.T,
                               program.Cooling.Factor};
    // A negative duration would let the phase before it run on into proofing.
    return {.Storage2 = std::max(seconds(program.Storage2 ? program.Storage2->Duration : 0), 0s),
            .Thawing = std::max(durationOf(ThawOf(program)), 0s),
            .Proofing = std::max(seconds(program.Proofing.Duration), 0s),
            .Cooling = HasCoolingCurve(program) ? std::chrono::abs(durationOf(cooling)) : 0s};
}

// The program must not be null. Data and Phases change together here; setting Data alone would
// leave start times that belong to the old program.
void Plan::SetProgram(std::shared_ptr<const dtos::AutoProgram> program) {
    Data = std::move(program);
    Phases = CalculatePhaseDurations(*Data);
}

// For a bake at 06:00 with 2 h of proofing, 3 h of thawing and 4 h of second storage,
// Storage2Start is 21:00. A run begun at 21:30 starts in Storage2, at 20:30 in Storage1 and at
// 19:30 in PreCooling. Without a second storage section, a late run starts in Storage1.
Phase Plan::FirstPhase(platform::Timestamp now) const {
    if (now > Storage2Start() && Data->Storage2) return Phase::Storage2;
    return now > Storage2Start() - 1h ? Phase::Storage1 : Phase::PreCooling;
}

// Reads the program as it stands, so an edit during a run can add or drop Storage2 and Cooling as
// long as they lie ahead.
Phase Plan::PhaseAfter(Phase previous) const {
    switch (previous) {
        case Phase::None:
            return Phase::PreCooling;
        case Phase::PreCooling:
            return Phase::Retarding;
        case Phase::Retarding:
            return Phase::Storage1;
        case Phase::Storage1:
            return Data->Storage2 ? Phase::Storage2 : Phase::Thawing;
        case Phase::Storage2:
            return Phase::Thawing;
        case Phase::Thawing:
            return Phase::Proofing;
        case Phase::Proofing:
            return HasCoolingCurve(*Data) ? Phase::Cooling : Phase::None;
        case Phase::Cooling:
        case Phase::After:
            return Phase::None;
    }
    utils::AssertNotReached();
}

std::string LocalText(const platform::Clock& clock, platform::Timestamp at) {
    return clock.LocalZone().Format("%Y-%m-%d %H:%M:%S", at);
}

}  // namespace morva::sm::automatic
