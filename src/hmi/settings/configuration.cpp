#include "hmi/settings/configuration.h"

#include "codec/zero.h"
#include "equipment/equipment.h"
#include "hmi/settings/saved.h"
#include "network/country.h"
#include "sm/control.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

using codec::Value;

constexpr int highestSlaveId = 247;

Failure unreadable(std::string_view section, const Error& error) {
    Logf("[hmi] Error unmarshalling {} config: {}", section, error);
    return Fail(error);
}

/// A whole section: what the browser leaves out is zero.
template <class T>
Result<T> readSection(std::string_view section, const Value& json) {
    Result<T> record = codec::DecodeOverZeros<T>(json);
    return record ? std::move(record) : unreadable(section, record.error());
}

/// What the browser leaves out stays, and what it gives as null is cleared.
Result<dtos::GeneralConfig> mergeGeneralConfig(const Value& json, const dtos::GeneralConfig& stored) {
    dtos::GeneralConfig merged = stored;
    if (const Result<> read = codec::Decode(json, merged); !read) return unreadable("general", read.error());
    if (!json.IsNull()) codec::ZeroNulls(json, merged);
    merged.GPTimers = stored.GPTimers;
    return merged;
}

/// Whether that changed anything.
bool normalizeConfig(dtos::GeneralConfig& config) {
    std::string& prefix = config.General.ProgramPrefix;
    const std::string given = std::exchange(prefix, dtos::NormalizeProgramPrefix(prefix));
    return prefix != given;
}

}  // namespace

Configuration::Configuration(const Context& context, Connections& connections, platform::Clock& clock,
                             RequestCountry requestCountry)
    : context(context), connections(connections), clock(clock), requestCountry(std::move(requestCountry)) {
    ws::Methods& methods = context.Clients.Methods;
    methods.HookInvoke("Load", *this, &Configuration::load);
    methods.HookInvoke("Save", *this, &Configuration::save);
    methods.HookInvoke("GetMappedIds", context.State.Config, &config::Store::GetMappedIds);
}

Result<Value> Configuration::load(const std::string& section) const {
    const config::Store& config = context.State.Config;
    files::Store& files = context.State.Files;
    if (section == "general") return codec::Encode(config.General());
    if (section == "schedule") return codec::Encode(config.CurrentSchedule());
    if (section == "simple-schedule") return codec::Encode(config.SimpleSchedule());
    if (section == "equipment") return codec::Encode(config.Equipment());
    if (section == "auto-start") return codec::Encode(TRY(files.Load<dtos::AutoStartConfig>()));
    if (section == "modbus-server") return codec::Encode(files.Load<dtos::ModbusServerConfig>());
    if (section == "io-bus-devices") return codec::Encode(files.Load<dtos::IOBusDevices>());
    return Fail("Unknown config type: {}", section);
}

ws::Deferred<> Configuration::save(const ws::HookContext& caller, const std::string& section, const Value& json) {
    return AnswerOnceTried(context.State.Writer, saveSection(caller, section, json));
}

Result<> Configuration::saveSection(const ws::HookContext& caller, const std::string& section, const Value& json) {
    config::Store& config = context.State.Config;
    if (section == "general") return saveGeneral(caller.SessionId, json);
    if (section == "schedule") return config.SaveSchedule(TRY(readSection<dtos::ScheduleConfig>(section, json)));
    if (section == "simple-schedule")
        return config.SaveSimpleSchedule(TRY(readSection<dtos::SimpleSchedule>(section, json)));
    if (section == "equipment") return saveEquipment(TRY(readSection<dtos::EquipmentConfig>(section, json)));
    if (section == "auto-start")
        return context.State.Files.Save(TRY(readSection<dtos::AutoStartConfig>(section, json)));
    if (section == "modbus-server") return saveModbusServer(TRY(readSection<dtos::ModbusServerConfig>(section, json)));
    if (section == "io-bus-devices") return saveBusDevices(TRY(readSection<dtos::IOBusDevices>(section, json)));
    return Fail("Unknown config type: {}", section);
}

