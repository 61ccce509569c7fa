/*
 * Holds two live views of an automatic run: AutoStatus carries the program and its times,
 * AutoUpdate the state and progress. Their field names are in camel case, while those inside the
 * AutoProgram under "data" use underscores.
 */
#pragma once

// The live objects of the automatic program.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "codec/field.h"
#include "dtos/auto_program.h"

namespace morva::dtos {

struct AutoStatus {
    bool CanResume = false;
    bool NeedCommand = false;
    std::string Slot;
    // Shared and const: copying the status copies only the pointer, and no holder can change the
    // program through it. Null until set.
    std::shared_ptr<const AutoProgram> Data;
    std::int64_t BakingTime = 0;
    /// A clock change falls into the run.
    bool DSTTransition = false;
    // A std::map iterates by key, so entries come in the order of their names, not of their times.
    std::map<std::string, std::int64_t> Times;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoStatus::CanResume, "canResume").OmitEmpty(),
                          Field(&AutoStatus::NeedCommand, "needCommand").OmitEmpty(),
                          Field(&AutoStatus::Slot, "slot"),
                          Field(&AutoStatus::Data, "data"),
                          Field(&AutoStatus::BakingTime, "bakingTime"),
                          Field(&AutoStatus::DSTTransition, "dstTransition").OmitEmpty(),
                          Field(&AutoStatus::Times, "times")};
    }
};

struct AutoUpdate {
    int State = 0;
    std::int64_t Start = 0;
    // Empty means that there is nothing to report, which differs from 0: in Phase, for one, 0 is
    // PreCooling.
    std::optional<std::int64_t> End;
    std::optional<float> Progress;
    std::optional<dtos::Phase> Phase;
    std::optional<std::int64_t> Timer;
    bool WaitingOnDoor = false;
    std::map<std::string, std::int64_t> EndTimes;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoUpdate::State, "state"),
                          Field(&AutoUpdate::Start, "start"),
                          Field(&AutoUpdate::End, "end").OmitEmpty(),
                          Field(&AutoUpdate::Progress, "progress").OmitEmpty(),
                          Field(&AutoUpdate::Phase, "phase").OmitEmpty(),
                          Field(&AutoUpdate::Timer, "timer").OmitEmpty(),
                          Field(&AutoUpdate::WaitingOnDoor, "waitingOnDoor").OmitEmpty(),
                          Field(&AutoUpdate::EndTimes, "endTimes").OmitEmpty()};
    }
};

}  // namespace morva::dtos
