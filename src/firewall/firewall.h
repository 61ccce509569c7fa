#pragma once

#include "dispatch/lane.h"
#include "dispatch/pool.h"
#include "files/store.h"
#include "firewall/status.h"

namespace morva::firewall {

/// The panel's own firewall: its settings, and their rules in the kernel. Who may change them is the caller's business.
/// Safe to use from any thread.
class Firewall {
public:
    Firewall(platform::Machine machine, files::Store& files, dispatch::Pool& pool)
        : machine(std::move(machine)), files(files), stop(pool.StopToken()), lane(pool) {}

    FirewallConfig Load() const { return *files.Load<FirewallConfig>(); }
    Result<> Save(const FirewallConfig& settings) { return files.Save(settings); }

    /// Returns at once; a failure is logged.
    void ApplyAtStart();

    /// Where Apply must run, so that the change that was asked for last is the one that stays.
    dispatch::Executor& Worker() { return lane; }
    Result<> Apply(const FirewallConfig& settings);

    /// It blocks.
    Status Inspect(const FirewallConfig& settings, const std::stop_token& cancel) const;

private:
    FirewallConfig closeSSHAtStart();

    const platform::Machine machine;
    files::Store& files;
    const std::stop_token stop;
    dispatch::Lane lane;
};

/// Rewrites the settings among a backup's unpacked files, so that restoring it opens nothing that is closed now, as
/// `current` has it. When the data directory is replaced whole, the backup's settings count, but never for SSH.
Result<> PrepareRestore(const Path& stagingDir, const FirewallConfig& current, bool clearDirectory);

}  // namespace morva::firewall
