/*
 * Installs an update from a local package or a download, then asks for a restart. The new program
 * is first verified by its signature, then written beside the running one and run once to report
 * its version, and at last renamed over the old file. Until that rename, a failure leaves the
 * running program's file in place. The installing flag admits one installation at a time and stays
 * set after a success, because a restart follows.
 */
#include "hmi/update/installer.h"

#include <unistd.h>

#include "hmi/update/markers.h"
#include "hmi/update/package.h"
#include "platform/crypto.h"
#include "systemd/drop_ins.h"
#include "utils/directory.h"
#include "utils/fault.h"
#include "utils/lifetime.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::hmi {
namespace {

constexpr std::string_view keyName = "update-key.pub";
// RemoveLeftovers finds abandoned downloads by this prefix and ".zip", so the name made in
// installFrom has to keep both.
constexpr std::string_view downloadPrefix = "morva-internet-update-";

}  // namespace

// programDir is computed from the member program, which therefore has to stay declared before it.
Installer::Installer(platform::Machine machine, const restart::Launch& launch, Path tempDir,
                     std::function<void(restart::Options)> restart)
    : machine(std::move(machine)),
      program(launch.Program),
      programDir(program.parent_path()),
      inContainer(launch.InContainer),
      tempDir(std::move(tempDir)),
      restart(std::move(restart)) {}

void Installer::RemoveLeftovers() const {
    utils::RemoveMatching(tempDir, downloadPrefix, ".zip");
}

Result<> Installer::VerifyUpdate(const Path& package, const std::string& version) const {
    // The binary that was read is thrown away; nothing is written or run.
    TRY(ReadSignedBinary(package, version, programDir / keyName));
    return {};
}

Result<> Installer::InstallUpdate(const std::string& source, const std::string& version,
                                  const DownloadProgress& progress, const std::stop_token& stop) {
    // Tests and sets the flag in one step, so of two calls at the same moment only one goes on.
    if (installing.exchange(true)) return Fail("An update is already being installed");

    Result<> installed;
    // When the guarded call breaks off, `installed` still holds its initial success. It must take
    // over the guard's error, or the restart below would follow a failed installation.
    if (const auto ran = utils::Guard("hmi", [&] { installed = installFrom(source, version, progress, stop); }); !ran) {
        Logf("[hmi] Panic installing update {}: {}", version, ran.error());
        installed = ran;
    }
    if (installed) {
        restart({.Reason = "update", .Delay = 500ms, .EstimatedDuration = 25s});
    } else {
        // Only a failure clears the flag, so that another attempt can be made.
        installing = false;
    }
    return installed;
}

Result<> Installer::installFrom(const std::string& source, const std::string& version, const DownloadProgress& progress,
                                const std::stop_token& stop) const {
    if (inContainer)
        return Fail("Updates are not supported when running in a Docker container; update the image instead");
    // Any other source is taken as a path, and its ending must be ".zip" in lower case.
    if (source != InternetSource) {
        if (!source.ends_with(".zip")) return Fail("Unsupported update package");
        return installUpdateFromZip(source, version, stop);
    }

    // Eight random bytes give 16 hex digits, so a file left by an earlier download is not in the
    // way of this one, which must create its file anew.
    const Path package = tempDir / fmt::format("{}{}.zip", downloadPrefix, utils::ToHex(platform::RandomBytes(8)));
    // Set up before the download, so that a partial file is removed on failure as well.
    const utils::OnExit removeDownload([&] { std::ignore = utils::RemoveFile(package); });
    TRY(DownloadRelease(version, package, progress, machine.Clock, stop));
    return installUpdateFromZip(package, version, stop);
}

Result<> Installer::installUpdateFromZip(const Path& package, const std::string& version,
                                         const std::stop_token& stop) const {
    // With no program path, programDir is empty too, and the files below would land in the working
    // directory.
    if (program.empty()) return Fail("the running program's file cannot be found");
    Logf("Installing update {} from {} (current binary: {})", version, package, program);
    const auto reject = [&](const Error& error) {
        Logf("Update {} rejected: {}", version, error);
        return Fail(error);
    };

    // The verified bytes stay in memory and are the ones written below, so a later change to the
    // package file has no effect.
    const Result<std::string> signedProgram = ReadSignedBinary(package, version, programDir / keyName);
    if (!signedProgram) return reject(signedProgram.error());

    // Kept in the program's own directory because a rename replaces a file in one step only within
    // a file system.
    const Path candidate = (programDir / ProgramName).concat(".new");
    // After a successful rename this name is gone, and there is nothing left to remove.
    const utils::OnExit removeCandidate([&] { std::ignore = utils::RemoveFile(candidate); });
    TRY(utils::WriteViaTemp(candidate, 0755, *signedProgram));
    if (const auto starts = checkStarts(candidate, version, stop); !starts) return reject(starts.error());

    // Done before the swap, so the guard is there at the new program's first start. Failing to
    // install it does not stop the update.
    if (const auto guarded = systemd::InstallUpdateGuard(machine); !guarded)
        Logf("No rollback if {} does not start: {}", version, guarded.error());
    TRY(putInPlace(candidate, version));
    Logf("Update to {} complete, restarting", version);
    return {};
}

Result<> Installer::checkStarts(const Path& candidate, const std::string& version, const std::stop_token& stop) const {
    const platform::CommandResult ran = machine.Commands.Run({.Args = {candidate, "-version"}, .Timeout = 20s}, stop);
    if (!ran.Status) return Wrap(ran.Status.error(), "The new version does not start");
    // Trimming drops the line end; the rest must match exactly, so "v1.2" is refused where "1.2"
    // is expected.
    const std::string_view reported = utils::Trim(ran.Out);
    if (reported != version) return Fail("The new version reports {} instead of {}", utils::Quote(reported), version);
    return {};
}

/// Wherever the power fails, what starts next is the old program, or the whole new one under the guard's eye.
Result<> Installer::putInPlace(const Path& candidate, const std::string& version) const {
    const Path previous = (programDir / ProgramName).concat(".old");
    // link() fails if the name exists, so the copy kept by the last update has to go first.
    TRY(utils::RemoveFile(previous));
    // A second name for the old file: the program's own name never goes missing, and the rename
    // below leaves the old content reachable here.
    if (::link(program.c_str(), previous.c_str()) != 0) return FailErrno("link", previous.native());

    TRY(utils::RemoveFile(programDir / ".update_starts"));
    // Written before the rename, since a power cut between the two steps in the other order would
    // leave the new program without its marker.
    TRY(utils::WriteViaTemp(programDir / UpdateInfoMarker, 0666, version));
    if (Result<> renamed = utils::Rename(candidate, program); !renamed) {
        // The old program is still in place, so the marker must not announce an update.
        std::ignore = utils::RemoveFile(programDir / UpdateInfoMarker);
        return renamed;
    }
    // The new program is in place either way, and not every file system can sync a directory.
    std::ignore = utils::SyncDirectory(programDir);
    return {};
}

}  // namespace morva::hmi
