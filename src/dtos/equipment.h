#pragma once

// How the cabinet is wired.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/field.h"
#include "dtos/ranges.h"

namespace morva::dtos {

/// The unit's identity and the settings that concern all of its equipment.
struct EquipmentGeneral {
    std::string Name;
    /// A program-type code, followed by width and depth in centimetres.
    std::string RoomType;
    std::string OrderNumber;
    int EvaporatorCount = 0;
    bool MonitorCPU = false;
    /// The idle interface moves through the slides of its main view.
    bool ShowMode = false;
    int ShowModeInterval = 0;  // seconds
    bool LogInStandby = false;
    std::string ProgramPrefix;

    static constexpr auto Fields() {
        using Self = EquipmentGeneral;
        return std::tuple{Field(&Self::Name, "name").OmitEmptyInToml(),
                          Field(&Self::RoomType, "roomType").OmitEmptyInToml(),
                          Field(&Self::OrderNumber, "orderNumber").OmitEmptyInToml(),
                          Field(&Self::EvaporatorCount, "evaporatorCount").Range(0, 8).OmitEmptyInToml(),
                          Field(&Self::MonitorCPU, "monitorCPU").OmitEmptyInToml(),
                          Field(&Self::ShowMode, "showMode").OmitEmptyInToml(),
                          Field(&Self::ShowModeInterval, "showModeInterval").Range(ranges::Seconds).OmitEmptyInToml(),
                          Field(&Self::LogInStandby, "logInStandby").OmitEmptyInToml(),
                          Field(&Self::ProgramPrefix, "programPrefix").OmitEmptyInToml()};
    }
};

/// Trimmed, and cut to the 16 characters that fit in front of a program's name.
std::string NormalizeProgramPrefix(std::string_view prefix);

struct EquipmentSetting {
    std::string Id;
    std::string Value;

    static constexpr auto Fields() {
        return std::tuple{Field(&EquipmentSetting::Id, "id"), Field(&EquipmentSetting::Value, "value").Toml("value2")};
    }
};

/// Corresponding points on the module's side and on the equipment's.
struct Scaling {
    std::vector<double> External;
    std::vector<double> Internal;

    static constexpr auto Fields() {
        return std::tuple{Field(&Scaling::External, "external").Range(-65535, 65535),
                          Field(&Scaling::Internal, "internal").Range(-100000, 100000)};
    }
};

/// The most that a probe or a transmitter in working order reads off, in its own unit. An offset beyond it hides a
/// broken sensor, or makes a healthy one say that the room is on fire.
inline constexpr double LargestCalibrationOffset = 10;

/// Which module channel a piece of equipment is wired to.
struct EquipmentMapping {
    /// "DI", "DO", "AI", "AO" or "PT"
    std::string Type;
    /// Such as "ROOM_LIGHT".
    std::string Id;
    /// Bus and slot, such as "1.3".
    std::string Addr;
    std::int8_t Num = 0;
    std::vector<EquipmentSetting> Settings;
    std::optional<dtos::Scaling> Scaling;
    double Offset = 0;
    /// The window of an input's moving average; 0 for none.
    double Filter = 0;
    /// A positive value below this is raised to it.
    std::optional<double> MinValue;
    std::optional<bool> UseAsRoomAirHeat;
    /// The bus of `Addr`.
    std::int8_t Dev = 0;

    static constexpr auto Fields() {
        using Self = EquipmentMapping;
        return std::tuple{
            Field(&Self::Type, "type"),
            Field(&Self::Id, "id"),
            Field(&Self::Addr, "addr"),
            Field(&Self::Num, "num").Range(0, 16).OmitEmptyInToml(),
            Field(&Self::Settings, "settings").OmitEmpty().Inline(),
            Field(&Self::Scaling, "scaling").OmitEmpty().Inline(),
            Field(&Self::Offset, "offset").Range(-LargestCalibrationOffset, LargestCalibrationOffset).OmitEmpty(),
            Field(&Self::Filter, "filter").Range(0, 600).OmitEmpty(),
            Field(&Self::MinValue, "min_value").Range(ranges::Percent).OmitEmpty(),
            Field(&Self::UseAsRoomAirHeat, "use_as_room_air_heat").OmitEmpty(),
            Field(&Self::Dev, "dev").Range(0, 3).OmitEmpty()};
    }
};

struct EquipmentConfig {
    EquipmentGeneral General;
    std::vector<EquipmentMapping> Mappings;

    /// Completes the mappings of older files and gives regulated fans their lowest speed.
    void Update();

    static constexpr auto Fields() {
        return std::tuple{Field(&EquipmentConfig::General, "general"), Field(&EquipmentConfig::Mappings, "mappings")};
    }
};

struct BusDevice {
    /// "quodra" or "co2-sensor"; anything else leaves the bus unused.
    std::string Role;
    int NumQuodra = 0;
    int Baudrate = 0;
    /// Data bits, parity and stop bits.
    std::string Format;

    static constexpr auto Fields() {
        return std::tuple{Field(&BusDevice::Role, "role").Toml("Role"),
                          Field(&BusDevice::NumQuodra, "numQuodra").Range(0, 7).Toml("NumQuodra"),
                          Field(&BusDevice::Baudrate, "baudrate").Range(0, 230400).Toml("Baudrate"),
                          Field(&BusDevice::Format, "format").Toml("Format")};
    }
};

/// The serial buses, in bus order.
struct IOBusDevices {
    static constexpr std::string_view FileName = "io-bus-devices.toml";

    std::vector<BusDevice> Devices{
        {"quodra", 1, 19200, "8N1"}, {"disable", 0, 19200, "8N1"}, {"disable", 0, 19200, "8N1"}};

    static constexpr auto Fields() { return std::tuple{Field(&IOBusDevices::Devices, "devices").Toml("Devices")}; }
};

}  // namespace morva::dtos
