#include "platform/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace morva::platform {

std::optional<Timestamp> ModifiedAt(const Path& path) {
    struct stat about{};
    if (::stat(path.c_str(), &about) != 0) return std::nullopt;
    return Add(FromUnix(about.st_mtim.tv_sec), Duration(about.st_mtim.tv_nsec));
}

Result<> Touch(const Path& path) {
    if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) return FailErrno("chtimes", path.native());
    return {};
}

}  // namespace morva::platform
