#pragma once

#include <string>
#include <string_view>

#include "utils/file.h"

namespace morva::testing {

/// A directory that is removed with all it holds.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const Path& Root() const { return root; }
    Path operator/(const Path& name) const { return root / name; }

    /// Makes the parent directories too.
    void Write(const Path& name, std::string_view content) const;
    /// Throws when the file is not there.
    std::string Read(const Path& name) const;

private:
    Path root;
};

}  // namespace morva::testing
