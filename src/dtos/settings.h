/*
 * Holds settings records whose member initialisers give the starting values and whose Fields()
 * give the keys and limits. The alarm, Modbus and firewall records also name the file they belong
 * to. Larger records nest smaller ones, so a key in a file is a path through the Fields() of each
 * level. The starting values lie within their ranges, and a change to either has to keep it so.
 */
#pragma once

// The small settings files.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/field.h"
#include "dtos/ranges.h"

namespace morva::dtos {

// The nesting shows in the keys: the delay is poll_delay_ms within quodra.
struct ServerSettings {
    struct QuodraSettings {
        // Milliseconds, from 0 up to one minute.
        unsigned PollDelayMS = 250;

        static constexpr auto Fields() {
            return std::tuple{Field(&QuodraSettings::PollDelayMS, "poll_delay_ms").Range(0, 60000)};
        }
    };

    QuodraSettings Quodra;

    static constexpr auto Fields() { return std::tuple{Field(&ServerSettings::Quodra, "quodra")}; }
};

struct AuxAlarmInput {
    /// An input's equipment id.
    std::string Id;
    // A plain text with no list of allowed values here, so code that reads it may meet others than
    // the default.
    std::string Pol = "NO";

    static constexpr auto Fields() {
        return std::tuple{Field(&AuxAlarmInput::Id, "id"), Field(&AuxAlarmInput::Pol, "pol")};
    }
};

struct AuxAlarm {
    std::string Text;
    // Seconds, up to a day.
    int Delay = 5;
    // There are four places however many are in use. An unused one has an empty Id but still
    // carries the default Pol, so test the Id to tell them apart.
    std::array<AuxAlarmInput, 4> Inputs{};

    static constexpr auto Fields() {
        return std::tuple{Field(&AuxAlarm::Text, "text"), Field(&AuxAlarm::Delay, "delay").Range(ranges::Seconds),
                          Field(&AuxAlarm::Inputs, "inputs")};
    }
};

/// Cooling has failed when the temperature does not fall by `DeltaTemp` within `Duration`.
struct CoolingFailureLimits {
    int Duration = 1800;  // seconds
    // In °C. With the starting values, a fall of 1 °C within half an hour counts as cooling.
    double DeltaTemp = 1;

    static constexpr auto Fields() {
        return std::tuple{Field(&CoolingFailureLimits::Duration, "duration").Range(ranges::Seconds),
                          Field(&CoolingFailureLimits::DeltaTemp, "delta_temp").Range(ranges::Difference)};
    }
};

// Units change from one field to the next: steam_weak_time and heat_max_time are minutes, while
// the compressor delay and the time between fillings are seconds. Convert before comparing them: a
// SteamWeakTime of 60 is 3600 seconds.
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
    // Hours, whereas Stats counts the UV light's operation in seconds: 9000 hours are 32,400,000
    // seconds.
    int UVMaxOpHours = 9000;     // 0 is off
    double MaxRoomTemp = 45;
    // The outer braces open the std::array, the next pair its inner array, and each innermost pair
    // one AuxAlarm. Only Text is given; the delay of 5 and the four inputs come from the member
    // initialisers. A fifth alarm needs the array size raised too, or the code does not compile.
    std::array<AuxAlarm, 4> AuxAlarms{{{"AUX Alarm 1"}, {"AUX Alarm 2"}, {"AUX Alarm 3"}, {"AUX Alarm 4"}}};

    static constexpr auto Fields() {
        using Self = AlarmSettings;
        // The bound of 65535 on inhibit is the largest value its std::uint16_t elements can hold.
        return std::tuple{
            Field(&Self::Inhibit, "inhibit").Range(0, 65535),
            Field(&Self::SteamMaxFillingCycles, "steam_max_filling_cycles").Range(0, 1000),
            Field(&Self::SteamWeakTime, "steam_weak_time").Range(ranges::Minutes),
            Field(&Self::SteamWeakDeviation, "steam_weak_deviation").Range(ranges::Percent),
            Field(&Self::SteamMinTimeBetweenFillings, "steam_min_time_between_fillings").Range(ranges::Seconds),
            Field(&Self::CoolingFailure, "cooling_failure"),
            Field(&Self::CoolingMaxDelayCompressor, "cooling_max_delay_compressor").Range(ranges::Seconds),
            Field(&Self::CoolingCompressorSafetyCircuit, "cooling_compressor_safety_circuit").Range(0, 1000),
            Field(&Self::HeatMaxTime, "heat_max_time").Range(ranges::Minutes),
            Field(&Self::HeatMaxTempDiff, "heat_max_temp_diff").Range(ranges::Difference),
            Field(&Self::DefrostMaxTime, "defrost_max_time").Range(ranges::Minutes),
            Field(&Self::GeneralDoorMaxTime, "general_door_max_time").Range(ranges::Minutes),
            Field(&Self::UVMaxOpHours, "uv_max_op_hours").Range(0, 100000),
            Field(&Self::MaxRoomTemp, "max_room_temp").Range(ranges::Temperature),
            Field(&Self::AuxAlarms, "aux_alarms")};
    }
};

// TCP and the two serial ports are switched independently, and each serial port has its own rate.
// Only TCP is on at the start.
struct ModbusServerConfig {
    static constexpr std::string_view FileName = "modbus-server.toml";

    // 1 to 247 are the addresses Modbus gives to single devices on a serial line; 0 is its
    // broadcast address and so lies outside the range.
    int SlaveID = 1;
    bool EnableTCP = true;
    bool EnableRS232 = false;
    int RS232Baudrate = 57600;
    bool EnableRS485 = false;
    int RS485Baudrate = 57600;

    static constexpr auto Fields() {
        return std::tuple{Field(&ModbusServerConfig::SlaveID, "slave_id").Range(1, 247),
                          Field(&ModbusServerConfig::EnableTCP, "enable_tcp"),
                          Field(&ModbusServerConfig::EnableRS232, "enable_rs232"),
                          Field(&ModbusServerConfig::RS232Baudrate, "rs232_baudrate").Range(1200, 230400),
                          Field(&ModbusServerConfig::EnableRS485, "enable_rs485"),
                          Field(&ModbusServerConfig::RS485Baudrate, "rs485_baudrate").Range(1200, 230400)};
    }
};

/// Which services the local network may reach.
struct FirewallConfig {
    static constexpr std::string_view FileName = "firewall.toml";

    // Of the services, only Modbus is open at the start.
    bool SSH = false;
    bool Modbus = true;
    bool Web = false;
    bool Discovery = false;
    bool Ping = false;
    // Kept in the TOML file and not in JSON, and left out there while false. A record that arrives
    // as JSON therefore does not carry it.
    bool SSHChosen = false;

    // Compares SSHChosen as well, so two configurations that open the same services can still be
    // unequal.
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

    // Empty texts are left out of JSON, so a record without a certificate becomes an object with
    // no keys.
    static constexpr auto Fields() {
        return std::tuple{Field(&ServiceCertificate::SHA256, "sha256").OmitEmptyInJson(),
                          Field(&ServiceCertificate::PEM, "pem").OmitEmptyInJson(),
                          Field(&ServiceCertificate::Issuer, "issuer").OmitEmptyInJson(),
                          Field(&ServiceCertificate::Subject, "subject").OmitEmptyInJson()};
    }
};

}  // namespace morva::dtos