Result<> Configuration::saveGeneral(ws::SessionId caller, const Value& json) {
    config::Store& config = context.State.Config;
    const auto stored = config.General();
    dtos::GeneralConfig next = TRY(mergeGeneralConfig(json, *stored));
    TRY(dtos::CheckRanges(next.System.Ranges));
    const std::optional<platform::Zone> zone = TRY(loadZoneIfChanged(next.System.Tz));

    std::string country = network::WifiCountryCode(next.System.Tz, stored->System.CountryCode);
    if (country.empty()) country = stored->System.CountryCode;
    next.System.CountryCode = country;
    const bool countryChanged = country != stored->System.CountryCode;
    if (countryChanged) {
        Logf("[hmi] Client #{}: Updated country code to {} for timezone {}", caller, utils::Quote(country),
             utils::Quote(next.System.Tz));
    }
    const bool prefixChanged = normalizeConfig(next);
    const bool selectionChanged = config.Programs.EnsureValidProgramsIsSelected(next);
    TRY(config.SaveConfig(next));

    if (zone) {
        clock.SetZone(*zone);
        Logf("[hmi] Client #{}: Set system timezone to {}", caller, utils::Quote(next.System.Tz));
    }
    if (const Result<> asked = countryChanged ? requestCountry(country) : Result<>(); !asked) {
        Logf("[hmi] Failed to request WiFi country code {}: {}", utils::Quote(country), asked.error());
    }

    // The caller has the configuration already, unless it was corrected here.
    const ws::SessionId except = countryChanged || prefixChanged || selectionChanged ? 0 : caller;
    context.Dispatcher.Post([&context = context, &connections = connections, except] {
        context.Control.Engine.HandleProgramChange();
        connections.BroadcastConfigAndState(except);
        const dtos::SystemConfig system = context.State.Config.General()->System;
        if (system.FixedTimersEnabled) context.Control.Timers.EnsureFixedCount(system.FixedTimersCount);
    });
    return {};
}

Result<> Configuration::saveEquipment(dtos::EquipmentConfig equipment) {
    std::ranges::stable_sort(equipment.Mappings, {}, &dtos::EquipmentMapping::Id);
    TRY(context.State.Config.SaveEquipment(std::move(equipment)));
    // After the answer, like every consequence of a save.
    context.Dispatcher.Post([&context = context, &connections = connections] {
        context.Equipment.Switchboard.DefaultUnmapped();
        connections.BroadcastEquipment();
    });
    return {};
}

/// The slave follows its file by itself.
Result<> Configuration::saveModbusServer(const dtos::ModbusServerConfig& settings) {
    const bool serving = settings.EnableTCP || settings.EnableRS232 || settings.EnableRS485;
    if (serving && (settings.SlaveID < 1 || settings.SlaveID > highestSlaveId)) {
        return Fail("invalid slave id {}: it must be between 1 and {}", settings.SlaveID, highestSlaveId);
    }
    return context.State.Files.Save(settings);
}

Result<> Configuration::saveBusDevices(dtos::IOBusDevices devices) {
    if (Result<> saved = context.State.Files.Save(std::move(devices)); !saved) {
        Logf("[hmi] Error saving io-bus-devices config: {}", saved.error());
        return saved;
    }
    context.Dispatcher.Post([&buses = context.Equipment.Switchboard.Buses] { buses.ReinitDevices(); });
    return {};
}

Result<std::optional<platform::Zone>> Configuration::loadZoneIfChanged(const std::string& name) const {
    if (name == clock.LocalZone().Name()) return std::nullopt;
    const Result<platform::Zone> zone = platform::Zone::Load(name);
    if (zone) return *zone;
    Logf("[hmi] Error loading location {}: {}", utils::Quote(name), zone.error());
    return Fail(zone.error());
}

}  // namespace morva::hmi
