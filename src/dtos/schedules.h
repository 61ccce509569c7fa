#pragma once

// What the cabinet starts by itself, and when. Dates are texts such as "2026-12-24", times seconds after midnight.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/field.h"
#include "codec/value.h"

namespace morva::dtos {

enum class StartFunc { Standby = 0, Proofing = 1, Storage = 2, Auto = 4 };

struct AutoStartEntry {
    int DayOfWeek = 0;  // 0 is Sunday
    int StartTime = 0;
    StartFunc Func = StartFunc::Standby;
    std::string Program;
    int BakingTime = 0;
    bool HeatBoost = false;
    double TSet = 0;
    double HSet = 0;
    bool Skip = false;

    static constexpr auto Fields() {
        using Self = AutoStartEntry;
        return std::tuple{Field(&Self::DayOfWeek, "day"),
                          Field(&Self::StartTime, "startTime"),
                          Field(&Self::Func, "func"),
                          Field(&Self::Program, "program"),
                          Field(&Self::BakingTime, "bakingTime"),
                          Field(&Self::HeatBoost, "heatBoost"),
                          Field(&Self::TSet, "tset"),
                          Field(&Self::HSet, "hset"),
                          Field(&Self::Skip, "skip")};
    }
};

struct AutoStartConfig {
    static constexpr std::string_view FileName = "auto-start.toml";
    /// A missing file is reported as missing.
    static constexpr bool HasNoDefaults = true;

    std::vector<AutoStartEntry> Entries;
    /// Dates on which no entry fires.
    std::vector<std::string> Exclusions;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoStartConfig::Entries, "entries"),
                          Field(&AutoStartConfig::Exclusions, "exclusions")};
    }
};

struct AutoStartStatus {
    std::int64_t Time = 0;
    bool DSTAdjusted = false;
    StartFunc Func = StartFunc::Standby;
    std::string Program;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoStartStatus::Time, "time"), Field(&AutoStartStatus::DSTAdjusted, "dstAdjusted"),
                          Field(&AutoStartStatus::Func, "func"), Field(&AutoStartStatus::Program, "program")};
    }
};

struct SimpleScheduleDay {
    /// "off", "auto", "proofing" or "storage"
    std::string Type;
    std::string Program;
    /// The baking time.
    int Time = 0;
    bool Skip = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&SimpleScheduleDay::Type, "type"), Field(&SimpleScheduleDay::Program, "program"),
                          Field(&SimpleScheduleDay::Time, "time"), Field(&SimpleScheduleDay::Skip, "skip")};
    }
};

struct SimpleSchedule {
    /// Sunday first. Empty until a schedule has been saved.
    std::vector<SimpleScheduleDay> Days;
    std::vector<std::string> Exclusions;

    static constexpr auto Fields() {
        return std::tuple{Field(&SimpleSchedule::Days, "days"),
                          Field(&SimpleSchedule::Exclusions, "exclusions").OmitEmpty()};
    }
};

enum class ScheduleMode : std::uint8_t {};

struct Schedule {
    std::string Id;
    std::uint8_t Weekday = 0;
    std::int64_t Time = 0;
    ScheduleMode Mode{};
    bool Enabled = false;
    std::string Program;
    codec::Value Details;

    static constexpr auto Fields() {
        return std::tuple{Field(&Schedule::Id, "id"),           Field(&Schedule::Weekday, "weekday"),
                          Field(&Schedule::Time, "time"),       Field(&Schedule::Mode, "mode"),
                          Field(&Schedule::Enabled, "enabled"), Field(&Schedule::Program, "program"),
                          Field(&Schedule::Details, "details")};
    }
};

/// The older weekly schedule. It is stored and handed out, but starts nothing.
struct ScheduleConfig {
    std::vector<Schedule> Schedules;
    std::vector<std::int64_t> VacationDays;

    static constexpr auto Fields() {
        return std::tuple{Field(&ScheduleConfig::Schedules, "schedules"),
                          Field(&ScheduleConfig::VacationDays, "vacation_days")};
    }
};

}  // namespace morva::dtos
