#pragma once

#include "config/store.h"
#include "db/db.h"
#include "diskwrite/writer.h"
#include "dispatch/dispatcher.h"
#include "files/file.h"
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

    /// Makes the data directory. One that cannot be written, such as a card that the kernel has remounted read-only,
    /// stops nothing: the cabinet runs on what can be read, every save waits in memory and is retried, and Load raises
    /// alarm 901 to say why.
    void PrepareDataDir();

    /// The alarms of the last run, and then the configuration, which may raise some. When the configuration cannot be
    /// loaded, its defaults are used and none of it can be saved, so that nothing made from them replaces a file.
    Result<> Load();
    /// A zone that is not known leaves the one in force.
    Result<> UseConfiguredTimezone();
    void InhibitAlarms();
    /// Also takes over what older versions have left. A file that cannot be opened is left as it is, and the records
    /// are kept in memory until the next start, with alarm 901, which lasts until a start opens the file.
    void OpenDatabase(const Path& path);
    /// Told, on the dispatcher, how each copy onto the card of the records on a RAM disk went: one that the card
    /// refuses, being full or read-only, holds alarm 901 for the data directory as a refused save does, until a copy is
    /// made. Answers whether the card refused it.
    bool TellRecordsCopied(const Result<>& copied);

    /// The owner of a state file in the data directory.
    files::File FileOf(std::string_view name) { return FileAt(DataDir / name); }
    /// The same, for one anywhere.
    files::File FileAt(Path path) { return {std::move(path), Writer, clock}; }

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
    /// Alarm 901 for the data directory lasts while the card is full or refuses the writer's saves, and ends once they
    /// are made.
    void superviseDataDir(const std::vector<diskwrite::Writer::Failure>& failing);
    void holdUnwritable();

    platform::Clock& clock;
    std::optional<Error> unwritable;   // why the data directory could not be prepared
    std::optional<Error> refusedSave;  // why the card takes none of the saves now
    std::optional<Error> refusedCopy;  // why it took not the latest copy of the records
};

}  // namespace morva
