#include "backup/swap.h"

#include <array>
#include <set>

#include "codec/toml.h"
#include "db/file.h"
#include "db/flushed.h"
#include "files/corrupt.h"
#include "utils/directory.h"
#include "utils/log.h"

namespace morva::backup {
namespace {

constexpr std::string_view readyMark = ".ready";      // every new file is in, and the plan with it
constexpr std::string_view clearedMark = ".cleared";  // what is replaced is out of the way

/// They describe the cabinet that is no more: its alarms, and a run of its automatic program kept by older versions.
/// An archive's alarm list goes too, since its alarms are not those of this cabinet now.
constexpr std::array<std::string_view, 2> outlived{"alarms.toml", "auto-state.json"};

using std::filesystem::file_type;

/// The folders that a restore replaces whole, when their group is chosen.
std::vector<std::string_view> wholeFolders(const SwapPlan& plan) {
    std::vector<std::string_view> folders;
    if (plan.ClearDirectory || plan.Programs) folders.emplace_back("programs");
    if (plan.ClearDirectory || plan.Presets) folders.emplace_back("presets");
    return folders;
}

bool isOwnFolder(std::string_view name) {
    return name == IncomingFolder || name == ReplacedFolder;
}

/// A damaged file is never deleted, whatever a restore replaces.
bool isKeptAside(std::string_view name) {
    return utils::Contains(name, files::CorruptMark);
}

/// Brings the damaged files of the folders that were replaced whole back into the new ones.
Result<> keepDamagedOfReplaced(const Path& dataDir) {
    const Path aside = dataDir / ReplacedFolder;
    if (utils::TypeOf(aside) == file_type::not_found) return {};
    for (const Path& name : TRY(utils::ListTree(aside, utils::OnUnreadable::Fail))) {
        if (!isKeptAside(name.filename().native()) || utils::TypeOf(dataDir / name) != file_type::not_found) continue;
        TRY(utils::MakeDirectories((dataDir / name).parent_path()));
        TRY(utils::Rename(aside / name, dataDir / name));
    }
    return {};
}

Result<> mark(const Path& path, std::string_view content) {
    TRY(utils::WriteViaTemp(path, 0644, content));
    return utils::SyncDirectory(path.parent_path());
}

Result<> putAside(const Path& dataDir, const SwapPlan& plan) {
    const Path aside = dataDir / ReplacedFolder;
    TRY(utils::MakeDirectories(aside));
    for (const std::string_view folder : wholeFolders(plan)) {
        if (utils::TypeOf(dataDir / folder) == file_type::not_found) continue;
        TRY(utils::RemoveTree(aside / folder));
        TRY(utils::Rename(dataDir / folder, aside / folder));
    }
    if (plan.ClearDirectory) {
        for (const std::string& name : TRY(utils::ListDirectory(dataDir))) {
            if (!utils::Contains(name, ".") || IsDatabaseName(name) || isOwnFolder(name) || isKeptAside(name)) continue;
            Logf("[backup] removing {}", utils::Quote((dataDir / name).native()));
            std::error_code notEmpty;
            std::filesystem::remove(dataDir / name, notEmpty);
        }
    }
    std::ignore = utils::SyncDirectory(dataDir);
    return mark(dataDir / IncomingFolder / clearedMark, "");
}

Result<> moveIn(const Path& dataDir, const SwapPlan& plan) {
    const Path incoming = dataDir / IncomingFolder;
    for (const std::string_view folder : wholeFolders(plan)) {
        if (utils::TypeOf(incoming / folder) == file_type::not_found) continue;
        TRY(utils::Rename(incoming / folder, dataDir / folder));
    }
    std::set<Path> folders{dataDir};
    const auto isNew = [](const Path& name) {
        const std::string top = name.begin()->native();
        return name.has_parent_path() || (top != readyMark && top != clearedMark && !IsDatabaseName(top));
    };
    for (const Path& name : TRY(utils::ListTree(incoming, utils::OnUnreadable::Fail))) {
        if (!isNew(name)) continue;
        const Path target = dataDir / name;
        TRY(utils::MakeDirectories(target.parent_path()));
        TRY(utils::Rename(incoming / name, target));
        folders.insert(target.parent_path());
    }
    // Not every file system can sync a directory.
    for (const Path& folder : folders) std::ignore = utils::SyncDirectory(folder);
    return {};
}

Result<> settleDatabase(const Path& dataDir, const SwapPlan& plan) {
    const Path durable = dataDir / db::FileName;
    const Path staged = dataDir / IncomingFolder / db::FileName;
    if (plan.ReplaceDatabase && utils::Exists(staged)) {
        TRY(db::RemoveCompanions(durable));
        TRY(utils::Rename(staged, durable));
    } else if (plan.DeleteDatabase) {
        TRY(db::RemoveDatabase(durable));
    }
    if (plan.ReplaceDatabase || plan.DeleteDatabase) TRY(utils::RemoveFile(dataDir / db::FlushedName));
    std::ignore = utils::SyncDirectory(dataDir);
    return {};
}

/// Only what a swap that had not begun left: the old files are all in place, or put back.
void rollBack(const Path& dataDir) {
    const Path aside = dataDir / ReplacedFolder;
    for (const std::string& name : utils::ListDirectory(aside).value_or(std::vector<std::string>())) {
        if (utils::TypeOf(dataDir / name) != file_type::not_found) continue;
        Logf("[backup] Putting back {} of a restore that did not begin", name);
        if (const auto back = utils::Rename(aside / name, dataDir / name); !back)
            Logf("[backup] Could not put back {}: {}", name, back.error());
    }
    std::ignore = utils::RemoveTree(dataDir / IncomingFolder);
    std::ignore = utils::RemoveTree(aside);
}

}  // namespace

bool IsDatabaseName(std::string_view name) {
    const std::string lower = utils::ToLower(name);
    return lower == db::FileName || lower == db::FlushedName || db::IsCompanion(lower);
}

Result<> BeginSwap(const Path& dataDir, const SwapPlan& plan) {
    return mark(dataDir / IncomingFolder / readyMark, TRY(codec::ToToml(plan)));
}

Result<> FinishSwap(const Path& dataDir, const SwapPlan& plan) {
    const Path incoming = dataDir / IncomingFolder;
    if (!utils::Exists(incoming / clearedMark)) TRY(putAside(dataDir, plan));
    TRY(moveIn(dataDir, plan));
    TRY(keepDamagedOfReplaced(dataDir));
    TRY(settleDatabase(dataDir, plan));
    for (const std::string_view name : outlived) TRY(utils::RemoveFile(dataDir / name));
    // The mark goes last but one: until then a start finishes the swap, which is done by now.
    TRY(utils::RemoveTree(dataDir / ReplacedFolder));
    TRY(utils::RemoveFile(incoming / readyMark));
    std::ignore = utils::SyncDirectory(incoming);
    return utils::RemoveTree(incoming);
}

void RecoverSwap(const Path& dataDir) {
    const Path ready = dataDir / IncomingFolder / readyMark;
    SwapPlan plan;
    if (const auto read = codec::DecodeTomlFile(ready, plan); !read) {
        if (!read.error().IsNotFound()) Logf("[backup] The mark of a restore cannot be read: {}", read.error());
        return rollBack(dataDir);
    }
    Logf("[backup] Finishing a restore that was cut short");
    if (const auto finished = FinishSwap(dataDir, plan); !finished) {
        Logf("[backup] Could not finish the restore that was cut short: {}", finished.error());
    }
}

}  // namespace morva::backup
