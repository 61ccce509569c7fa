#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/file.h"

namespace morva::utils {

/// The names in a directory, in byte order.
Result<std::vector<std::string>> ListDirectory(const Path& directory);

/// What the path itself is; a symbolic link is not followed.
std::filesystem::file_type TypeOf(const Path& path);

enum class OnUnreadable { Fail, Skip };

/// Everything below `root` that is no folder, relative to it: depth first, each folder in byte order. Symbolic links
/// are listed, not followed. `enter` says whether to look into a folder.
Result<std::vector<Path>> ListTree(const Path& root, OnUnreadable onUnreadable,
                                   const std::function<bool(const Path& folder)>& enter = {});

/// With all it holds. One that is already gone is no failure.
Result<> RemoveTree(const Path& path);

/// Removes what has that beginning and end to its name, as far as it can.
void RemoveMatching(const Path& directory, std::string_view prefix, std::string_view suffix = {});

}  // namespace morva::utils
