#pragma once

#include "config/store.h"
#include "db/db.h"
#include "diskwrite/writer.h"
#include "dispatch/dispatcher.h"
#include "files/store.h"
#include "objects/clients.h"
#include "persist/store.h"
#include "sm/alarm/store.h"
#include "state/event_log.h"

namespace morva {

/// Everything that the cabinet keeps on its disk. Making it reads nothing; the start-up steps below do, on the
/// dispatcher and in this order.
class State {
public:
    /// `workDir` is "." on a panel: the data directory, the presets and the default configuration lie in it.
    State(const Path& workDir, platform::Clock& clock, dispatch::Dispatcher& dispatcher, Clients& clients);

    /// Sets the clock's zone early: the configured one if it can be had, else the host's. Only once a restore that was
    /// cut short is finished, since that may bring another configuration.
    void UseTimezoneEarly();

    /// The alarms of the last run, and then the configuration, which may raise some. When the configuration cannot be
    /// loaded, its defaults are used and none of it can be saved, so that nothing made from them replaces a file.
    Result<> Load();
    /// A zone that is not known leaves the one in force.
    Result<> UseConfiguredTimezone();
    void InhibitAlarms();
    /// Also takes over what older versions have left. A file that cannot be opened is left as it is, and the records
    /// are kept in memory until the next start, with alarm 901, which lasts until a start opens the file.
    void OpenDatabase(const Path& path);

    /// A file that cannot be read whole is kept aside as ".corrupt-" before a save goes over it.
    void KeepDamaged(const Path& path) const;

    const Path WorkDir;
    const Path DataDir;
    diskwrite::Writer Writer;
    files::Store Files;
    sm::alarm::Store Alarms;
    config::Store Config;
    db::DB Database;
    persist::Store Persist;
    EventLog Events;

private:
    platform::Clock& clock;
};

}  // namespace morva
