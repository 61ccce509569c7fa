#include "files/corrupt.h"

#include <sys/stat.h>
#include <unistd.h>

#include "files/file.h"
#include "utils/directory.h"
#include "utils/log.h"

namespace morva::files {
namespace {

/// For what holds no content to copy, such as a FIFO, a symlink to a device or a file far too large: a second name
/// keeps it as it is, at no cost on the card, and a later save replaces only the first.
Result<> keepEntry(const Path& path, const platform::Clock& clock) {
    struct stat entry{};
    if (::lstat(path.c_str(), &entry) != 0) return FailErrno("stat", path.native());
    const std::string prefix = path.filename().concat(CorruptMark);
    for (const std::string& name : TRY(utils::ListDirectory(path.parent_path()))) {
        struct stat kept{};
        if (name.starts_with(prefix) && ::lstat((path.parent_path() / name).c_str(), &kept) == 0 &&
            kept.st_dev == entry.st_dev && kept.st_ino == entry.st_ino) {
            return {};
        }
    }
    const Path aside = CorruptName(path, clock);
    if (::link(path.c_str(), aside.c_str()) != 0) return FailErrno("link", fmt::format("{} {}", path, aside));
    Logf("[files] Damaged file preserved as {}", aside);
    return {};
}

Result<> keepCopy(const Path& path, const platform::Clock& clock) {
    Result<std::string> read = utils::ReadFile(path, File::MaxSize);
    if (!read && utils::IsNoFileContent(read.error())) return keepEntry(path, clock);
    const std::string content = TRY(std::move(read));
    const std::string prefix = path.filename().concat(CorruptMark);
    for (const std::string& name : TRY(utils::ListDirectory(path.parent_path()))) {
        if (name.starts_with(prefix) && utils::ReadFile(path.parent_path() / name, File::MaxSize) == content) return {};
    }
    const Path copy = CorruptName(path, clock);
    TRY(utils::WriteViaTemp(copy, 0666, content));
    Logf("[files] Damaged file preserved as {}", copy);
    return {};
}

}  // namespace

Path CorruptName(const Path& path, const platform::Clock& clock) {
    return fmt::format("{}{}{}", path, CorruptMark, clock.LocalZone().Format("%Y%m%d-%H%M%S", clock.Wall()));
}

bool KeepCorruptCopy(const Path& path, const platform::Clock& clock) {
    const Result<> kept = keepCopy(path, clock);
    if (!kept) Logf("[files] Could not preserve {}: {}", path, kept.error());
    return kept.has_value();
}

}  // namespace morva::files
