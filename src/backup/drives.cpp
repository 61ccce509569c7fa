/*
 * Finds, opens and writes backup archives on drives below a media directory. A requested name is
 * first cleaned as text; then its folders are opened one by one, each from the descriptor of the
 * one before, and the file is opened in the last of them. Listing and opening share this path and
 * the check that the archive is a backup. Writing walks it too, creating folders as needed, and
 * gives the archive its final name only once it is complete and synced.
 */
#include "backup/drives.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/directory.h"
#include "utils/lifetime.h"
#include "utils/log.h"

namespace morva::backup {
namespace {

Failure invalidPath() {
    return Fail("invalid backup path");
}

/// The name of a file below a directory, cleaned.
Result<Path> relativeName(const std::string& name) {
    const Path cleaned = Path(name).lexically_normal();
    // "a/../b.zip" passes as "b.zip", while "../b.zip", "/b.zip" and "a/" fail. The test for a
    // file name comes first because an empty path has no first part to look at. A zero byte would
    // cut the name short in the system calls.
    if (!cleaned.has_filename() || cleaned.is_absolute() || cleaned == "." || *cleaned.begin() == ".." ||
        name.find('\0') != name.npos) {
        return invalidPath();
    }
    return cleaned;
}

Result<utils::File> openIn(const utils::File& folder, const Path& name, int flags) {
    // O_NOFOLLOW covers only the last part of a path, so the name must be a single part.
    utils::Descriptor opened(::openat(folder.Fd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!opened) return FailErrno("open", name.native());
    return utils::File(std::move(opened), name);
}

enum class Missing { Fail, Create };

/// Step by step from a descriptor, so that no link can lead out, even one that is made meanwhile.
Result<utils::File> openFolderBelow(const Path& root, const Path& relative, Missing missing) {
    utils::File folder = TRY(utils::File::Open(root, O_RDONLY | O_DIRECTORY));
    // For "a/b" this opens a, then b inside it; an empty path gives the root itself. A folder that
    // exists already is fine, but a file or link in its place fails to open as a directory.
    for (const Path& name : relative) {
        if (missing == Missing::Create && ::mkdirat(folder.Fd(), name.c_str(), 0755) != 0 && errno != EEXIST) {
            return FailErrno("mkdir", name.native());
        }
        folder = TRY(openIn(folder, name, O_RDONLY | O_DIRECTORY));
    }
    return folder;
}

Result<platform::ZipReader> openBelow(const Path& mediaDir, const Path& name) {
    const utils::File folder = TRY(openFolderBelow(mediaDir, name.parent_path(), Missing::Fail));
    // Without O_NONBLOCK, a named pipe called like a backup would hold up the open until somebody
    // writes to it.
    const utils::File file = TRY(openIn(folder, name.filename(), O_RDONLY | O_NONBLOCK));
    return Validate(platform::ZipReader::Open(file), mediaDir / name);
}

}  // namespace

Result<std::vector<std::string>> FindBackupTargets(const Path& mediaDir) {
    std::vector<std::string> targets;
    for (const std::string& name : TRY(utils::ListDirectory(mediaDir))) {
        if (utils::TypeOf(mediaDir / name) == std::filesystem::file_type::directory) targets.push_back(mediaDir / name);
    }
    return targets;
}

Result<std::vector<std::string>> FindBackups(const Path& mediaDir) {
    std::vector<std::string> names;
    for (const Path& name : TRY(utils::ListTree(mediaDir, utils::OnUnreadable::Skip))) {
        if (!name.native().ends_with(".zip")) continue;
        if (const auto archive = openBelow(mediaDir, name)) {
            Logf("[backup] found {}", utils::Quote(name.native()));
            names.push_back(name);
        } else {
            Logf("[backup] skipping {}: {}", utils::Quote(name.native()), archive.error());
        }
    }
    std::ranges::sort(names);
    return names;
}

Result<platform::ZipReader> OpenFromDrive(const Path& mediaDir, const std::string& name) {
    const Path relative = TRY(relativeName(name));
    if (utils::Contains(relative.native(), ":")) return invalidPath();
    return openBelow(mediaDir, relative);
}

Result<> WriteToDrive(const Archiver& archiver, const Path& mediaDir, const std::string& target, std::string name,
                      const std::stop_token& stop) {
    // The target has to match a listed folder letter for letter, so it cannot point outside the
    // media directory.
    if (std::ranges::count(TRY(FindBackupTargets(mediaDir)), target) == 0) return invalidPath();
    if (!name.ends_with(".zip")) name += ".zip";
    const Path relative = TRY(relativeName(name));
    utils::File folder = TRY(openFolderBelow(target, relative.parent_path(), Missing::Create));

    const Path complete = relative.filename();
    const Path partial = Path(complete).concat(utils::TempSuffix);
    const auto removePartial = [&] { ::unlinkat(folder.Fd(), partial.c_str(), 0); };
    // A partial file left by an interrupted write would make the O_EXCL below fail. After the
    // rename the clean-up finds nothing under that name and does no harm.
    removePartial();
    const utils::OnExit cleanUp(removePartial);

    utils::File file = TRY(openIn(folder, partial, O_WRONLY | O_CREAT | O_EXCL));
    TRY(archiver.WriteBackup([&](std::string_view piece) { return file.Write(piece); }, stop));
    // Synced before the rename, so that the final name does not reach the drive ahead of the
    // content.
    TRY(file.Sync());
    TRY(file.Close());
    if (::renameat(folder.Fd(), partial.c_str(), folder.Fd(), complete.c_str()) != 0)
        return FailErrno("rename", complete.native());
    // The drive is pulled as soon as the screen says so. Not every file system can sync a directory.
    std::ignore = folder.Sync();
    return {};
}

}  // namespace morva::backup
