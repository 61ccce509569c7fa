#pragma once

#include "hmi/backup/transfers.h"
#include "http/server.h"

namespace morva {

/// "/cmd/get-backup" and "/cmd/upload-backup": how a browser far from the panel's USB port fetches and sends backups.
/// An upload holds a thread of `uploads` while it comes in.
void AddBackupRoutes(http::Routes& routes, dispatch::Pool& downloads, dispatch::Pool& uploads,
                     hmi::BackupTransfers& transfers, const platform::Clock& clock);

}  // namespace morva
