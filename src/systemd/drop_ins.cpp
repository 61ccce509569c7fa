#include "systemd/drop_ins.h"

#include "utils/text.h"

namespace morva::systemd {
namespace {

constexpr std::string_view slowDownScript =
    "[ $(( $(date +%s) - $(stat -c %Y /run/morva-starts 2>/dev/null || echo 0) )) -lt 60 ] || rm -f /run/morva-starts\n"
    "echo >> /run/morva-starts\n"
    "[ $(wc -l < /run/morva-starts) -le 10 ] || sleep 5";

// The new program removes .update_info once it controls the cabinet.
constexpr std::string_view rollBackScript =
    "[ -f .update_info ] || { rm -f .update_starts; exit 0; }\n"
    "echo >> .update_starts\n"
    "[ $(wc -l < .update_starts) -gt 3 ] || exit 0\n"
    "rm -f .update_starts\n"
    "mv -f morva_arm64.old morva_arm64 && mv -f .update_info .update_failed";

// Beside the database, its daily backups and an uploaded restore, on the smallest card a panel has.
constexpr std::string_view journalBound =
    "# Written by morva: the log must never fill the card.\n"
    "[Journal]\n"
    "SystemMaxUse=64M\n"
    "SystemKeepFree=512M\n"
    "SystemMaxFileSize=8M\n"
    "RuntimeMaxUse=16M\n"
    "RuntimeMaxFileSize=4M\n";

/// The script's failure does not keep the service from starting.
std::string execStartPre(std::string_view script) {
    using utils::ReplaceAll;
    return fmt::format("ExecStartPre=-/bin/sh -c '{}'\n",
                       ReplaceAll(ReplaceAll(ReplaceAll(script, "$", "$$"), "%", "%%"), "\n", "; "));
}

Result<> installDropIn(const platform::Machine& machine, std::string_view name, const std::string& content) {
    if (platform::Environment("INVOCATION_ID").empty()) return Fail("not started by systemd");

    const Path path = machine.At("/etc/systemd/system/morva.service.d") / name;
    if (utils::ReadFile(path) == content) return {};
    TRY(utils::MakeDirectories(path.parent_path()));
    TRY(utils::WriteViaTemp(path, 0644, content));
    return machine.Commands.Run({.Args = {"systemctl", "daemon-reload"}, .Timeout = 10s}, {}).Status;
}

}  // namespace

Result<> InstallKeepRestarting(const platform::Machine& machine) {
    return installDropIn(machine, "keep-restarting.conf",
                         "# Written by morva\n[Unit]\nStartLimitIntervalSec=0\n\n[Service]\n" +
                             execStartPre(slowDownScript) + "NotifyAccess=main\n");
}

Result<> BoundTheJournal(const platform::Machine& machine) {
    if (platform::Environment("INVOCATION_ID").empty()) return Fail("not started by systemd");

    const Path path = machine.At("/etc/systemd/journald.conf.d/zz-morva.conf");
    if (utils::ReadFile(path) == journalBound) return {};
    TRY(utils::MakeDirectories(path.parent_path()));
    TRY(utils::WriteViaTemp(path, 0644, journalBound));
    // journald keeps the services' streams open across its restart, so no line of ours is lost.
    return machine.Commands.Run({.Args = {"systemctl", "try-restart", "systemd-journald.service"}, .Timeout = 10s}, {})
        .Status;
}

Result<> InstallUpdateGuard(const platform::Machine& machine) {
    const Result<> guard = installDropIn(machine, "update-guard.conf",
                                         "# Written by morva's updater\n[Service]\n" + execStartPre(rollBackScript));
    const Result<> restarting = InstallKeepRestarting(machine);
    if (!guard && !restarting) return Fail("{}; {}", guard.error(), restarting.error());
    return guard ? restarting : guard;
}

}  // namespace morva::systemd
