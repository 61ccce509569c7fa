#pragma once

#include <span>
#include <string_view>

namespace morva::utils {

struct EmbeddedFile {
    std::string_view Path;
    std::string_view Content;
};

/// Files that the build has put into the program, sorted by the bytes of their paths.
using EmbeddedTree = std::span<const EmbeddedFile>;

}  // namespace morva::utils
