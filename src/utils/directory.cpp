#include "utils/directory.h"

#include <algorithm>

namespace morva::utils {

Result<std::vector<std::string>> ListDirectory(const Path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; entry != end; entry.increment(error)) {
        names.push_back(entry->path().filename());
    }
    if (error) return FailSystem(error, "open", directory.native());
    std::ranges::sort(names);
    return names;
}

}  // namespace morva::utils
