#include "backup/restore.h"

#include <set>

#include <fcntl.h>
#include <sys/stat.h>

#include "backup/archive.h"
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
constexpr std::string_view incomingName = ".incoming";

bool isDatabase(std::string_view name) {
    const std::string lower = utils::ToLower(name);
    return lower == db::FileName || lower == db::FlushedName || db::IsCompanion(lower);
}

/// A file cannot take the place of a folder, nor the other way round.
Result<> checkPlace(const Path& dataDir, const Path& name) {
    bool fits = utils::TypeOf(dataDir / name) != file_type::directory;
    for (Path folder = name.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        fits = fits && utils::TypeOf(dataDir / folder) != file_type::regular;
    }
    if (!fits) return Fail("invalid path in backup: {}", utils::Quote(name.native()));
    return {};
}

void logRemoving(const Path& path) {
    Logf("[backup] removing {}", utils::Quote(path.native()));
}

}  // namespace

Restore::Restore(State& state, Path tempDir, dtos::RestoreOptions options)
    : state(state),
      options(options),
      staging((std::move(tempDir) / stagingPrefix).concat(utils::ToHex(platform::RandomBytes(8)))),
      incoming(state.DataDir / incomingName) {}

Restore::~Restore() {
    std::ignore = utils::RemoveTree(staging);
    std::ignore = utils::RemoveTree(incoming);
}

void Restore::RemoveLeftovers(const Path& dataDir, const Path& tempDir) {
    utils::RemoveMatching(tempDir, stagingPrefix);
    std::ignore = utils::RemoveTree(dataDir / incomingName);
}

Result<> Restore::Prepare(const platform::ZipReader& archive, const std::stop_token& stop) {
    if (::mkdir(staging.c_str(), 0700) != 0) return FailErrno("mkdir", staging.native());
    TRY(RestoreFromZip(archive, staging, options, stop));
    TRY(decideOnDatabase());
    TRY(firewall::PrepareRestore(staging, state.DataDir, options.ClearDirectory));

    for (const Path& name : TRY(utils::ListTree(staging, utils::OnUnreadable::Fail))) {
        if (isDatabase(name.begin()->native())) continue;
        TRY(bringIn(name));
        files.push_back(name);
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
    return utils::WriteViaTemp(incoming / name, about.st_mode & 0777, [&](utils::File& copy) {
        return source.CopyTo([&](std::string_view piece) { return copy.Write(piece); });
    });
}

Result<> Restore::Apply() {
    // The cabinet runs on until the restart, and what it saves must not land on the restored files.
    state.Writer.Suspend(state.DataDir);

    Result<> applied = clearWhatIsReplaced();
    if (applied) applied = moveFilesIn();
    if (applied) applied = settleDatabase();
    if (!applied && !closedDatabase) state.Writer.Resume();
    return applied;
}

Result<> Restore::clearWhatIsReplaced() const {
    if (options.ClearDirectory || options.Programs) TRY(utils::RemoveTree(state.DataDir / "programs"));
    if (options.ClearDirectory || options.Presets) TRY(utils::RemoveTree(state.DataDir / "presets"));
    if (!options.ClearDirectory) return {};

    for (const std::string& name : TRY(utils::ListDirectory(state.DataDir))) {
        if (!utils::Contains(name, ".") || isDatabase(name) || name == incomingName) continue;
        logRemoving(state.DataDir / name);
        std::error_code notEmpty;
        std::filesystem::remove(state.DataDir / name, notEmpty);
    }
    return {};
}

Result<> Restore::moveFilesIn() const {
    std::set<Path> folders;
    for (const Path& name : files) {
        const Path target = state.DataDir / name;
        TRY(utils::MakeDirectories(target.parent_path()));
        TRY(utils::Rename(incoming / name, target));
        folders.insert(target.parent_path());
    }
    // Not every file system can sync a directory.
    for (const Path& folder : folders) std::ignore = utils::SyncDirectory(folder);
    return {};
}

Result<> Restore::settleDatabase() {
    if (!replaceDatabase && !options.ForceDeleteDB) {
        Logf("[backup] Preserving live database for shutdown-time persist");
        return {};
    }
    state.Database.Close();
    closedDatabase = true;

    const Path durable = state.DataDir / db::FileName;
    if (replaceDatabase) {
        TRY(db::RemoveCompanions(durable));
        TRY(utils::Rename(incoming / db::FileName, durable));
    } else {
        TRY(db::RemoveDatabase(durable));
    }
    TRY(utils::RemoveFile(state.DataDir / db::FlushedName));
    std::ignore = utils::SyncDirectory(state.DataDir);

    if (const Path working = state.Database.Name(); !working.empty() && working != durable) {
        logRemoving(working);
        TRY(db::RemoveDatabase(working));
    }
    if (options.ForceDeleteDB) Logf("[backup] Forced delete of morva.db complete");
    return {};
}

}  // namespace morva::backup
