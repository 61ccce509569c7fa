#pragma once

#include <functional>

#include "hmi/connection/connections.h"

namespace morva::hmi {

/// "Load" and "Save" of the configuration's sections, each with what it takes to put the change into effect.
/// Owned by the dispatcher.
class Configuration {
public:
    /// Asks for a Wi-Fi country to be applied.
    using RequestCountry = std::function<Result<>(std::string_view code)>;

    /// The clock takes on a newly saved time zone.
    Configuration(const Context& context, Connections& connections, platform::Clock& clock,
                  RequestCountry requestCountry);

private:
    Result<codec::Value> load(const std::string& section) const;
    ws::Deferred<> save(const ws::HookContext& caller, const std::string& section, const codec::Value& json);
    Result<> saveSection(const ws::HookContext& caller, const std::string& section, const codec::Value& json);
    Result<> saveGeneral(ws::SessionId caller, const codec::Value& json);
    Result<> saveEquipment(dtos::EquipmentConfig equipment);
    Result<> saveModbusServer(const dtos::ModbusServerConfig& settings);
    Result<> saveBusDevices(dtos::IOBusDevices devices);
    Result<std::optional<platform::Zone>> loadZoneIfChanged(const std::string& name) const;

    const Context& context;
    Connections& connections;
    platform::Clock& clock;
    const RequestCountry requestCountry;
};

}  // namespace morva::hmi
