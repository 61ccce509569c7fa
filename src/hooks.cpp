// What the panel's upkeep needs from the rest of the program. It also works when the initialisation has failed: a
// restore or an update may be what mends the panel.

#include "app.h"
#include "embedded.h"

namespace morva {

Maintenance::Surroundings App::maintenanceSurroundings() {
    const std::string tempDir = platform::Environment("TMPDIR");
    return {.Machine = machine,
            .Launch = launch,
            .TempDir = tempDir.empty() ? "/tmp" : tempDir,
            .FactoryDefaults = FactoryDefaults(),
            .Dispatcher = runtime.Dispatcher,
            .Tasks = runtime.Tasks,
            .State = state,
            .Clients = clients,
            .Data = equipment.Switchboard.Data};
}

Maintenance::Hooks App::maintenanceHooks() {
    Maintenance::Hooks hooks;
    hooks.Restore.StopControl = [this] { control.Engine.Stop(); };
    hooks.Restore.Restart = [this](const restart::Options& options) {
        runtime.Dispatcher.Post([this, options] {
            if (operatorServices)
                operatorServices->Connections.NotifyRestarting(options.Reason, options.EstimatedDuration);
        });
        restarts.Request(options);
    };

    hooks.Backup.ZipWebsite = [] { return http::ZipWebsite(WebsiteFiles()); };
    hooks.Backup.ClearServiceCertificate = [this] { certificates.ForgetServiceCertificate(); };

    hooks.Clock.TimeChanged = [this] {
        if (operatorServices) operatorServices->Connections.BroadcastConfigAndState(0);
    };
    hooks.Clock.BroadcastWriteRegister = [this](std::uint16_t address, std::uint16_t value, dispatch::Job done) {
        equipment.Switchboard.Buses.BroadcastWriteRegister(address, value, std::move(done));
    };
    return hooks;
}

}  // namespace morva
