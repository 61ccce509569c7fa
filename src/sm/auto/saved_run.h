#pragma once

#include <map>
#include <optional>
#include <string>

#include "dtos/auto_program.h"
#include "sm/shared/context.h"

namespace morva::sm::automatic {

/// Per phase name, in Unix seconds.
using EndTimes = std::map<std::string, std::int64_t>;

/// What a run is resumed from, after a restart or a visit to another mode. Times are Unix seconds.
struct SavedRun {
    std::int64_t Timestamp = 0;
    std::uint16_t State = 0;
    std::int64_t StateStart = 0;
    std::string Program;
    std::int64_t BakingTime = 0;
    bool DSTTransition = false;
    automatic::EndTimes EndTimes;
    dtos::Phase Phase = dtos::Phase::None;
    std::string PhaseName;
    /// The phase's own state.
    codec::Value PhaseCtrl;

    static constexpr auto Fields() {
        using R = SavedRun;
        return std::tuple{Field(&R::Timestamp, "timestamp"),      Field(&R::State, "state"),
                          Field(&R::StateStart, "stateStart"),    Field(&R::Program, "program"),
                          Field(&R::BakingTime, "bakingTime_v2"), Field(&R::DSTTransition, "dstTransition"),
                          Field(&R::EndTimes, "endTimes"),        Field(&R::Phase, "phase"),
                          Field(&R::PhaseName, "phaseName"),      Field(&R::PhaseCtrl, "phaseCtrl").OmitEmpty()};
    }
};

/// Empty when there is none. A record that cannot be read is thrown away; one in an older version's file is moved into
/// the store, and the file removed, whether or not it can be read.
Result<std::optional<SavedRun>> LoadRun(const Context& context);

void SaveRun(const Context& context, const SavedRun& run);
void ForgetRun(const Context& context);

}  // namespace morva::sm::automatic
