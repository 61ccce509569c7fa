/*
 * Serves the upgrade page's three calls: where updates can come from, what a source offers, and
 * installing one of them. Each call hands its blocking work to the pool and returns a deferred
 * result. Download progress takes the opposite way, from the working thread through the dispatcher
 * to the session that asked. A source is either InternetSource or the path of a zip package, as
 * findUpdateSources lists them.
 */
#include "hmi/update/update_service.h"

#include "hmi/update/package.h"
#include "hmi/update/semver.h"
#include "utils/log.h"
#include "ws/refusal.h"

namespace morva::hmi {
namespace {

using Sources = std::vector<std::string>;
using Updates = std::vector<dtos::UpdateInfo>;

struct ProgressNotice {
    std::string Version;
    std::uint64_t BytesRead = 0;
    std::uint64_t TotalBytes = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&ProgressNotice::Version, "version"), Field(&ProgressNotice::BytesRead, "bytesRead"),
                          Field(&ProgressNotice::TotalBytes, "totalBytes")};
    }
};

}  // namespace

UpdateService::UpdateService(Path mediaDir, Installer& installer, dispatch::Dispatcher& dispatcher,
                             dispatch::Pool& tasks, Clients& clients)
    : mediaDir(std::move(mediaDir)),
      installer(installer),
      dispatcher(dispatcher),
      tasks(tasks),
      sessions(clients.Sessions) {
    clients.Methods.HookInvoke("FindUpdateSources", *this, &UpdateService::findUpdateSources);
    clients.Methods.HookInvoke("GetUpdatesInSource", *this, &UpdateService::getUpdatesInSource);
    clients.Methods.HookInvoke("InstallUpdate", *this, &UpdateService::installUpdate);
}

ws::Deferred<Sources> UpdateService::findUpdateSources() {
    return ws::Defer<Sources>(tasks, [this] {
        // A missing media folder is no failure, so the Internet is then the only source. Any other
        // error is logged and gives an empty list.
        Result<Sources> sources = FindPackages(mediaDir);
        if (!sources) {
            Logf("[hmi] FindUpdateSources failed: {}", sources.error());
            return Sources();
        }
        sources->emplace_back(InternetSource);
        return *sources;
    });
}

ws::LongResult<Updates> UpdateService::getUpdatesInSource(const std::string& source) {
    // The source is copied, because the job may run after the caller's string has gone.
    return ws::DeferLong<Updates>(tasks, [this, source]() -> Result<Updates> {
        if (source == InternetSource) return ListReleases(dispatcher.Clock(), tasks.StopToken());
        if (source.ends_with(".zip")) return GetUpdatesFromZip(source);
        return Fail("Unsupported update package");
    });
}

Result<ws::LongResult<>> UpdateService::installUpdate(const ws::HookContext& caller, const std::string& source,
                                                      const std::string& version) {
    // An old version is signed too, and brings back the holes that have been closed since.
    if (semver::IsNewer(semver::Running(), version) && !caller.Client.OnTheUnit()) {
        Logf("[hmi] Client #{}: refused to install the older {}", caller.SessionId, version);
        return ws::NotOnTheUnit();
    }
    const auto progress = [this, session = caller.SessionId, version](std::uint64_t bytesRead,
                                                                      std::uint64_t totalBytes) {
        // Progress arrives on the downloading thread, while sessions are used from the dispatcher.
        // The notice carries its own copy of the numbers and the session's id, as the caller's
        // context is not kept.
        dispatcher.Post([this, session, notice = ProgressNotice{version, bytesRead, totalBytes}] {
            sessions.Push(session, "UpdateDownloadProgress", notice);
        });
    };
    return ws::DeferLong(tasks,
                         [=, this] { return installer.InstallUpdate(source, version, progress, tasks.StopToken()); });
}

}  // namespace morva::hmi
