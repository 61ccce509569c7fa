#pragma once

#include <optional>

#include "equipment/equipment.h"
#include "flags.h"
#include "hmi/nettest/self_test.h"
#include "hmi/network/firewall_service.h"
#include "hmi/network/network_service.h"
#include "hmi/operator.h"
#include "hmi/records/debug_log.h"
#include "host/host.h"
#include "http/server.h"
#include "http/website.h"
#include "maintenance/maintenance.h"
#include "modbus/slave/service.h"
#include "objects/clients.h"
#include "restart/restart.h"
#include "runtime.h"
#include "sm/control.h"
#include "state/state.h"

namespace morva {

/// Owns every package's state and wires the packages together. Start and RunUntilShutdown are for the main thread.
class App {
public:
    App(Flags flags, restart::Launch launch);
    ~App();

    /// Brings the frame up and hands the rest to the dispatcher. A failure ends the process.
    Result<> Start();

    /// Waits for a signal or a restart request, stops everything in order, and relaunches the program if that was asked
    /// for. Returns the exit status.
    int RunUntilShutdown();

private:
    // Start-up, in startup.cpp.
    void logStartupInformation() const;
    Result<> createListener();
    void initializeApp(const Path& databasePath);
    void startOperatorServices();
    Result<> requirePin(const std::string& pin);

    // In hooks.cpp.
    Maintenance::Surroundings maintenanceSurroundings();
    Maintenance::Hooks maintenanceHooks();

    // In routes.cpp.
    void startHTTPServer();
    std::string unitName();

    // Shutdown, in shutdown.cpp.
    void waitForEnd();
    bool stopDispatcher(bool saveState);
    void stopOnDispatcher(bool saveState);

    const Flags flags;
    const restart::Launch launch;
    /// A SIGINT or SIGTERM that came while the start was still under way.
    std::optional<std::string_view> signalDuringStart;
    Runtime runtime;
    const platform::Machine machine{runtime.Clock, runtime.Commands, "/", flags.Dev};
    restart::Requests restarts;
    Clients clients{runtime.Dispatcher};
    hmi::DebugLog debugLog{runtime.Dispatcher, clients};
    State state{".", runtime.Clock, runtime.Dispatcher, clients};
    Equipment equipment{runtime.Dispatcher, runtime.Tasks, runtime.Commands, state, clients};
    sm::Control control{runtime.Dispatcher,    runtime.Reads,         state, clients,
                        equipment.Switchboard, std::random_device()()};
    Host host{machine, runtime.Io, runtime.Dispatcher, state, clients};
    hmi::NetworkService networkService{host, state.Config, runtime.Dispatcher, clients};
    hmi::FirewallService firewallService{host.Firewall, host.Workers, clients.Methods,
                                         std::bind_front(&App::requirePin, this)};
    hmi::ServiceCertificates certificates{state, runtime.Dispatcher, clients, std::bind_front(&App::requirePin, this)};
    hmi::nettest::SelfTest selfTest{host, certificates, state.Persist, runtime.Dispatcher, clients.Methods};
    modbus::slave::Service modbusSlave{runtime.Dispatcher, runtime.Io, state.Files, equipment.Switchboard.Data,
                                       state.Alarms};
    Maintenance maintenance{maintenanceSurroundings(), maintenanceHooks()};
    // Empty until the initialisation gets to it.
    std::optional<hmi::Operator> operatorServices;

    http::Website website;
    http::Server server{runtime.Io};
};

}  // namespace morva
