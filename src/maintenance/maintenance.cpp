/*
 * Builds the maintenance parts and hands each what it needs from the surroundings and from the
 * parts made before it. One Worker and one Archiver are shared among the backup parts, and one
 * Installer between the USB check and the update service.
 */
#include "maintenance/maintenance.h"

#include "backup/restore.h"
#include "raspberry/system_info.h"
#include "utils/version.h"

namespace morva {

// Members are made in the order in which the header declares them, not in the order written here.
// Worker, Archiver, Transfers and Installer must therefore stay declared above the parts that take
// them, and dataDir and tempDir above restorer and backups, which would otherwise read unmade
// paths.
Maintenance::Maintenance(const Surroundings& around, const Hooks& hooks)
    : Archiver(around.State, around.Machine.Clock,
               {std::string(utils::Version()), raspberry::DeviceId(raspberry::GetCPUSerial())}),
      RamDisk(around.Machine.At("/tmp/ramdisk"), around.State, Worker, around.Dispatcher),
      DailyBackups(around.State.DataDir, Archiver, Worker, around.Dispatcher),
      Transfers(around.TempDir, Archiver, Worker, around.Dispatcher),
      Installer(around.Machine, around.Launch, around.TempDir, hooks.Restore.Restart),
      Usb(around.Machine, Installer, around.Data, around.Clients.Prompts, around.Dispatcher, around.Tasks),
      UpdateMarkers(around.State.WorkDir, around.Launch.Program.parent_path(), around.State.Events,
                    around.Clients.Prompts, around.Machine.Clock),
      RunMarkers(around.Machine, around.State, around.Dispatcher),
      Clock(around.Machine, around.Dispatcher, around.Tasks, around.Clients.Methods, hooks.Clock),
      Watchdog(around.Dispatcher, around.Machine.Commands, around.Launch.NotifySocket, around.Launch.BySystemd),
      dataDir(around.State.DataDir),
      tempDir(around.TempDir),
      restorer(around.State, tempDir, around.Data, Worker, around.Dispatcher, hooks.Restore),
      backups({around.Machine.At("/media"), dataDir / backup::Folder, Transfers, around.FactoryDefaults, tempDir},
              Archiver, restorer, Worker, around.Tasks, around.Clients.Methods, hooks.Backup),
      updates(around.Machine.At("/media"), Installer, around.Dispatcher, around.Tasks, around.Clients) {}

void Maintenance::RemoveLeftovers() const {
    Transfers.RemoveLeftovers();
    Installer.RemoveLeftovers();
    backup::Restore::RemoveLeftovers(dataDir, tempDir);
}

}  // namespace morva
