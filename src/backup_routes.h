#pragma once

#include "hmi/backup/transfers.h"
#include "http/server.h"

namespace morva {

/// "/cmd/get-backup" and "/cmd/upload-backup": how a browser far from the panel's USB port fetches and sends backups.
void AddBackupRoutes(http::Routes& routes, dispatch::Pool& pool, hmi::BackupTransfers& transfers,
                     const platform::Clock& clock);

}  // namespace morva
