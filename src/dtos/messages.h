#pragma once

// What browsers send and are sent, apart from settings, programs and live objects.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/field.h"
#include "codec/value.h"
#include "dtos/event.h"
#include "dtos/general.h"
#include "dtos/program.h"

namespace morva::dtos {

struct ClientInit {
    /// The browser shows Fahrenheit.
    bool Farenheight = false;
    std::string Locale;

    static constexpr auto Fields() {
        return std::tuple{Field(&ClientInit::Farenheight, "farenheight"), Field(&ClientInit::Locale, "locale")};
    }
};

struct NextAutoRun {
    std::string Id;
    std::int64_t Time = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&NextAutoRun::Id, "id").OmitEmpty(), Field(&NextAutoRun::Time, "time").OmitEmpty()};
    }
};

struct AutoRuns {
    std::string ActiveId;
    NextAutoRun Next;

    static constexpr auto Fields() {
        return std::tuple{Field(&AutoRuns::ActiveId, "activeId").OmitEmpty(), Field(&AutoRuns::Next, "next")};
    }
};

struct State {
    std::string Version;
    std::int64_t ServerTime = 0;
    std::int64_t ServerStartTime = 0;
    /// The checksum of the interface being served, by which a browser notices an update.
    std::string ClientCodeSha256;
    std::int64_t LastAlarmTimestamp = 0;
    std::string TempUnit;
    std::int64_t MyClientId = 0;
    std::string DeviceId;
    AutoRuns Auto;
    /// The database file could not be opened, and what is recorded now is lost at the next start.
    bool RecordsInMemory = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&State::Version, "version"),
                          Field(&State::ServerTime, "serverTime"),
                          Field(&State::ServerStartTime, "serverStartTime"),
                          Field(&State::ClientCodeSha256, "clientCodeSha256").OmitEmpty(),
                          Field(&State::LastAlarmTimestamp, "lastAlarmTimestamp").OmitEmpty(),
                          Field(&State::TempUnit, "tempUnit"),
                          Field(&State::MyClientId, "myClientId"),
                          Field(&State::DeviceId, "deviceId"),
                          Field(&State::Auto, "auto"),
                          Field(&State::RecordsInMemory, "recordsInMemory").OmitEmpty()};
    }
};

struct ProgramLists {
    std::vector<ProgramInfo> Presets;
    std::vector<ProgramInfo> Programs;

    static constexpr auto Fields() {
        return std::tuple{Field(&ProgramLists::Presets, "presets").OmitEmpty(),
                          Field(&ProgramLists::Programs, "programs").OmitEmpty()};
    }
};

struct Programs {
    ProgramLists Storage;
    ProgramLists Proofing;
    ProgramLists Auto;

    static constexpr auto Fields() {
        return std::tuple{Field(&Programs::Storage, "storage"), Field(&Programs::Proofing, "proofing"),
                          Field(&Programs::Auto, "auto")};
    }
};

/// The first data that a browser gets.
struct InitData {
    std::shared_ptr<const GeneralConfig> Config;
    dtos::State State;
    std::optional<dtos::Programs> Programs;
    /// The mapped equipment ids.
    std::vector<std::string> Equipment;

    static constexpr auto Fields() {
        return std::tuple{Field(&InitData::Config, "config"), Field(&InitData::State, "state"),
                          Field(&InitData::Programs, "programs").OmitEmpty(),
                          Field(&InitData::Equipment, "equipment").OmitEmpty()};
    }
};

/// A browser's request to change a live object.
struct ObjectChange {
    std::string Id;
    codec::Value V;

    static constexpr auto Fields() { return std::tuple{Field(&ObjectChange::Id, "id"), Field(&ObjectChange::V, "v")}; }
};

/// How things stand with the remote-service agent.
struct AgentLink {
    bool Attached = false;
    bool Adopted = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&AgentLink::Attached, "attached"), Field(&AgentLink::Adopted, "adopted")};
    }
};

}  // namespace morva::dtos
