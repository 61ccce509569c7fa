#include "platform/machine.h"

#include <glob.h>

#include "utils/lifetime.h"

namespace morva::platform {

std::vector<Path> Machine::Glob(const Path& pattern) const {
    glob_t matches{};
    const utils::OnExit release([&] { ::globfree(&matches); });
    if (::glob(At(pattern).c_str(), 0, nullptr, &matches) != 0) return {};
    return {matches.gl_pathv, matches.gl_pathv + matches.gl_pathc};
}

bool Machine::IsServiceActive(const std::string& unit, const std::stop_token& stop) const {
    return Commands.Output({"systemctl", "is-active", "--quiet", unit}, stop).has_value();
}

}  // namespace morva::platform
