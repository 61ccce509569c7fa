/*
 * Declares the automatic program as plain data: a struct for each phase, all held by AutoProgram,
 * and RunningProgram, which pairs a slot with a phase. The structs describe themselves through a
 * static Fields tuple that gives members their names and ranges, so a new member also needs an
 * entry there. A nested struct brings its own Fields. Each range limits one number by itself; none
 * relates one member to another.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/field.h"
#include "dtos/program.h"
#include "dtos/ranges.h"

namespace morva::dtos {

// Signed so that None can be -1; the rest count up from PreCooling = 0 to After = 7.
// RunningProgram repeats these ends as its range, so adding or moving a phase affects both places.
enum class Phase : std::int8_t {
    None = -1,
    PreCooling,
    Retarding,
    Storage1,
    Storage2,
    Thawing,
    Proofing,
    Cooling,
    After
};

std::string_view String(Phase phase);

/// What ends a phase.
enum class ProceedAction : std::uint8_t {
    // Proceed admits exactly the numbers 0 to 6 as its action, so an eighth action also needs that
    // limit raised.
    OpenDoor = 0,
    ButtonOnScreen = 1,
    SetpointReached = 2,
    Duration = 3,
    CountdownAfterDoor = 4,
    SkipToNextPhase = 5,
    Time = 6,
};

// What Value means depends on Action, so its one range runs from the lowest temperature to the
// longest phase time. Being within it does not show that the number suits the action: readers look
// at Action first and allow for an empty Value.
struct Proceed {
    ProceedAction Action = ProceedAction::OpenDoor;
    std::optional<double> Value;

    static constexpr auto Fields() {
        return std::tuple{
            Field(&Proceed::Action, "action").Range(0, 6),
            Field(&Proceed::Value, "value").Range(ranges::Temperature.Low, ranges::Phase.High).OmitEmpty()};
    }
};

// AutoThawing admits 0 to 255 for its curve, all that a std::uint8_t can hold, so a value of this
// type may match no name here and a switch over it needs a default.
enum class ThawingCurve : std::uint8_t { Classic = 0, Linear = 1, TimeBased = 2 };

/// The bits that say what signals the end of proofing.
struct Indication {
    // Single bits that combine with |: beeper and light make 1 | 2 = 3, and all three make 7, the
    // upper limit of AutoProofing::Indications. A fourth signal would be 8 and move that limit to
    // 15.
    static constexpr std::uint8_t Beeper = 1;
    static constexpr std::uint8_t BlinkLight = 2;
    static constexpr std::uint8_t AuxOutput = 4;
};

enum class AfterMode : std::uint8_t { Standby = 0, Proofing = 1, Storage = 2 };

// In the phases, T is in °C, H in percent, Duration in seconds and Factor in °C per hour. Program is a proofing slot
// for thawing and proofing, and otherwise a storage slot.

struct AutoPreCooling {
    bool Light = false;
    // The default setpoints climb from -8 here to -4 in retarding, 0 in both storage phases and 32
    // in proofing, then drop to 0 in cooling.
    double T = -8;
    double H = 85;
    std::string Program;
    // The type needs its namespace because the member takes the same name: an unqualified Proceed
    // would change its meaning inside the class, which C++ does not allow.
    dtos::Proceed Proceed;
    bool AutoStart = false;
    int AutoStartTime = 0;
    int MaxTime = 0;
    // On by default here and in retarding, off in the storage and cooling phases. Thawing and
    // proofing have no such field.
    bool NoDefrost = true;

    static constexpr auto Fields() {
        using Self = AutoPreCooling;
        return std::tuple{Field(&Self::Light, "light"),
                          Field(&Self::T, "t").Range(ranges::Setpoint),
                          Field(&Self::H, "h").Range(ranges::Humidity),
                          Field(&Self::Program, "program"),
                          Field(&Self::Proceed, "proceed"),
                          Field(&Self::AutoStart, "auto_start"),
                          Field(&Self::AutoStartTime, "auto_start_time").Range(ranges::Phase),
                          Field(&Self::MaxTime, "max_time").Range(ranges::Phase),
                          Field(&Self::NoDefrost, "no_defrost")};
    }
};

struct AutoRetarding {
    bool Light = false;
    double T = -4;
    double H = 85;
    std::string Program;
    // Pre-cooling starts out with OpenDoor and no value, retarding with Time and a value. The
    // braces fill Action and then Value, so they rely on the order of Proceed's members.
    dtos::Proceed Proceed{ProceedAction::Time, 3600};
    bool NoDefrost = true;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoRetarding::Light, "light"),
                          Field(&AutoRetarding::T, "t").Range(ranges::Setpoint),
                          Field(&AutoRetarding::H, "h").Range(ranges::Humidity),
                          Field(&AutoRetarding::Program, "program"),
                          Field(&AutoRetarding::Proceed, "proceed"),
                          Field(&AutoRetarding::NoDefrost, "no_defrost")};
    }
};

// Has neither a Duration nor a Proceed, so nothing in this struct says when the phase ends.
struct AutoStorage1 {
    bool Light = false;
    double T = 0;
    double H = 85;
    std::string Program;
    bool NoDefrost = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoStorage1::Light, "light"), Field(&AutoStorage1::T, "t").Range(ranges::Setpoint),
                          Field(&AutoStorage1::H, "h").Range(ranges::Humidity),
                          Field(&AutoStorage1::Program, "program"), Field(&AutoStorage1::NoDefrost, "no_defrost")};
    }
};

struct AutoStorage2 {
    bool Light = false;
    double T = 0;
    // Starts at 0, as Duration does, while H is 85 in the other phases. A default-made Storage2
    // thus asks for 0 percent and 0 seconds.
    double H = 0;
    std::string Program;
    int Duration = 0;
    bool NoDefrost = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoStorage2::Light, "light"),
                          Field(&AutoStorage2::T, "t").Range(ranges::Setpoint),
                          Field(&AutoStorage2::H, "h").Range(ranges::Humidity),
                          Field(&AutoStorage2::Program, "program"),
                          Field(&AutoStorage2::Duration, "duration").Range(ranges::Phase),
                          Field(&AutoStorage2::NoDefrost, "no_defrost")};
    }
};

struct AutoThawing {
    bool Light = false;
    ThawingCurve Curve = ThawingCurve::Classic;
    int Duration = 0;
    // Thawing has no T of its own, only a rate and a Duration. A steady climb at 6 °C per hour
    // from 0 to 32 °C would take 32 / 6 hours, or 5 hours 20 minutes.
    double Factor = 6;
    double H = 85;
    std::string Program;
    double AddSteamAbove = 15;  // °C

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoThawing::Light, "light"),
                          // Any number: a curve that the thawing phase cannot make is its alarm.
                          Field(&AutoThawing::Curve, "curve").Range(0, 255),
                          Field(&AutoThawing::Duration, "duration").Range(ranges::Phase),
                          Field(&AutoThawing::Factor, "factor").Range(0, 100),
                          Field(&AutoThawing::H, "h").Range(ranges::Humidity), Field(&AutoThawing::Program, "program"),
                          Field(&AutoThawing::AddSteamAbove, "add_steam_above").Range(ranges::Temperature)};
    }
};

/// Cools proofed dough that nobody has come for.
struct AutoRecool {
    bool Enabled = false;
    // In seconds, as its range says. Recooling is part of proofing's data and has no Phase value
    // of its own.
    int Delay = 0;
    double T = 0;
    std::string Program;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoRecool::Enabled, "enabled"),
                          Field(&AutoRecool::Delay, "delay").Range(ranges::Seconds),
                          Field(&AutoRecool::T, "t").Range(ranges::Setpoint), Field(&AutoRecool::Program, "program")};
    }
};

struct AutoProofing {
    // The one phase whose light is on by default.
    bool Light = true;
    double T = 32;
    double H = 85;
    std::string Program;
    int Duration = 900;
    std::uint8_t Indications = Indication::Beeper;
    int OvenStart = 0;
    AutoRecool Recool;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoProofing::Light, "light"),
                          Field(&AutoProofing::T, "t").Range(ranges::Setpoint),
                          Field(&AutoProofing::H, "h").Range(ranges::Humidity),
                          Field(&AutoProofing::Program, "program"),
                          Field(&AutoProofing::Duration, "duration").Range(ranges::Phase),
                          Field(&AutoProofing::Indications, "indications").Range(0, 7),
                          Field(&AutoProofing::OvenStart, "oven_start").Range(ranges::Phase),
                          Field(&AutoProofing::Recool, "recool")};
    }
};

struct AutoCooling {
    bool Light = false;
    double T = 0;
    double H = 85;
    std::string Program;
    // A steady fall at 4 °C per hour from proofing's default of 32 °C to 0 °C would take 8 hours.
    double Factor = 4;
    bool NoDefrost = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoCooling::Light, "light"),
                          Field(&AutoCooling::T, "t").Range(ranges::Setpoint),
                          Field(&AutoCooling::H, "h").Range(ranges::Humidity),
                          Field(&AutoCooling::Program, "program"),
                          Field(&AutoCooling::Factor, "factor").Range(0, 100),
                          Field(&AutoCooling::NoDefrost, "no_defrost")};
    }
};

/// What the cabinet does once the program has ended.
struct AutoAfter {
    bool Light = false;
    AfterMode Mode = AfterMode::Standby;
    double T = 20;
    double H = 85;
    /// A slot of the kind that `Mode` names.
    std::string Program;
    /// The cooling phase runs before storage.
    bool AddCoolingCurve = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoAfter::Light, "light"),
                          Field(&AutoAfter::Mode, "mode").Range(0, 2),
                          Field(&AutoAfter::T, "t").Range(ranges::Setpoint),
                          Field(&AutoAfter::H, "h").Range(ranges::Humidity),
                          Field(&AutoAfter::Program, "program"),
                          Field(&AutoAfter::AddCoolingCurve, "add_cooling_curve")};
    }
};

/// A night's sequence of phases, from pre-cooling to what follows proofing.
struct AutoProgram {
    static constexpr std::string_view Kind = "auto";

    /// The preset that it was made from.
    std::string BasedOn;
    std::string Name;
    std::string Comments;
    AutoPreCooling PreCooling;
    AutoRetarding Retarding;
    AutoStorage1 Storage1;
    // Empty when the program has no second storage phase, as with After below, so test both before
    // reading them.
    std::optional<AutoStorage2> Storage2;
    AutoThawing Thawing;
    AutoProofing Proofing;
    AutoCooling Cooling;
    std::optional<AutoAfter> After;

    /// Makes it a new program for this cabinet, with an `After`.
    void Default(const ProgramDefaults& defaults);
    /// Replaces references to programs that are gone.
    void Check(const ProgramDefaults& defaults);

    static constexpr auto Fields() {
        using Self = AutoProgram;
        return std::tuple{Field(&Self::BasedOn, "based_on").OmitEmpty(),
                          Field(&Self::Name, "name"),
                          Field(&Self::Comments, "comments"),
                          Field(&Self::PreCooling, "pre_cooling"),
                          Field(&Self::Retarding, "retarding"),
                          Field(&Self::Storage1, "storage1"),
                          Field(&Self::Storage2, "storage2").OmitEmpty(),
                          Field(&Self::Thawing, "thawing"),
                          Field(&Self::Proofing, "proofing"),
                          Field(&Self::Cooling, "cooling"),
                          Field(&Self::After, "after").OmitEmpty()};
    }
};

struct RunningProgram {
    std::string Slot;
    // Starts at the first phase, not at None.
    dtos::Phase Phase = dtos::Phase::PreCooling;

    static constexpr auto Fields() {
        return std::tuple{Field(&RunningProgram::Slot, "slot"), Field(&RunningProgram::Phase, "phase").Range(-1, 7)};
    }
};

}  // namespace morva::dtos
