/*
 * Replaces the cabinet's files with those of a backup archive. Prepare() unpacks into a scratch
 * folder, checks the database there and copies what is to be restored into the incoming folder, on
 * the data directory's disk. Apply() then holds back the writer, marks the swap as begun and has
 * FinishSwap() rename the files into place. Before that mark a failure leaves the live files as
 * they were; after it, the incoming folder must stay for the next start to finish from.
 */
#include "backup/restore.h"

#include <set>

#include <fcntl.h>
#include <sys/stat.h>

#include "backup/archive.h"
#include "backup/swap.h"
#include "db/file.h"
#include "db/flushed.h"
#include "firewall/firewall.h"
#include "platform/crypto.h"
#include "utils/directory.h"
#include "utils/log.h"

namespace morva::backup {
namespace {

using std::filesystem::file_type;

constexpr std::string_view stagingPrefix = "morva-restore-stage-";

/// A file cannot take the place of a folder, nor the other way round.
Result<> checkPlace(const Path& dataDir, const Path& name) {
    // For "programs/a.toml", that name may not be a folder in the data directory, and "programs"
    // may not be a regular file there. The name must be relative, since the walk up ends at an
    // empty parent.
    bool fits = utils::TypeOf(dataDir / name) != file_type::directory;
    for (Path folder = name.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        fits = fits && utils::TypeOf(dataDir / folder) != file_type::regular;
    }
    if (!fits) return Fail("invalid path in backup: {}", utils::Quote(name.native()));
    return {};
}

}  // namespace

Restore::Restore(State& state, Path tempDir, dtos::RestoreOptions options)
    : state(state),
      options(options),
      staging((std::move(tempDir) / stagingPrefix).concat(utils::ToHex(platform::RandomBytes(8)))),
      incoming(state.DataDir / IncomingFolder) {}

Restore::~Restore() {
    std::ignore = utils::RemoveTree(staging);
    // Once the swap has begun, only finishing it leaves whole files; the next start does that.
    if (!swapBegun) std::ignore = utils::RemoveTree(incoming);
}

void Restore::RemoveLeftovers(const Path& dataDir, const Path& tempDir) {
    utils::RemoveMatching(tempDir, stagingPrefix);
    RecoverSwap(dataDir);
}

Result<> Restore::Prepare(const platform::ZipReader& archive, const std::stop_token& stop) {
    if (::mkdir(staging.c_str(), 0700) != 0) return FailErrno("mkdir", staging.native());
    TRY(RestoreFromZip(archive, staging, options, stop));
    TRY(decideOnDatabase());
    TRY(firewall::PrepareRestore(staging, *state.Files.Load<firewall::FirewallConfig>(), options.ClearDirectory));

    for (const Path& name : TRY(utils::ListTree(staging, utils::OnUnreadable::Fail))) {
        // A flushed copy or companion files from the archive are left out; the database itself
        // follows below, and only if decideOnDatabase() chose it.
        if (IsDatabaseName(name.begin()->native())) continue;
        TRY(bringIn(name));
    }
    return replaceDatabase ? bringIn(db::FileName) : Result<>();
}

Result<> Restore::decideOnDatabase() {
    if (options.ForceDeleteDB || !(options.Logdata || options.ClearDirectory)) return {};

    const Path staged = staging / db::FileName;
    if (!utils::Exists(staged)) {
        Logf("[backup] restore warning: backup is missing morva.db; preserving live database");
        return {};
    }
    ::chmod(staged.c_str(), 0644);
    // Checked while the live database is still in place, so an unusable one fails Prepare() and
    // costs nothing.
    if (const auto verified = db::VerifyFile(staged); !verified)
        return Wrap(verified.error(), "the backup's morva.db is unusable");
    replaceDatabase = true;
    return {};
}

Result<> Restore::bringIn(const Path& name) {
    TRY(checkPlace(state.DataDir, name));
    TRY(utils::MakeDirectories((incoming / name).parent_path()));

    utils::File source = TRY(utils::File::Open(staging / name, O_RDONLY));
    struct stat about{};
    if (::fstat(source.Fd(), &about) != 0) return FailErrno("stat", name.native());
    // Only the permission bits are taken over: 0100640 & 0777 gives 0640.
    return utils::WriteViaTemp(incoming / name, about.st_mode & 0777, [&](utils::File& copy) {
        return source.CopyTo([&](std::string_view piece) { return copy.Write(piece); });
    });
}

Result<> Restore::Apply() {
    // The cabinet runs on until the restart, and what it saves must not land on the restored files.
    state.Writer.Suspend(state.DataDir);

    const SwapPlan plan{.ClearDirectory = options.ClearDirectory,
                        .Programs = options.Programs,
                        .Presets = options.Presets,
                        .ReplaceDatabase = replaceDatabase,
                        .DeleteDatabase = options.ForceDeleteDB};
    if (const auto begun = BeginSwap(state.DataDir, plan); !begun) {
        state.Writer.Resume();
        return begun;
    }
    // Set before anything further can fail, so that the destructor keeps the incoming folder from
    // here on.
    swapBegun = true;
    if (!replaceDatabase && !options.ForceDeleteDB) {
        Logf("[backup] Preserving live database for shutdown-time persist");
    } else {
        // Must come before FinishSwap() replaces or deletes the file. It also makes the persist at
        // shutdown stop at its check for a closed database, so the old records do not come back.
        state.Database.Close();
    }
    TRY(FinishSwap(state.DataDir, plan));

    const Path durable = state.DataDir / db::FileName;
    if (const Path working = state.Database.Name(); plan.ReplaceDatabase || plan.DeleteDatabase) {
        // On a RAM disk the working file is not the one in the data directory. Left there, the old
        // database could be taken for the newer one at the next start.
        if (!working.empty() && working != durable) {
            Logf("[backup] removing {}", utils::Quote(working.native()));
            TRY(db::RemoveDatabase(working));
        }
        if (plan.DeleteDatabase) Logf("[backup] Forced delete of morva.db complete");
    }
    return {};
}

}  // namespace morva::backup
