#pragma once

#include "backup/archive.h"
#include "backup/worker.h"
#include "dispatch/dispatcher.h"

namespace morva::backup {

/// Writes a backup every evening, keeps each month's last one longer, and removes the old ones. Owned by the
/// dispatcher; the work is the backup worker's.
class DailyBackups {
public:
    DailyBackups(const Path& dataDir, const Archiver& archiver, Worker& worker, dispatch::Dispatcher& dispatcher);

    void StartRunningBackups();

    const Path DailyDir;
    const Path MonthlyDir;

private:
    void scheduleNext();
    void backUp(const std::stop_token& stop) const;
    Result<> cleanDir(const Path& folder, int days) const;

    const Archiver& archiver;
    Worker& worker;
    dispatch::Dispatcher& dispatcher;
    const platform::Clock& clock;
    dispatch::Timer evening;
};

}  // namespace morva::backup
