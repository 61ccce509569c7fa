#include "files/corrupt.h"

#include "utils/directory.h"
#include "utils/log.h"

namespace morva::files {
namespace {

Result<> keepCopy(const Path& path, const platform::Clock& clock) {
    const std::string content = TRY(utils::ReadFile(path));
    const std::string prefix = path.filename().concat(CorruptMark);
    for (const std::string& name : TRY(utils::ListDirectory(path.parent_path()))) {
        if (name.starts_with(prefix) && utils::ReadFile(path.parent_path() / name) == content) return {};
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
