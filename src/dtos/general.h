#pragma once

// The general configuration. Here, as in all records, a new record holds the defaults.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "codec/field.h"
#include "dtos/equipment.h"
#include "dtos/ranges.h"
#include "utils/result.h"

namespace morva::dtos {

/// Per lower-case program-type code, the lowest and highest temperature that the interface allows, in °C.
using TemperatureRanges = std::map<std::string, std::array<double, 2>>;

const TemperatureRanges& DefaultRanges();

/// What a cabinet of each program type can hold at all. An operator's range may be wider than the default one, never
/// wider than this.
const TemperatureRanges& CabinetLimits();

/// Refuses a range that is upside down or wider than its program type can hold, naming it.
Result<> CheckRanges(const TemperatureRanges& ranges);

/// The bits that say how an expired timer calls attention to itself.
struct TimerIndication {
    static constexpr int BeepConstant = 1 << 0;
    static constexpr int BeepDoubleSlow = 1 << 1;
    static constexpr int BeepDoubleFast = 1 << 2;
    static constexpr int BeepLongDouble = 1 << 3;
    static constexpr int BlinkLight = 1 << 8;
};

struct SystemConfig {
    std::string Tz = "Europe/Copenhagen";
    std::string CountryCode = "DK";
    int TempDecimals = 0;
    std::vector<std::string> QuickLanguages{"da-DK", "en-US", "fi-FI"};
    /// What the unit offers: "AUTO", "AUTO_START", and "STORAGE_" or "PROOFING_" with a type code.
    std::vector<std::string> AccessiblePrograms{"AUTO", "PROOFING", "STORAGE"};
    TemperatureRanges DefaultRanges = dtos::DefaultRanges();
    TemperatureRanges Ranges = dtos::DefaultRanges();
    int UserIdleTimeout = 120;  // seconds; 0 is off
    int LockTimeout = 900;      // seconds; 0 is off
    int UnlockDelay = 1500;     // milliseconds
    int ClickDelay = 1500;      // milliseconds; 0 is off
    std::string Profile;
    int TimerIndication = dtos::TimerIndication::BeepDoubleFast;
    bool TimerDismissByDoor = false;
    bool FixedTimersEnabled = false;
    int FixedTimersCount = 0;
    /// Opaque, made by the interface, and never logged. Empty without a user lock.
    std::string UserLockPin;
    /// Empty for the default brand.
    std::string Brand;

    /// Whether `AccessiblePrograms` has exactly this entry.
    bool Offers(std::string_view entry) const;

    static constexpr auto Fields() {
        using Self = SystemConfig;
        return std::tuple{Field(&Self::Tz, "tz"),
                          Field(&Self::CountryCode, "countryCode"),
                          Field(&Self::TempDecimals, "tempDecimals").Range(0, 2),
                          Field(&Self::QuickLanguages, "quickLanguages"),
                          Field(&Self::AccessiblePrograms, "accessiblePrograms"),
                          Field(&Self::DefaultRanges, "defaultRanges").Range(ranges::Setpoint).JsonOnly(),
                          Field(&Self::Ranges, "ranges").Range(ranges::Setpoint),
                          Field(&Self::UserIdleTimeout, "userIdleTimeout").Range(ranges::Seconds),
                          Field(&Self::LockTimeout, "lockTimeout").Range(ranges::Seconds),
                          Field(&Self::UnlockDelay, "unlockDelay").Range(0, 60000),
                          Field(&Self::ClickDelay, "clickDelay").Range(0, 60000),
                          Field(&Self::Profile, "profile"),
                          Field(&Self::TimerIndication, "timerIndication").Range(0, 0x1FF),
                          Field(&Self::TimerDismissByDoor, "timerDismissByDoor"),
                          Field(&Self::FixedTimersEnabled, "fixedTimersEnabled"),
                          Field(&Self::FixedTimersCount, "fixedTimersCount").Range(0, 20),
                          Field(&Self::UserLockPin, "userLockPin"),
                          Field(&Self::Brand, "brand")};
    }
};

struct AutoSelection {
    std::string Time;
    /// The slot of the selected automatic program.
    std::string Program;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoSelection::Time, "time"), Field(&AutoSelection::Program, "program")};
    }
};

/// What the operator has chosen for storage or for proofing.
struct ModeSelection {
    std::string Program;
    /// Per slot, the temperature and humidity last used with it.
    std::map<std::string, std::array<double, 2>> SavedSetpoints;
    std::array<double, 2> HumidityRange{0, 99};

    static constexpr auto Fields() {
        return std::tuple{Field(&ModeSelection::Program, "program"),
                          Field(&ModeSelection::SavedSetpoints, "savedSetpoints")
                              .Range(ranges::Setpoint.Low, ranges::Humidity.High)
                              .TomlOnly()
                              .OmitEmpty(),
                          Field(&ModeSelection::HumidityRange, "Hrange").Range(ranges::Humidity)};
    }
};

enum class GPTimerAction {
    /// The timer is hidden.
    None = 0,
    /// The linked output is on while the timer runs.
    ControlOutput = 1,
    /// Cooling pauses while the timer runs.
    WorkMode = 2,
    PulseOutputWhenDone = 3,
};

/// A general-purpose timer.
struct GPTimerConfig {
    std::string Name;
    std::string Icon;
    GPTimerAction Action = GPTimerAction::None;
    int PulseDuration = 5;  // seconds

    static constexpr auto Fields() {
        return std::tuple{Field(&GPTimerConfig::Name, "name"), Field(&GPTimerConfig::Icon, "icon"),
                          Field(&GPTimerConfig::Action, "action").Range(0, 3),
                          Field(&GPTimerConfig::PulseDuration, "pulseDuration").Range(0, 3600)};
    }
};

inline constexpr std::size_t GPTimerCount = 4;

std::vector<GPTimerConfig> DefaultGPTimers();

struct GeneralConfig {
    SystemConfig System;
    AutoSelection AutoStart;
    ModeSelection Storage;
    ModeSelection Proofing;
    std::vector<GPTimerConfig> GPTimers = DefaultGPTimers();
    EquipmentGeneral General;

    /// Gives every program type that lacks a temperature range its default one, and holds every range to what its type
    /// can do: what lies beyond is logged and cut off, and one upside down is the default again.
    void Update();

    static constexpr auto Fields() {
        return std::tuple{Field(&GeneralConfig::System, "system"),
                          Field(&GeneralConfig::AutoStart, "autoStart"),
                          Field(&GeneralConfig::Storage, "storage"),
                          Field(&GeneralConfig::Proofing, "proofing"),
                          Field(&GeneralConfig::GPTimers, "gpTimers"),
                          Field(&GeneralConfig::General, "general").Inline().OmitEmptyInToml()};
    }
};

}  // namespace morva::dtos
