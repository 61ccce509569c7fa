#include "utils/counted_log.h"

#include <vector>

#include "utils/text.h"

namespace morva::utils {

bool CountedLog::due(std::string_view kind) {
    const std::scoped_lock lock(mutex);
    const auto found = counted.find(kind);
    if (found == counted.end()) {
        counted.emplace(kind, 0);
        return true;
    }
    ++found->second;
    return false;
}

void CountedLog::Tell() {
    std::vector<std::string> counts;
    {
        const std::scoped_lock lock(mutex);
        for (auto entry = counted.begin(); entry != counted.end();) {
            auto& [kind, count] = *entry;
            if (count == 0) {
                entry = counted.erase(entry);
                continue;
            }
            counts.push_back(fmt::format("{} {}", count, kind));
            count = 0;
            ++entry;
        }
    }
    if (!counts.empty())
        morva::Logf("{} Not logged one by one within the last minute: {}", component, Join(counts, ", "));
}

}  // namespace morva::utils
