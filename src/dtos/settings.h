#pragma once

// The small settings files.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/field.h"

namespace morva::dtos {

struct ServerSettings {
    struct QuodraSettings {
        unsigned PollDelayMS = 250;

        static constexpr auto Fields() { return std::tuple{Field(&QuodraSettings::PollDelayMS, "poll_delay_ms")}; }
    };

    QuodraSettings Quodra;

    static constexpr auto Fields() { return std::tuple{Field(&ServerSettings::Quodra, "quodra")}; }
};

struct AuxAlarmInput {
    /// An input's equipment id.
    std::string Id;
    std::string Pol = "NO";

    static constexpr auto Fields() {
        return std::tuple{Field(&AuxAlarmInput::Id, "id"), Field(&AuxAlarmInput::Pol, "pol")};
    }
};

struct AuxAlarm {
    std::string Text;
    int Delay = 5;
    std::array<AuxAlarmInput, 4> Inputs{};

    static constexpr auto Fields() {
        return std::tuple{Field(&AuxAlarm::Text, "text"), Field(&AuxAlarm::Delay, "delay"),
                          Field(&AuxAlarm::Inputs, "inputs")};
    }
};

/// Cooling has failed when the temperature does not fall by `DeltaTemp` within `Duration`.
struct CoolingFailureLimits {
    int Duration = 1800;  // seconds
    double DeltaTemp = 1;

    static constexpr auto Fields() {
        return std::tuple{Field(&CoolingFailureLimits::Duration, "duration"),
                          Field(&CoolingFailureLimits::DeltaTemp, "delta_temp")};
    }
};

struct AlarmSettings {
    static constexpr std::string_view FileName = "alarm-settings.toml";

    /// Codes that are never raised.
    std::vector<std::uint16_t> Inhibit;
    int SteamMaxFillingCycles = 20;
    int SteamWeakTime = 60;                // minutes
    int SteamWeakDeviation = 10;           // percent below the set point
    int SteamMinTimeBetweenFillings = 30;  // seconds
    CoolingFailureLimits CoolingFailure;
    int CoolingMaxDelayCompressor = 120;  // seconds; 0 is off
    int CoolingCompressorSafetyCircuit = 5;
    int HeatMaxTime = 60;        // minutes
    double HeatMaxTempDiff = 5;  // °C below the set point
    int DefrostMaxTime = 60;     // minutes; 0 is off
    int GeneralDoorMaxTime = 5;  // minutes; 0 is off
    int UVMaxOpHours = 9000;     // 0 is off
    double MaxRoomTemp = 45;
    std::array<AuxAlarm, 4> AuxAlarms{{{"AUX Alarm 1"}, {"AUX Alarm 2"}, {"AUX Alarm 3"}, {"AUX Alarm 4"}}};

    static constexpr auto Fields() {
        using Self = AlarmSettings;
        return std::tuple{Field(&Self::Inhibit, "inhibit"),
                          Field(&Self::SteamMaxFillingCycles, "steam_max_filling_cycles"),
                          Field(&Self::SteamWeakTime, "steam_weak_time"),
                          Field(&Self::SteamWeakDeviation, "steam_weak_deviation"),
                          Field(&Self::SteamMinTimeBetweenFillings, "steam_min_time_between_fillings"),
                          Field(&Self::CoolingFailure, "cooling_failure"),
                          Field(&Self::CoolingMaxDelayCompressor, "cooling_max_delay_compressor"),
                          Field(&Self::CoolingCompressorSafetyCircuit, "cooling_compressor_safety_circuit"),
                          Field(&Self::HeatMaxTime, "heat_max_time"),
                          Field(&Self::HeatMaxTempDiff, "heat_max_temp_diff"),
                          Field(&Self::DefrostMaxTime, "defrost_max_time"),
                          Field(&Self::GeneralDoorMaxTime, "general_door_max_time"),
                          Field(&Self::UVMaxOpHours, "uv_max_op_hours"),
                          Field(&Self::MaxRoomTemp, "max_room_temp"),
                          Field(&Self::AuxAlarms, "aux_alarms")};
    }
};

struct ModbusServerConfig {
    static constexpr std::string_view FileName = "modbus-server.toml";

    int SlaveID = 1;
    bool EnableTCP = true;
    bool EnableRS232 = false;
    int RS232Baudrate = 57600;
    bool EnableRS485 = false;
    int RS485Baudrate = 57600;

    static constexpr auto Fields() {
        return std::tuple{Field(&ModbusServerConfig::SlaveID, "slave_id"),
                          Field(&ModbusServerConfig::EnableTCP, "enable_tcp"),
                          Field(&ModbusServerConfig::EnableRS232, "enable_rs232"),
                          Field(&ModbusServerConfig::RS232Baudrate, "rs232_baudrate"),
                          Field(&ModbusServerConfig::EnableRS485, "enable_rs485"),
                          Field(&ModbusServerConfig::RS485Baudrate, "rs485_baudrate")};
    }
};

/// Which services the local network may reach.
struct FirewallConfig {
    static constexpr std::string_view FileName = "firewall.toml";

    bool SSH = false;
    bool Modbus = true;
    bool Web = false;
    bool Discovery = false;
    bool Ping = false;
    bool SSHChosen = false;

    bool operator==(const FirewallConfig&) const = default;

    static constexpr auto Fields() {
        return std::tuple{Field(&FirewallConfig::SSH, "ssh"),
                          Field(&FirewallConfig::Modbus, "modbus"),
                          Field(&FirewallConfig::Web, "web"),
                          Field(&FirewallConfig::Discovery, "discovery"),
                          Field(&FirewallConfig::Ping, "ping"),
                          Field(&FirewallConfig::SSHChosen, "ssh_chosen").TomlOnly().OmitEmpty()};
    }
};

/// The trusted certificate of the service platform.
struct ServiceCertificate {
    std::string SHA256;
    std::string PEM;
    std::string Issuer;
    std::string Subject;

    static constexpr auto Fields() {
        return std::tuple{Field(&ServiceCertificate::SHA256, "sha256").OmitEmptyInJson(),
                          Field(&ServiceCertificate::PEM, "pem").OmitEmptyInJson(),
                          Field(&ServiceCertificate::Issuer, "issuer").OmitEmptyInJson(),
                          Field(&ServiceCertificate::Subject, "subject").OmitEmptyInJson()};
    }
};

}  // namespace morva::dtos
