#pragma once

#include <string>
#include <vector>

#include "dispatch/pool.h"
#include "hmi/update/installer.h"
#include "objects/clients.h"

namespace morva::hmi {

/// The interface's upgrade page. Owned by the dispatcher; the work runs on the pool.
class UpdateService {
public:
    /// Registers "FindUpdateSources", "GetUpdatesInSource" and "InstallUpdate".
    UpdateService(Path mediaDir, Installer& installer, dispatch::Dispatcher& dispatcher, dispatch::Pool& tasks,
                  Clients& clients);

private:
    ws::Deferred<std::vector<std::string>> findUpdateSources();
    ws::LongResult<std::vector<dtos::UpdateInfo>> getUpdatesInSource(const std::string& source);
    Result<ws::LongResult<>> installUpdate(const ws::HookContext& caller, const std::string& source,
                                           const std::string& version);

    const Path mediaDir;
    Installer& installer;
    dispatch::Dispatcher& dispatcher;
    dispatch::Pool& tasks;
    ws::Sessions& sessions;
};

}  // namespace morva::hmi
