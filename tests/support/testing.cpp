/*
 * Swaps the global log sink for one that stores each line, and puts the old one back at the end.
 */
#include "support/testing.h"

#include <algorithm>
#include <cstdio>

#include "utils/text.h"

namespace morva::testing {

// The sink holds its own share of `lines`, so the storage lives as long as the sink does.
LogCapture::LogCapture()
    : previous(utils::SetLogSink([lines = lines](std::string_view line) {
          const std::scoped_lock lock(lines->Mutex);
          lines->All.emplace_back(line);
      })) {}

LogCapture::~LogCapture() {
    constexpr std::size_t shown = 60;
    utils::SetLogSink(std::move(previous));
    if (!Test::HasFailure()) return;
    const std::scoped_lock lock(lines->Mutex);
    // Prints the last 60 lines at most; a shorter log is printed whole.
    for (const std::string& line : std::span(lines->All).last(std::min(shown, lines->All.size()))) {
        std::puts(line.c_str());
    }
}

int LogCapture::Count(std::string_view text) const {
    const std::scoped_lock lock(lines->Mutex);
    return std::ranges::count_if(lines->All, [&](const std::string& line) { return utils::Contains(line, text); });
}

}  // namespace morva::testing
