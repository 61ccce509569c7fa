/*
 * Carries the panel's firewall settings to the iptables layer and back as a status. At start the
 * settings are loaded, SSH is closed if that is still due, and the rules are applied on the lane.
 * A development machine gets a simulated status and no rules. `PrepareRestore` works apart from
 * this, on a backup's staged files.
 */
#include "firewall/firewall.h"

#include "files/file.h"
#include "firewall/iptables.h"
#include "utils/log.h"

namespace morva::firewall {
namespace {

constexpr std::string_view agentProgram = "/usr/local/bin/orlix-agent";

/// An empty file says nothing, as a damaged one.
Result<FirewallConfig> readStaged(const Path& directory) {
    FirewallConfig settings;
    const std::string text = TRY(utils::ReadFile(directory / FirewallConfig::FileName));
    TRY(codec::Decode(TRY(files::Parse(text)), settings, codec::Format::Toml));
    return settings;
}

}  // namespace

void Firewall::ApplyAtStart() {
    // The capture is evaluated before `Post`, so the settings are loaded and saved on the caller's
    // thread, and only applying the rules waits for the lane.
    lane.Post([this, settings = closeSSHAtStart()] {
        if (const auto applied = Apply(settings); !applied)
            Logf("[firewall] Applying the rules failed: {}", applied.error());
    });
}

FirewallConfig Firewall::closeSSHAtStart() {
    FirewallConfig settings = Load();
    // `SSHChosen` limits this to one time: it is saved with the closed setting, so SSH that is
    // turned on later, with the flag still set, stays on at the next start.
    if (!settings.SSH || settings.SSHChosen || !utils::Exists(machine.At(agentProgram))) return settings;

    settings.SSH = false;
    settings.SSHChosen = true;
    Logf("[firewall] Closing SSH once: the service platform's terminal has replaced it");
    if (const auto saved = Save(settings); !saved)
        Logf("[firewall] Saving the settings failed, the next start closes it again: {}", saved.error());
    // The closed setting is returned even when saving it failed, so this run's rules shut SSH all
    // the same.
    return settings;
}

Result<> Firewall::Apply(const FirewallConfig& settings) {
    if (!machine.Dev) return LoadRules(machine, settings, stop);
    Logf("[firewall] Development machine, rules not applied: {}", Summary(settings));
    return {};
}

Status Firewall::Inspect(const FirewallConfig& settings, const std::stop_token& cancel) const {
    if (!machine.Dev) return InspectRules(machine, settings, cancel);
    Status status{.Config = settings, .Active = true, .Jailed = true, .Matches = true, .Simulated = true};
    for (const Entry& entry : Entries) status.Ports.push_back({entry, entry.Enabled(settings), true, true});
    return status;
}

Result<> PrepareRestore(const Path& stagingDir, const FirewallConfig& current, bool clearDirectory) {
    const Path stagedFile = stagingDir / FirewallConfig::FileName;
    const Result<FirewallConfig> read = readStaged(stagingDir);
    if (!read && !clearDirectory) {
        if (!read.error().IsNotFound()) Logf("[firewall] Leaving the backup's settings out: {}", read.error());
        return utils::RemoveFile(stagedFile);
    }

    FirewallConfig staged = read.value_or(FirewallConfig{.Modbus = false, .Ping = true});
    if (!clearDirectory) {
        // Both sides must allow an entry: on in the backup but off now gives true & false = false,
        // and off in the backup closes one that is on now.
        for (const Entry& entry : Entries) staged.*entry.Setting &= entry.Enabled(current);
    }
    // A unit that is reset whole gets no SSH from its old settings either.
    const FirewallConfig& live = clearDirectory ? FirewallConfig{} : current;
    // This comes after the loop, so that without `clearDirectory` SSH keeps its present value even
    // where the backup has it off.
    staged.SSH = live.SSH;
    staged.SSHChosen = live.SSHChosen;
    return codec::SafeSaveToml(stagedFile, staged);
}

}  // namespace morva::firewall
