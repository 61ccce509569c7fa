/*
 * Declares the records for timed starts, each with a constexpr Fields() that ties members to their
 * keys and, where one is given, to a range. AutoStartConfig gathers entries by weekday together
 * with excluded dates, and AutoStartStatus describes one start by time, function and program.
 * SimpleSchedule identifies a day by its place in a list, while ScheduleConfig lists entries that
 * carry their own weekday and time. A new member also needs a line in Fields(), since that list is
 * what names its key.
 */
#pragma once

// What the cabinet starts by itself, and when. Dates are texts such as "2026-12-24", times seconds after midnight.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/field.h"
#include "codec/value.h"
#include "dtos/ranges.h"

namespace morva::dtos {

// The numbers are set by hand and leave out 3. Both func fields below are bounded by 0 and 4
// written as plain numbers, so a function numbered above 4 needs those bounds raised.
enum class StartFunc { Standby = 0, Proofing = 1, Storage = 2, Auto = 4 };

struct AutoStartEntry {
    int DayOfWeek = 0;  // 0 is Sunday
    // 6:30 is 6 * 3600 + 30 * 60 = 23400.
    int StartTime = 0;
    StartFunc Func = StartFunc::Standby;
    std::string Program;
    // Bounded as a time of day, like StartTime: 5:00 is 18000.
    int BakingTime = 0;
    bool HeatBoost = false;
    double TSet = 0;
    double HSet = 0;
    bool Skip = false;

    static constexpr auto Fields() {
        using Self = AutoStartEntry;
        return std::tuple{Field(&Self::DayOfWeek, "day").Range(0, 6),
                          Field(&Self::StartTime, "startTime").Range(ranges::TimeOfDay),
                          Field(&Self::Func, "func").Range(0, 4),
                          Field(&Self::Program, "program"),
                          Field(&Self::BakingTime, "bakingTime").Range(ranges::TimeOfDay),
                          Field(&Self::HeatBoost, "heatBoost"),
                          Field(&Self::TSet, "tset").Range(ranges::Setpoint),
                          Field(&Self::HSet, "hset").Range(ranges::Humidity),
                          Field(&Self::Skip, "skip")};
    }
};

struct AutoStartConfig {
    static constexpr std::string_view FileName = "auto-start.toml";
    /// A missing file is reported as missing.
    static constexpr bool HasNoDefaults = true;

    // The weekday is a field of the entry and not its position, so several entries may name the
    // same day, in any order.
    std::vector<AutoStartEntry> Entries;
    /// Dates on which no entry fires.
    std::vector<std::string> Exclusions;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoStartConfig::Entries, "entries"),
                          Field(&AutoStartConfig::Exclusions, "exclusions")};
    }
};

struct AutoStartStatus {
    // A Unix time by its range, unlike an entry's StartTime, which counts from midnight.
    std::int64_t Time = 0;
    bool DSTAdjusted = false;
    StartFunc Func = StartFunc::Standby;
    std::string Program;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoStartStatus::Time, "time").Range(ranges::UnixTime),
                          Field(&AutoStartStatus::DSTAdjusted, "dstAdjusted"),
                          Field(&AutoStartStatus::Func, "func").Range(0, 4),
                          Field(&AutoStartStatus::Program, "program")};
    }
};

// Holds no weekday: index 0 of SimpleSchedule::Days is Sunday and index 6 Saturday. The kind of
// day is a text here, where AutoStartEntry uses a StartFunc.
struct SimpleScheduleDay {
    /// "off", "auto", "proofing" or "storage"
    std::string Type;
    std::string Program;
    /// The baking time.
    int Time = 0;
    bool Skip = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&SimpleScheduleDay::Type, "type"), Field(&SimpleScheduleDay::Program, "program"),
                          Field(&SimpleScheduleDay::Time, "time").Range(ranges::TimeOfDay),
                          Field(&SimpleScheduleDay::Skip, "skip")};
    }
};

// Days has no fixed length, so check its size before indexing it by weekday.
struct SimpleSchedule {
    /// Sunday first. Empty until a schedule has been saved.
    std::vector<SimpleScheduleDay> Days;
    std::vector<std::string> Exclusions;

    static constexpr auto Fields() {
        return std::tuple{Field(&SimpleSchedule::Days, "days"),
                          Field(&SimpleSchedule::Exclusions, "exclusions").OmitEmpty()};
    }
};

// Names no values, but the fixed underlying type makes each number from 0 to 255 a valid mode, so
// one without a name can still be held and compared.
enum class ScheduleMode : std::uint8_t {};

struct Schedule {
    std::string Id;
    std::uint8_t Weekday = 0;
    std::int64_t Time = 0;
    ScheduleMode Mode{};
    bool Enabled = false;
    std::string Program;
    // A generic codec value: no field list or range here describes its content.
    codec::Value Details;

    static constexpr auto Fields() {
        return std::tuple{Field(&Schedule::Id, "id"),
                          Field(&Schedule::Weekday, "weekday").Range(0, 6),
                          Field(&Schedule::Time, "time").Range(ranges::UnixTime),
                          Field(&Schedule::Mode, "mode").Range(0, 255),
                          Field(&Schedule::Enabled, "enabled"),
                          Field(&Schedule::Program, "program"),
                          Field(&Schedule::Details, "details")};
    }
};

/// The older weekly schedule. It is stored and handed out, but starts nothing.
struct ScheduleConfig {
    std::vector<Schedule> Schedules;
    // Days as Unix times, where the exclusions of the other records are date texts.
    std::vector<std::int64_t> VacationDays;

    static constexpr auto Fields() {
        return std::tuple{Field(&ScheduleConfig::Schedules, "schedules"),
                          Field(&ScheduleConfig::VacationDays, "vacation_days").Range(ranges::UnixTime)};
    }
};

}  // namespace morva::dtos
