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

std::filesystem::file_type TypeOf(const Path& path) {
    std::error_code unreadable;
    return std::filesystem::symlink_status(path, unreadable).type();
}

Result<std::vector<Path>> ListTree(const Path& root, OnUnreadable onUnreadable,
                                   const std::function<bool(const Path&)>& enter) {
    const std::vector<std::string> top = TRY(ListDirectory(root));
    std::vector<Path> waiting(top.rbegin(), top.rend());
    std::vector<Path> found;
    while (!waiting.empty()) {
        Path next = std::move(waiting.back());
        waiting.pop_back();
        if (TypeOf(root / next) != std::filesystem::file_type::directory) {
            found.push_back(std::move(next));
        } else if (!enter || enter(next)) {
            const auto names = ListDirectory(root / next);
            if (!names && onUnreadable == OnUnreadable::Fail) return Fail(names.error());
            if (!names) continue;
            for (auto name = names->rbegin(); name != names->rend(); ++name) waiting.push_back(next / *name);
        }
    }
    return found;
}

Result<> RemoveTree(const Path& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) return FailSystem(error, "remove", path.native());
    return {};
}

void RemoveMatching(const Path& directory, std::string_view prefix, std::string_view suffix) {
    for (const std::string& name : ListDirectory(directory).value_or(std::vector<std::string>())) {
        if (name.starts_with(prefix) && name.ends_with(suffix)) std::ignore = RemoveTree(directory / name);
    }
}

}  // namespace morva::utils
