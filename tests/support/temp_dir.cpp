/*
 * Gives a test a fresh directory under the system's temporary path and deletes it at the end, with
 * file helpers that throw on failure.
 */
#include "support/temp_dir.h"

#include <cstdlib>

#include "utils/fault.h"

namespace morva::testing {

TempDir::TempDir() {
    std::string name = std::filesystem::temp_directory_path() / "morva-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so `name` is the real path only afterwards.
    utils::Assert(::mkdtemp(name.data()) != nullptr, "cannot make {}", name);
    root = name;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root, ignored);
}

void TempDir::Write(const Path& name, std::string_view content) const {
    utils::Must(utils::MakeDirectories((root / name).parent_path()));
    utils::Must(utils::WriteFile(root / name, content));
}

std::string TempDir::Read(const Path& name) const {
    return utils::Must(utils::ReadFile(root / name));
}

}  // namespace morva::testing
